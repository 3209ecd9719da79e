#pragma once

#include <string>
#include <vector>

namespace desilence {

struct RunNames {
  std::string input;
  std::string output;
};

// The output name for `input`: its text before the first "." and "_r.mp4".
std::string output_name(const std::string& input);

// The names among `listed` (directory entries, in listing order) that a run
// may process: ending in ".mp4" (letter case included) and not beginning
// with ".". Kept in listing order.
std::vector<std::string> matching_names(const std::vector<std::string>& listed);

// Chooses INPUT and OUTPUT in the working directory; fails, naming the
// folder, when it holds no .mp4 file.
RunNames choose_input();

// The whole run in the working directory. Returns OUTPUT once it is written
// and every scratch file is removed.
std::string run();

}  // namespace desilence
