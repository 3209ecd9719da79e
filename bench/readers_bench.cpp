// Throughput of the readers and the plan on synthetic inputs far larger than
// a real run produces, at two sizes each to show the cost grows linearly.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analysis/keyframe_probe.h"
#include "analysis/segment_plan.h"
#include "analysis/silence_scan.h"

namespace {

// The silence filter's metadata report for `silences` silences, as ffmpeg's
// metadata printer writes it.
std::string synthetic_report(std::size_t silences) {
  std::string text;
  for (std::size_t i = 0; i < silences; ++i) {
    text += "frame:" + std::to_string(i * 130) + "  pts:" + std::to_string(i * 132096) +
            "  pts_time:" + std::to_string(i * 3) +
            ".2\nlavfi.silence_start=" + std::to_string(i * 3) + ".25\n";
    text +=
        "frame:" + std::to_string(i * 130 + 60) + "  pts:" + std::to_string(i * 132096 + 61440) +
        "  pts_time:" + std::to_string(i * 3 + 1) +
        ".5\nlavfi.silence_end=" + std::to_string(i * 3 + 1) + ".5\nlavfi.silence_duration=1.25\n";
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
  const std::string text = synthetic_report(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto silences = desilence::read_silences(text);
    benchmark::DoNotOptimize(silences.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(silence_reader)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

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
  desilence::Silences silences;
  desilence::VideoKeyframes video{true, {}};
  for (std::size_t i = 0; i < count; ++i) {
    silences.push_back({i * 3.0 + 0.5, i * 3.0 + 2.0});
    video.keyframes.push_back({i * 3.0 + 1.5, i * 3.0 + 1.42});
  }
  for (auto _ : state) {
    auto segments = desilence::plan_segments(silences, count * 3.0, video);
    benchmark::DoNotOptimize(segments.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(plan)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
