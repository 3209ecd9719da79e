#pragma once

#include <string>
#include <vector>

#include "assembly/scratch_files.h"

namespace desilence {

// The concat list naming each part in order: "file 'part_0.mp4'" lines.
std::string list_file_text(const std::vector<std::string>& temp_files);

// Writes the list file, has ffmpeg join the parts into `output` without
// re-encoding, then removes the part files and the list file.
void join_parts(const std::vector<std::string>& temp_files, const std::string& output,
                ScratchFiles& scratch);

}  // namespace desilence
