/*
 * Cuts one line per call off the front of `rest_`: "a\r\nb" gives "a", "" and "b".
 */
#include "process/text_lines.h"

namespace desilence {

bool TextLines::next(std::string_view& line) {
  if (rest_.empty()) return false;
  const std::size_t end = rest_.find_first_of("\r\n");
  line = rest_.substr(0, end);
  rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end + 1);
  return true;
}

}  // namespace desilence
