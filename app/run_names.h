#pragma once

#include <string>
#include <vector>

namespace desilence {

struct RunNames {
  std::string input;
  std::string output;
  std::vector<std::string> listed = {};  // the folder's entries when the input was chosen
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
// following links). Fails, naming the folder, when there is none, and at
// once when OUTPUT would be longer than the folder allows a name to be.
RunNames choose_input();

// Fails before any work when the folder (as `names.listed` lists it) holds
// scratch names a run needs (all named in one message, sorted, with the
// command that removes them, since they are most likely left over from a
// run that was killed), or when `output` is a folder, which no result can
// replace. Nothing is removed.
void require_room_for_the_run(const RunNames& names);

}  // namespace desilence
