#include "analysis/silence_scan.h"

#include "app/run_tool.h"
#include "app/settings.h"
#include "common/failure.h"
#include "common/file_argument.h"
#include "common/seconds.h"

namespace desilence {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t at, bool points_too) {
  while (at < text.size() && (is_digit(text[at]) || (points_too && text[at] == '.'))) ++at;
  return at;
}

}  // namespace

std::string silence_filter() {
  return "silencedetect=noise=" + std::string(SILENCE_THRESHOLD) +
         ":d=" + seconds_text(SILENCE_DURATION);
}

std::vector<double> read_silence_times(std::string_view diagnostics, std::string_view label) {
  std::vector<double> times;
  std::size_t at = 0;
  while ((at = diagnostics.find(label, at)) != std::string_view::npos) {
    const std::size_t value_start = at + label.size();
    std::size_t number_start = value_start;
    if (number_start < diagnostics.size() && diagnostics[number_start] == '-') ++number_start;
    std::size_t value_end = skip_digits(diagnostics, number_start, /*points_too=*/true);
    if (value_end == number_start) {
      at = value_start;
      continue;
    }
    // An exponent belongs to the value only when digits follow it.
    if (value_end < diagnostics.size() && diagnostics[value_end] == 'e') {
      std::size_t exponent_digits = value_end + 1;
      if (exponent_digits < diagnostics.size() &&
          (diagnostics[exponent_digits] == '+' || diagnostics[exponent_digits] == '-')) {
        ++exponent_digits;
      }
      const std::size_t exponent_end = skip_digits(diagnostics, exponent_digits, false);
      if (exponent_end > exponent_digits) value_end = exponent_end;
    }
    const std::string_view value = diagnostics.substr(value_start, value_end - value_start);
    const auto seconds = read_decimal(value);
    if (!seconds) {
      throw Failure("ffmpeg reported a silence time that is not a number: \"" + std::string(label) +
                    std::string(value) + "\"; check the installed FFmpeg (ffmpeg -version)");
    }
    times.push_back(*seconds);
    at = value_end;
  }
  return times;
}

Silences scan_silences(const std::string& input) {
  const ToolRun run =
      run_tool("ffmpeg", {"-i", file_argument(input), "-af", silence_filter(), "-f", "null", "-"},
               Arrangement::scan);
  require_success(run, "ffmpeg", "scan " + input + " for silence");
  return {read_silence_times(run.captured, SILENCE_START_LABEL),
          read_silence_times(run.captured, SILENCE_END_LABEL)};
}

}  // namespace desilence
