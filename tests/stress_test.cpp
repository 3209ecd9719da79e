// A long recording with many pauses, with the real ffmpeg: the whole run,
// its own peak memory, and an interrupt while it is cutting.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "tests/media.h"
#include "tests/support.h"

namespace desilence {
namespace {

namespace fs = std::filesystem;

constexpr int LENGTH_SECONDS = 120;

// 2 minutes at 10 fps with a keyframe every second; every 2 s the tone
// stops for 1.2 s (from 0.6 s to 1.8 s of each 2, a keyframe inside), so
// there are 60 pauses: a join every 0.8 s of the output, each checked.
class Stress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = std::make_unique<testing::TempDir>();
    testing::ffmpeg_in(
        media_->path(),
        {"-f",
         "lavfi",
         "-i",
         "testsrc2=size=160x120:rate=10:duration=" + std::to_string(LENGTH_SECONDS),
         "-f",
         "lavfi",
         "-i",
         "aevalsrc=exprs='if(between(mod(t,2),0.6,1.8),0,0.3*sin(2*PI*440*t))':s=22050:d=" +
             std::to_string(LENGTH_SECONDS),
         "-c:v",
         "libx264",
         "-preset",
         "ultrafast",
         "-g",
         "10",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         "-b:a",
         "48k",
         "talk.mp4"});
  }
  static void TearDownTestSuite() { media_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(*media_ / "talk.mp4")) << "the recording was not made";
    fs::copy_file(*media_ / "talk.mp4", work / "talk.mp4");
  }

  testing::ProgramSetup in_work() const {
    testing::ProgramSetup setup;
    setup.cwd = work.path();
    return setup;
  }

  static std::unique_ptr<testing::TempDir> media_;
  testing::TempDir work;
};

std::unique_ptr<testing::TempDir> Stress::media_;

// The peak resident memory of `pid` alone (not its children), in kB.
long peak_memory_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

struct MeasuredRun {
  testing::ProgramRun run;
  long peak_kb = 0;  // desilence's own peak resident memory
};

// Runs desilence in `folder`, sampling its own peak memory until it ends.
MeasuredRun run_measuring_memory(const fs::path& folder) {
  testing::ProgramSetup setup;
  setup.cwd = folder;
  testing::Program desilence({testing::desilence_binary()}, setup);
  long peak_kb = 0;
  // A finished (zombie) process has no memory figures left, which ends the loop.
  for (long now; (now = peak_memory_kb(desilence.pid())) >= 0;) {
    peak_kb = std::max(peak_kb, now);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {desilence.wait(), peak_kb};
}

TEST_F(Stress, TwoMinutesWithSixtyPauses) {
  const fs::path input = work / "talk.mp4";
  const auto silences = testing::detect_silences(input);
  ASSERT_GE(silences.size(), 60u);

  const auto [run, peak_kb] = run_measuring_memory(work.path());
  ASSERT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
  EXPECT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 20 * 1024) << "desilence's own peak memory";
  std::cout << "desilence peak resident memory: " << peak_kb << " kB\n";
  testing::expect_pauses_removed(input, work / "talk_r.mp4", silences);
  // Over every one of its joins the sound runs on without a hole.
  EXPECT_EQ(testing::join_problem(work / "talk_r.mp4"), "");
}

// 20 s of all-intra 640x360 H.264 (as some cameras and screen recorders
// write): 13 MB of key pictures. Telling which hold an IDR picture reads
// none of their data, so desilence's own peak memory stays as small as on
// any recording (it held every key packet, 24 MB here, before).
TEST(KeyPictures, TakeNoMemoryOfTheirOwn) {
  testing::TempDir work;
  testing::ffmpeg_in(work.path(),
                     {"-f",
                      "lavfi",
                      "-i",
                      "testsrc2=size=640x360:rate=25:duration=20",
                      "-f",
                      "lavfi",
                      "-i",
                      "aevalsrc=exprs='if(between(mod(t,5),2,3.5),0,0.3*sin(2*PI*440*t))':s=22050:"
                      "d=20",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-g",
                      "1",
                      "-crf",
                      "8",
                      "-pix_fmt",
                      "yuv420p",
                      "-c:a",
                      "aac",
                      "-b:a",
                      "48k",
                      "talk.mp4"});
  ASSERT_GT(fs::file_size(work / "talk.mp4"), 12'000'000u);
  const auto [run, peak_kb] = run_measuring_memory(work.path());
  ASSERT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
  EXPECT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 10 * 1024) << "desilence's own peak memory";
  std::cout << "desilence peak resident memory, all-intra: " << peak_kb << " kB\n";
}

TEST_F(Stress, InterruptWhileCuttingLeavesNoScratch) {
  testing::Program desilence({testing::desilence_binary()}, in_work());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists(work / "part_5.mp4") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(fs::exists(work / "part_5.mp4")) << "the cutting never reached part 5";
  ::kill(desilence.pid(), SIGINT);
  const testing::ProgramRun run = desilence.wait();
  EXPECT_EQ(run.exit_code, 130) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("desilence: interrupted by SIGINT")) << run.err;
  EXPECT_EQ(testing::folder_names(work.path()), std::vector<std::string>{"talk.mp4"});
}

}  // namespace
}  // namespace desilence
