/*
 * Collects what TextLines yields for short texts and compares it with the expected lines, covering
 * empty text, empty lines and a last line with or without a break.
 */
#include "process/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desilence {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  TextLines reader(text);
  for (std::string_view line; reader.next(line);) lines.emplace_back(line);
  return lines;
}

TEST(TextLines, EndsALineAtEitherBreak) {
  using Lines = std::vector<std::string>;
  // "\r\n" counts as two breaks, hence the empty line between "a" and "b"; a break at the very end
  // adds no further line.
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\ntwo", {"one", "two"}},
      {"\n\n", {"", ""}},
      // Progress lines end in "\r" and the next message follows at once.
      {"frame=1\rframe=2\r[x @ 0x1] done\n", {"frame=1", "frame=2", "[x @ 0x1] done"}},
      {"a\r\nb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace desilence
