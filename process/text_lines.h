#pragma once

#include <string_view>

namespace desilence {

// Walks the lines of a program's text output. A line ends at "\n" or at
// "\r": programs that show progress end those lines with "\r" alone and
// write their next message right after one.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : rest_(text) {}

  // Sets `line` to the next line, without its ending; false once none is left.
  bool next(std::string_view& line);

 private:
  std::string_view rest_;
};

}  // namespace desilence
