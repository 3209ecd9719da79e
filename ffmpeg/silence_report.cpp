#include "ffmpeg/silence_report.h"

#include <cmath>

#include "common/failure.h"
#include "common/seconds.h"
#include "process/text_lines.h"

namespace desilence {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t at, bool points_too) {
  while (at < text.size() && (is_digit(text[at]) || (points_too && text[at] == '.'))) ++at;
  return at;
}

// The length of the value text at the start of `text`: an optional "-",
// digits and points, and an exponent only when digits follow its "e". Zero
// when no digit or point follows the sign.
std::size_t value_length(std::string_view text) {
  const std::size_t number_start = text.starts_with('-') ? 1 : 0;
  std::size_t end = skip_digits(text, number_start, /*points_too=*/true);
  if (end == number_start) return 0;
  if (end < text.size() && text[end] == 'e') {
    std::size_t exponent_digits = end + 1;
    if (exponent_digits < text.size() &&
        (text[exponent_digits] == '+' || text[exponent_digits] == '-')) {
      ++exponent_digits;
    }
    const std::size_t exponent_end = skip_digits(text, exponent_digits, false);
    if (exponent_end > exponent_digits) end = exponent_end;
  }
  return end;
}

// A printed time and how far the true one may lie from it, when its text
// shows more than SILENCE_TIME_DIGITS significant digits (half a unit of
// its last digit).
struct PrintedTime {
  double seconds;
  std::optional<double> rounding;
};

std::optional<double> rounding_shown(std::string_view value) {
  if (value.find('e') != std::string_view::npos) return std::nullopt;
  int significant = 0;
  int decimals = 0;
  bool after_point = false;
  for (const char c : value) {
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (!is_digit(c)) continue;
    if (significant > 0 || c != '0') ++significant;
    if (after_point) ++decimals;
  }
  if (significant <= SILENCE_TIME_DIGITS) return std::nullopt;
  return 0.5 * std::pow(10.0, -decimals);
}

// The time after `label` at the start of `line`, when there is one.
std::optional<PrintedTime> time_after(std::string_view line, std::string_view label) {
  if (!line.starts_with(label)) return std::nullopt;
  const std::string_view rest = line.substr(label.size());
  const std::string_view value = rest.substr(0, value_length(rest));
  if (value.empty()) return std::nullopt;
  const auto seconds = read_decimal(value);
  if (!seconds) {
    throw Failure("ffmpeg reported a silence time that is not a number: \"" + std::string(label) +
                  std::string(value) + "\"; check the installed FFmpeg (ffmpeg -version)");
  }
  return PrintedTime{*seconds, rounding_shown(value)};
}

}  // namespace

Silences read_silences(std::string_view report) {
  Silences silences;
  bool open = false;  // a start without its end yet
  TextLines lines(report);
  for (std::string_view line; lines.next(line);) {
    if (const auto start = time_after(line, SILENCE_START_LABEL)) {
      if (!open) silences.push_back({start->seconds, TO_THE_END, start->rounding});
      open = true;
    } else if (const auto end = time_after(line, SILENCE_END_LABEL); end && open) {
      silences.back().end = end->seconds;
      silences.back().end_rounding = end->rounding;
      open = false;
    }
  }
  return silences;
}

double printed_uncertainty(double seconds) {
  if (seconds == 0.0 || !std::isfinite(seconds)) return 0.0;
  return 0.5 *
         std::pow(10.0, std::floor(std::log10(std::fabs(seconds))) - (SILENCE_TIME_DIGITS - 1));
}

}  // namespace desilence
