#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desilence {

// The concat list that the join reads; a scratch file like the parts.
inline constexpr std::string_view LIST_FILE = "list.txt";

// Owns the scratch files of one run (part files and the list file). A name is
// claimed before anything writes under it; claiming fails when an entry of
// that name already exists, so a user's file is never overwritten or removed.
// Whatever is still held when the owner goes (after a failure or an
// interrupt) is removed then, and nothing else.
class ScratchFiles {
 public:
  ScratchFiles() = default;
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;
  ~ScratchFiles();

  // Throws Failure naming the first of `names` that exists already.
  static void require_free(const std::vector<std::string>& names);

  // Takes `name` into this run's keeping before it is written.
  void claim(const std::string& name);

  // Removes every held file, in the order claimed. Throws Failure on a file
  // that cannot be removed; the files after it stay held.
  void remove_all();

 private:
  std::vector<std::string> held_;
};

}  // namespace desilence
