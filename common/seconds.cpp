#include "common/seconds.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace desilence {

std::string seconds_text(double seconds) {
  // The shortest digits that read back as the same double come from the
  // scientific form (the fixed form would write a large value's exact
  // digits, 12345678901234567168 for 1.2345678901234567e19); they are then
  // laid out positionally.
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                    std::chars_format::scientific);
  const std::string_view scientific(buffer.data(),
                                    static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  std::string text;
  if (mantissa.starts_with('-')) {
    // Not `text = "-"`: GCC 12 warns (-Wrestrict) on that assignment in an
    // optimised build, wrongly.
    text.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e + 1);
  std::from_chars(exponent_text.data() + (exponent_text.starts_with('+') ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  // The point goes after `integer_digits` of `digits` (none or a negative
  // count: zeros come first).
  const int integer_digits = exponent + 1;
  if (integer_digits <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-integer_digits), '0') + digits;
  } else if (static_cast<std::size_t>(integer_digits) >= digits.size()) {
    text +=
        digits + std::string(static_cast<std::size_t>(integer_digits) - digits.size(), '0') + ".0";
  } else {
    text += digits.substr(0, static_cast<std::size_t>(integer_digits)) + "." +
            digits.substr(static_cast<std::size_t>(integer_digits));
  }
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
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const auto result = std::from_chars(begin, end, value, std::chars_format::general);
  if (result.ec != std::errc{} || result.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace desilence
