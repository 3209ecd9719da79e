#pragma once

#include <optional>
#include <string>

#include "assembly/cut_part.h"
#include "assembly/join.h"
#include "assembly/mp4_index.h"

namespace desilence {

// How much longer than its parts the joined result may last, besides
// JOIN_SLACK_PER_PART for each part: the join places each part after the
// one before, at that part's own length, so the result lasts the parts'
// lengths together less a little at the ends: measured 0.003 s to 0.042 s
// shorter on H.264 with B-frames, 5 fps, FLAC, Opus and 8 kHz AAC. The
// figures are rounded to the microsecond.
inline constexpr double JOIN_SLACK = 0.01;
inline constexpr double JOIN_SLACK_PER_PART = 0.002;

// Checks the joined file before it replaces anything: ffmpeg reports
// success after a trailer it could not write (a full disk), passes over a
// part it cannot open, and joins whatever the list names. So the file must
// be whole (`joined`, its index as read_mp4_index read it, which gives its
// length), hold the picture and sound tracks of its `parts` in their order, each
// with every sample (picture, sound packet) that track of the parts holds
// but perhaps the last,
// and be no longer than the parts together. Throws Failure naming the likely cause (what ffmpeg
// said, a folder short of space, a list changed) and that `output` was left
// as it was; `input` is the recording.
void require_complete_join(const JoinedFile& joined, const Mp4Reading& joined_index,
                           const std::vector<CutPart>& parts, const std::string& input,
                           const std::string& output);

}  // namespace desilence
