#include "analysis/silence_scan.h"

#include <algorithm>
#include <cmath>

#include "common/failure.h"
#include "ffmpeg/runs.h"

namespace desilence {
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
Silences scan(const Command& command, const Recording& recording) {
  return read_silences(run_ffmpeg(command, "scan " + recording.name + " for silence",
                                  Arrangement{.output = Stream::inherit, .errors = Stream::capture})
                           .report);
}

}  // namespace

Silences scan_silences(const Recording& recording, const RecordingFacts& facts) {
  if (facts.audio_tracks.size() < 2) return scan(silence_scan_command(recording), recording);
  if (facts.widest_sound > MERGED_TRACK_CHANNELS) {
    const std::string stream = std::to_string(facts.widest_sound_stream);
    throw Failure(recording.name + " has a sound track of " + std::to_string(facts.widest_sound) +
                  " channels besides others; desilence hears several sound tracks together only "
                  "when each has at most " +
                  std::to_string(MERGED_TRACK_CHANNELS) +
                  ", so make a copy that keeps that sound track alone (" +
                  copy_command("edited", recording.name, "-map 0:V -map 0:" + stream + " -c copy") +
                  "), or one without it (" +
                  copy_command("edited", recording.name, "-map 0 -map -0:" + stream + " -c copy") +
                  "), and run desilence on it (cd edited && desilence)");
  }
  return scan(merged_silence_scan_command(recording, facts.audio_tracks, facts.duration),
              recording);
}

}  // namespace desilence
