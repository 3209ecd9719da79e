#pragma once

#include <string>
#include <vector>

#include "assembly/scratch_files.h"
#include "common/segment.h"

namespace desilence {

// "part_0.mp4", "part_1.mp4", ...
std::string part_name(std::size_t position);

// Copies each segment of `input` into a part file of its own, without
// re-encoding, one ffmpeg run after the other; returns the part file names in
// segment order. Fails before cutting anything when a part name (or the list
// file's) is already taken, and at the first cut that ffmpeg fails.
std::vector<std::string> cut_parts(const std::string& input, const std::vector<Segment>& segments,
                                   ScratchFiles& scratch);

}  // namespace desilence
