// Runs desilence on recordings made with the real ffmpeg and checks the real
// output: its length, the silence left in it, that its video packets are the
// input's own (copied, not re-encoded) and that it decodes cleanly.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/media.h"
#include "tests/support.h"

namespace desilence {
namespace {

namespace fs = std::filesystem;
using testing::Stretch;

class EndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(EndToEnd, RemovesWhatTheKeyframesAllowAndCopiesEverythingElse) {
  const int keyframe_interval = GetParam();
  testing::TempDir work;
  const fs::path input = work / "talk.mp4";
  const fs::path output = work / "talk_r.mp4";
  testing::make_recording(input, keyframe_interval);

  testing::ProgramSetup in_folder;
  in_folder.cwd = work.path();
  const testing::ProgramRun run = testing::run_program({testing::desilence_binary()}, in_folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "完了: talk_r.mp4\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(testing::folder_names(work.path()),
            (std::vector<std::string>{"talk.mp4", "talk_r.mp4"}));

  EXPECT_EQ(testing::decode_errors(output), "");
  const auto input_packets = testing::video_packets(input);
  EXPECT_EQ(testing::copied_runs_problem(input_packets, testing::video_packets(output)), "");
  EXPECT_NEAR(testing::stream_duration(output, "v"), testing::stream_duration(output, "a"), 0.15);

  const double input_duration = testing::format_duration(input);
  const auto silences = testing::detect_silences(input);
  ASSERT_EQ(silences.size(), 4u) << "the recording's pauses of a second or more";
  const double removed = input_duration - testing::format_duration(output);
  const double allowed = testing::removable(silences, input_packets, input_duration);
  // Each join leaves a short hole where the picture holds still.
  EXPECT_GE(removed, allowed - 0.25 * static_cast<double>(silences.size()));
  EXPECT_LE(removed, allowed + 0.15) << "more was removed than the silences";

  if (keyframe_interval == 1) {
    // Every frame is a keyframe: every silence of a second or more goes.
    double silent = 0.0;
    for (const auto& [start, end] : silences) silent += std::min(end, input_duration) - start;
    EXPECT_NEAR(removed, silent, 0.15);
    EXPECT_EQ(testing::detect_silences(output), std::vector<Stretch>{});
  }
}

INSTANTIATE_TEST_SUITE_P(KeyframeIntervals, EndToEnd, ::testing::Values(1, 50, 250),
                         [](const auto& info) { return "every_" + std::to_string(info.param); });

}  // namespace
}  // namespace desilence
