#pragma once

#include <string>
#include <vector>

#include "assembly/scratch_files.h"
#include "common/segment.h"
#include "ffmpeg/recording.h"

namespace desilence {

// "part_0.mp4", "part_1.mp4", ...
std::string part_name(std::size_t position);

// The "-map" arguments that take every picture track of the input (not
// attached cover pictures) and every sound track, kinds in the input's
// order: sound first when the first stream is a sound track (its index in
// `audio_tracks` is 0). Other streams (subtitles, data) are left out. Both
// maps are optional, so a file without picture or without sound is cut too.
std::vector<std::string> stream_maps(const std::vector<int>& audio_tracks);

// The longest sound packet common in recordings (MP3 at 8 kHz: 0.144 s). A
// cut starts at the first packet from its start time, so it may begin up to
// this much late; a piece shorter than this may hold the start of no packet
// at all, and then nothing of it can be copied.
inline constexpr double LONGEST_SOUND_PACKET = 0.15;

// One part file as it was cut.
struct CutPart {
  std::string file;  // "part_N.mp4"
  double length;     // as its index declares it
  Segment segment;   // the stretch of the recording it holds
};

// The names of `parts`, in order: the list the join takes.
std::vector<std::string> part_files(const std::vector<CutPart>& parts);

// Copies each segment of `input` into a part file of its own, without
// re-encoding, one ffmpeg run after the other, and checks that each part is
// whole and holds picture or sound, and that each but the last holds the
// stretch planned for it. Each part is claimed in `scratch` just before its
// cut; fails when a part name is taken, at the first cut that ffmpeg fails,
// at the first part that is not whole, and at a part that falls short of
// its plan (a damaged recording). A part of a segment shorter than
// LONGEST_SOUND_PACKET that holds nothing (a click between two pauses) is
// left out of the result.
std::vector<CutPart> cut_parts(const Recording& input, const std::vector<Segment>& segments,
                               const std::vector<std::string>& maps, ScratchFiles& scratch);

}  // namespace desilence
