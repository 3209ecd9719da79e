#pragma once

#include <optional>
#include <string>

#include "assembly/join.h"
#include "assembly/part_extraction.h"

namespace desilence {

// How much shorter than the sum of its parts a joined result may be, besides
// the lead of the first part (a cut from before 0, to the first keyframe's
// decode time): the join places the first and last part by their own start
// times. Measured 0.002 s to 0.179 s short, however many parts (0.013 s for
// 61 parts; the 0.179 s with a first part from -0.081 s). A part the join
// passes over costs its whole length; one it cannot open is caught by name.
inline constexpr double JOIN_LENGTH_TOLERANCE = 0.15;

// Checks the joined file before it replaces anything: ffmpeg reports
// success after a trailer it could not write (a full disk), so the file
// must have a length (`joined_length`, as a probe of it reports; nothing
// when it reports none) and be as long as the `parts` it joined. Throws
// Failure naming the likely cause (what ffmpeg said, a folder short of
// space) and that `output` was left as it was; `input` is the recording.
void require_complete_join(const JoinedFile& joined, std::optional<double> joined_length,
                           const std::vector<CutPart>& parts, const std::string& input,
                           const std::string& output);

}  // namespace desilence
