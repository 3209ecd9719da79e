#include "analysis/silence_scan.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace desilence {
namespace {

using Times = std::vector<double>;

TEST(SilenceScan, FilterArgument) {
  EXPECT_EQ(silence_filter(), "silencedetect=noise=-30dB:d=1.0");
}

TEST(ReadSilenceTimes, ValueTexts) {
  const struct {
    const char* text;
    Times starts;
  } cases[] = {
      {"silence_start: 7", {7.0}},
      {"silence_start: .5", {0.5}},
      {"silence_start: 5.", {5.0}},
      {"silence_start: 3.5\n", {3.5}},
      {"silence_start: -0.01", {-0.01}},              // a hair before the beginning
      {"silence_start: 2.26757e-05", {2.26757e-05}},  // %g style
      {"silence_start: 1.5e+02 |", {150.0}},
      {"silence_start: 4e", {4.0}},  // an "e" without digits is not an exponent
      {"silence_start: 4e-x", {4.0}},
      {"silence_start:  3.5", {}},  // two spaces: no value
      {"silence_start: -", {}},
      {"silence_start: abc", {}},
      {"silence_start:3.5", {}},                          // the label's space is part of it
      {"xsilence_start: 1silence_start: 2", {1.0, 2.0}},  // anywhere, not only at a line start
      {"no label at all", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_silence_times(c.text, SILENCE_START_LABEL), c.starts) << c.text;
  }
}

TEST(ReadSilenceTimes, ValueThatDoesNotConvertEndsTheRun) {
  for (const char* text :
       {"silence_start: 12.5.", "silence_start: .", "silence_start: 1..2", "silence_start: -."}) {
    EXPECT_THROW(read_silence_times(text, SILENCE_START_LABEL), Failure) << text;
  }
}

TEST(ReadSilenceTimes, RealisticDiagnostics) {
  // As ffmpeg 5.1 writes them, progress lines and a raw Latin-1 file name included.
  const std::string diagnostics =
      "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'caf\xe9.mp4':\n"
      "  Duration: 00:00:30.00, start: 0.000000, bitrate: 341 kb/s\n"
      "frame=    1 fps=0.0 q=-0.0 size=N/A time=00:00:00.09 bitrate=N/A speed=15.1x    "
      "[silencedetect @ 0x55fb27caa840] silence_start: 3.5\n"
      "[silencedetect @ 0x55fb27caa840] silence_end: 5.25 | silence_duration: 1.75\n"
      "[silencedetect @ 0x55fb27caa840] silence_start: 19.9999\n"
      "frame=  500 fps=0.0 q=-0.0 size=N/A time=00:00:20.00 bitrate=N/A speed= 100x\r"
      "[silencedetect @ 0x55fb27caa840] silence_end: 22 | silence_duration: 2.00007\n"
      "[silencedetect @ 0x55fb27caa840] silence_start: 28.5\n"
      "size=N/A time=00:00:30.00 bitrate=N/A speed= 120x\n";
  EXPECT_EQ(read_silence_times(diagnostics, SILENCE_START_LABEL), (Times{3.5, 19.9999, 28.5}));
  EXPECT_EQ(read_silence_times(diagnostics, SILENCE_END_LABEL), (Times{5.25, 22.0}));
}

}  // namespace
}  // namespace desilence
