#include "common/seconds.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace desilence {

std::string seconds_text(double seconds) {
  std::array<char, 64> buffer{};
  const double magnitude = std::fabs(seconds);
  const bool positional = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
  const auto format = positional ? std::chars_format::fixed : std::chars_format::scientific;
  // Without a precision, to_chars writes the shortest round-trip digits.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, format);
  std::string text(buffer.data(), result.ptr);
  if (positional && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::optional<double> read_decimal(std::string_view text) {
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (result.ec != std::errc{} || result.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace desilence
