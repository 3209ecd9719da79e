// Runs desilence on recordings made with the real ffmpeg and checks the real
// output: its length, the silence left in it, that its video packets are the
// input's own (copied, not re-encoded) and that it decodes cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/media.h"
#include "tests/support.h"

namespace desilence {
namespace {

namespace fs = std::filesystem;

class EndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(EndToEnd, RemovesWhatTheKeyframesAllowAndCopiesEverythingElse) {
  const int keyframe_interval = GetParam();
  testing::TempDir work;
  const fs::path input = work / "talk.mp4";
  const fs::path output = work / "talk_r.mp4";
  testing::make_recording(input, keyframe_interval);

  const testing::ProgramRun run = testing::run_desilence_in(work.path());
  ASSERT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");

  const auto silences = testing::detect_silences(input);
  ASSERT_EQ(silences.size(), 4u) << "the recording's pauses of a second or more";
  testing::expect_pauses_removed(input, output, silences);

  if (keyframe_interval == 1) {
    // Every frame is a keyframe: every silence of a second or more goes, but
    // for the lead (0.15 s) before the sound comes back, the sound packet
    // and 2 ms more that the next piece starts before its first picture, and
    // up to a frame where the piece before ends at a picture: 0.2 s.
    const double input_duration = testing::playing_length(input);
    const double removed = input_duration - testing::playing_length(output);
    double silent = 0.0;
    for (const auto& [start, end] : silences) {
      silent += std::min(end, input_duration) - start - (end < input_duration - 0.01 ? 0.2 : 0.0);
    }
    EXPECT_NEAR(removed, silent, 0.15);
    EXPECT_EQ(testing::detect_silences(output), std::vector<Span>{});
    EXPECT_EQ(run.err, "") << "every pause went: nothing to say";
  }
  if (keyframe_interval == 250) {
    // A keyframe every 10 s: the pauses stay, and the user hears why and
    // what to do.
    EXPECT_TRUE(run.err.starts_with("desilence: note: ")) << run.err;
    EXPECT_NE(run.err.find("talk.mp4 has a keyframe only about every 10.0 s"), std::string::npos)
        << run.err;
  }
}

// Following the note's command literally gives a copy with a keyframe every
// second, which desilence then shortens without a note.
TEST(EndToEnd, TheNotesCommandMakesACopyShortenedFully) {
  testing::TempDir work;
  testing::make_recording(work / "talk.mp4", 250);
  const testing::ProgramRun run = testing::run_desilence_in(work.path());
  const auto command = run.err.find("mkdir -p keyframes");
  ASSERT_NE(command, std::string::npos) << run.err;
  testing::ProgramSetup setup;
  setup.cwd = work.path();
  setup.environment = {"PATH=" + fs::path(testing::desilence_binary()).parent_path().string() +
                       ":" + std::getenv("PATH")};
  const std::string line = run.err.substr(command, run.err.size() - 1 - command);
  const auto copy = testing::run_program({"sh", "-c", line}, setup);
  // ffmpeg's own account of its work is on standard error too.
  EXPECT_EQ(copy.exit_code, 0) << copy.err;
  EXPECT_EQ(copy.out, "完了: talk_r.mp4\n");
  EXPECT_EQ(copy.err.find("desilence:"), std::string::npos) << copy.err;
  testing::expect_pauses_removed(work / "keyframes" / "talk.mp4", work / "keyframes" / "talk_r.mp4",
                                 testing::detect_silences(work / "talk.mp4"));
}

INSTANTIATE_TEST_SUITE_P(KeyframeIntervals, EndToEnd, ::testing::Values(1, 50, 250),
                         [](const auto& info) { return "every_" + std::to_string(info.param); });

}  // namespace
}  // namespace desilence
