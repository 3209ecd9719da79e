// Throughput of the readers and the plan on synthetic inputs far larger than
// a real run produces, at two sizes each to show the cost grows linearly.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analysis/keyframe_probe.h"
#include "analysis/segment_plan.h"
#include "analysis/silence_scan.h"

namespace {

// ffmpeg diagnostics of `megabytes` MB holding `silences` silences, the rest
// progress lines as ffmpeg writes them.
std::string synthetic_diagnostics(std::size_t megabytes, std::size_t silences) {
  const std::size_t target = megabytes * 1000 * 1000;
  const std::string progress =
      "frame=12345 fps=250 q=-0.0 size=N/A time=00:08:14.00 bitrate=N/A speed=10.3x    \r";
  const std::size_t filler_per_silence = (target - silences * 170) / silences / progress.size();
  std::string text;
  text.reserve(target + 4096);
  for (std::size_t i = 0; i < silences; ++i) {
    const std::string at = std::to_string(i * 3) + ".25";
    text += "[silencedetect @ 0x55fb27caa840] silence_start: " + at + "\n";
    for (std::size_t j = 0; j < filler_per_silence; ++j) text += progress;
    text += "[silencedetect @ 0x55fb27caa840] silence_end: " + std::to_string(i * 3 + 1) +
            ".5 | silence_duration: 1.25\n";
  }
  return text;
}

// An ffprobe packet and key picture report of about `megabytes` MB, in CSV
// as ffprobe writes it, with a keyframe every 50 packets and B-frame decode
// times.
std::string synthetic_packet_report(std::size_t megabytes) {
  const std::size_t target = megabytes * 1000 * 1000;
  std::string text;
  for (std::size_t i = 0; text.size() < target; ++i) {
    const std::string shown = std::to_string(static_cast<double>(i) * 0.04);
    text += "packet," + shown + "," + std::to_string(static_cast<double>(i) * 0.04 - 0.08) + "," +
            (i % 50 == 0 ? "K_" : "__") + "\n";
    if (i % 50 == 0) text += "frame," + shown + ",I\n";
  }
  return text;
}

void silence_reader(benchmark::State& state) {
  const std::string text = synthetic_diagnostics(state.range(0), state.range(1));
  for (auto _ : state) {
    auto starts = desilence::read_silence_times(text, desilence::SILENCE_START_LABEL);
    auto ends = desilence::read_silence_times(text, desilence::SILENCE_END_LABEL);
    benchmark::DoNotOptimize(starts.data());
    benchmark::DoNotOptimize(ends.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(silence_reader)->Args({25, 50'000})->Args({50, 100'000})->Unit(benchmark::kMillisecond);

void keyframe_reader(benchmark::State& state) {
  const std::string report = synthetic_packet_report(state.range(0));
  for (auto _ : state) {
    auto video = desilence::read_keyframes(report, "bench.mp4", 0.0);
    benchmark::DoNotOptimize(video.keyframes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * report.size()));
}
BENCHMARK(keyframe_reader)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

void plan(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<double> starts, ends;
  desilence::VideoKeyframes video{true, {}};
  for (std::size_t i = 0; i < count; ++i) {
    starts.push_back(i * 3.0 + 0.5);
    ends.push_back(i * 3.0 + 2.0);
    video.keyframes.push_back({i * 3.0 + 1.5, i * 3.0 + 1.42});
  }
  for (auto _ : state) {
    auto segments = desilence::plan_segments(starts, ends, count * 3.0, video);
    benchmark::DoNotOptimize(segments.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(plan)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
