#pragma once

#include <string>
#include <vector>

#include "assembly/cut_part.h"
#include "assembly/mp4_index.h"
#include "common/failure.h"
#include "common/segment.h"

namespace desilence {

// The checks of the parts cut_parts writes, each read from the part's own
// index (read_mp4_index): ffmpeg can end well and leave a part broken.

// "0.000 s to 2.000 s": a piece's stretch as the user finds it in the
// recording (never before 0).
std::string stretch_text(const Segment& segment);

// What ffmpeg wrote into `part`, cut from `input` at `segment`, read from
// its index (`ffmpeg_said`: the last error ffmpeg reported, or ""). ffmpeg
// can end well having written nothing, or no index, or having said why the
// part is broken ("No space left on device"): each fails the run, that
// cause given. A part without picture or sound fails it too, unless its
// segment is shorter than a sound packet (a click between two pauses), which
// the caller leaves out.
Mp4Index read_cut_part(const std::string& part, const Segment& segment, const std::string& input,
                       const std::string& ffmpeg_said);

// Each part but the last holds the stretch planned for it: one that falls
// short means the recording holds less there than its index declares. The
// last may end early: that is where the recording's data ends.
void require_planned_lengths(const std::vector<CutPart>& parts, const std::string& input);

// Every part holds the tracks the recording has (`expected`), in the first
// part's order.
void require_every_track(const std::vector<CutPart>& parts, TrackCounts expected,
                         const std::string& input);

}  // namespace desilence
