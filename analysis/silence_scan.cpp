#include "analysis/silence_scan.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/failure.h"
#include "common/seconds.h"
#include "ffmpeg/runs.h"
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

namespace {

// A rounding this fine (FFmpeg 5's six digits below 1,000 s, FFmpeg 7's
// microseconds) leaves out at most a millisecond of sound at a pause's
// start; a coarser one is added to the start instead.
constexpr double FINE_ROUNDING = 0.0005;

}  // namespace

Silences certain_silences(const Silences& printed, double duration) {
  Silences certain;
  for (const auto& silence : printed) {
    const double start_rounding =
        silence.start_rounding.value_or(printed_uncertainty(silence.start));
    // A fine rounding is taken from the start: the piece before then ends
    // where the sound surely fell silent, whatever precision FFmpeg printed,
    // so a picture decoded just after that moment is left out on every
    // version (FFmpeg 5 prints 14.5 where 7 prints 14.499979). At most
    // twice the rounding of fading sound is left out with it.
    const double start = start_rounding <= FINE_ROUNDING ? silence.start - start_rounding
                                                         : silence.start + start_rounding;
    const double printed_end = silence.end == TO_THE_END ? duration : silence.end;
    const double rounding = silence.end == TO_THE_END
                                ? printed_uncertainty(printed_end)
                                : silence.end_rounding.value_or(printed_uncertainty(printed_end));
    const double end = printed_end + rounding >= duration ? std::max(printed_end, duration)
                                                          : printed_end - rounding;
    // A silence no longer than the rounding may hold no silence at all.
    if (end > silence.start + start_rounding) certain.push_back({start, end});
  }
  return certain;
}

namespace {

// The filter reports to a pipe of the run's own, which nothing of the
// input (its name, its tags, ffmpeg's warnings about it) can write into.
Silences scan(const Command& command, const Recording& input) {
  return read_silences(run_ffmpeg(command, "scan " + input.name + " for silence",
                                  Arrangement{.output = Stream::inherit, .errors = Stream::capture})
                           .handed);
}

}  // namespace

Silences scan_silences(const Recording& input, const RecordingTimes& times) {
  if (times.audio_tracks.size() < 2) return scan(silence_scan_command(input), input);
  if (times.widest_sound > MERGED_TRACK_CHANNELS) {
    const std::string stream = std::to_string(times.widest_sound_stream);
    throw Failure(input.name + " has a sound track of " + std::to_string(times.widest_sound) +
                  " channels besides others; desilence hears several sound tracks together only "
                  "when each has at most " +
                  std::to_string(MERGED_TRACK_CHANNELS) +
                  ", so make a copy that keeps that sound track alone (" +
                  copy_command("edited", input.name, "-map 0:V -map 0:" + stream + " -c copy") +
                  "), or one without it (" +
                  copy_command("edited", input.name, "-map 0 -map -0:" + stream + " -c copy") +
                  "), and run desilence on it (cd edited && desilence)");
  }
  return scan(merged_silence_scan_command(input, times.audio_tracks, times.duration), input);
}

}  // namespace desilence
