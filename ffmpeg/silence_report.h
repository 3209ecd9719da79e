#pragma once

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace desilence {

// The silence scan's report (ffmpeg/commands.h): the silence filter's frame
// metadata, a line for each start and end of a silence.

// How the filter's frame metadata names the times of a silence.
inline constexpr std::string_view SILENCE_START_LABEL = "lavfi.silence_start=";
inline constexpr std::string_view SILENCE_END_LABEL = "lavfi.silence_end=";

// One quiet stretch, in seconds from the recording's start.
struct Silence {
  double start;
  double end;
  // How far the true time may lie from the printed one, when the report
  // shows more digits than SILENCE_TIME_DIGITS (FFmpeg 7 and later print
  // microseconds); otherwise printed_uncertainty tells.
  std::optional<double> start_rounding{};
  std::optional<double> end_rounding{};
  bool operator==(const Silence&) const = default;
};
using Silences = std::vector<Silence>;

// The end of a silence that lasts to the end of the sound: the filter
// reports no end for it.
inline constexpr double TO_THE_END = std::numeric_limits<double>::infinity();

// FFmpeg 5 prints silence times with this many significant digits: past
// 10,000 s a printed time is known only to within 0.05 s. Later versions
// print microseconds (Silence::start_rounding).
inline constexpr int SILENCE_TIME_DIGITS = 6;

// How far the true time may lie from a printed silence time: half a unit of
// its last significant digit (0.05 for 10005, 0.000005 for 3.5).
double printed_uncertainty(double seconds);

// The silences in the filter's metadata `report` (lines
// "lavfi.silence_start=3.5" and "lavfi.silence_end=5.25"), in order: each
// start with the end that follows it; a last start without one lasts
// TO_THE_END. A start while one is open, or an end with none open, is passed
// over. The value is an optional "-", digits and points, and an optional
// exponent; a label with no such value after it is passed over, and a value
// that does not convert ("12.5.", ".") throws Failure.
Silences read_silences(std::string_view report);

}  // namespace desilence
