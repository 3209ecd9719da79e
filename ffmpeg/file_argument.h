#pragma once

#include <string>

namespace desilence {

// A file name as an FFmpeg argument that always means the local file: a name
// beginning with "-" would be taken as an option and one holding ":" as a
// protocol ("concat:a.mp4|b.mp4"), so those get the "file:" prefix. Other
// names are passed unchanged.
std::string file_argument(const std::string& name);

}  // namespace desilence
