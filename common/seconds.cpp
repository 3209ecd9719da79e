#include "common/seconds.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace desilence {

std::string seconds_text(double seconds) {
  // Room for the longest positional form: 309 integer digits of the largest
  // double, or 324 places after the point for the smallest.
  std::array<char, 400> buffer{};
  // Without a precision, to_chars writes the shortest digits that read back
  // as the same double, here always in positional form.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                    std::chars_format::fixed);
  std::string text(buffer.data(), result.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string millisecond_text(double seconds) {
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                    std::chars_format::fixed, 3);
  return std::string(buffer.data(), result.ptr);
}

std::optional<double> read_decimal(std::string_view text) {
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (result.ec != std::errc{} || result.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace desilence
