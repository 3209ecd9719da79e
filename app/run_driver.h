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

// Of the regular files among `candidates` (in listing order), those that are
// not a run's own product: a scratch part name ("part_3.mp4") or the output
// name of another candidate ("talk_r.mp4" beside "talk.mp4"). All of
// `candidates` when that leaves none.
std::vector<std::string> recording_names(const std::vector<std::string>& candidates);

// Chooses INPUT and OUTPUT in the working directory: the listing's last
// recording among the matching names that are regular files (after
// following links). Fails, naming the folder, when there is none.
RunNames choose_input();

// The whole run in the working directory. Returns OUTPUT once it is written
// and every scratch file is removed.
std::string run();

// How much shorter than the sum of its parts a joined result may be, besides
// the lead of the first part (a cut from before 0, to the first keyframe's
// decode time): the join places the first and last part by their own start
// times. Measured 0.002 s to 0.179 s short, however many parts (0.013 s for
// 61 parts; the 0.179 s with a first part from -0.081 s). A part the join
// passes over costs its whole length; one it cannot open is caught by name.
inline constexpr double JOIN_LENGTH_TOLERANCE = 0.15;

}  // namespace desilence
