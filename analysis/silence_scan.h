#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desilence {

inline constexpr std::string_view SILENCE_START_LABEL = "silence_start: ";
inline constexpr std::string_view SILENCE_END_LABEL = "silence_end: ";

struct Silences {
  std::vector<double> starts;
  std::vector<double> ends;
};

// Runs ffmpeg's silence detection over `input` and collects the reported
// start and end times, each list in order of appearance. Fails when ffmpeg
// fails or reports a time that is not a number.
Silences scan_silences(const std::string& input);

// The silence filter argument: "silencedetect=noise=-30dB:d=1.0".
std::string silence_filter();

// Every time that follows `label` in `diagnostics`, as ffmpeg writes it: an
// optional "-", digits and points, and an optional exponent. A label with no
// such value after it is passed over; a value that does not convert ("12.5.",
// ".") throws Failure.
std::vector<double> read_silence_times(std::string_view diagnostics, std::string_view label);

}  // namespace desilence
