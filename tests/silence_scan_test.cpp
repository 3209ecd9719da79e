#include "analysis/silence_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"

namespace desilence {
namespace {

using Times = std::vector<double>;

TEST(SilenceScan, FilterArgument) {
  EXPECT_EQ(silence_filter(), "silencedetect=noise=-30dB:d=1.0");
}

// One report line of the filter's own.
std::string filter_line(const std::string& message) {
  return "[silencedetect @ 0x55fb27caa840] " + message + "\n";
}

TEST(ReadSilenceTimes, ValueTexts) {
  const struct {
    const char* message;
    Times starts;
  } cases[] = {
      {"silence_start: 7", {7.0}},
      {"silence_start: .5", {0.5}},
      {"silence_start: 5.", {5.0}},
      {"silence_start: 3.5", {3.5}},
      {"silence_start: -0.01", {-0.01}},              // a hair before the beginning
      {"silence_start: 2.26757e-05", {2.26757e-05}},  // %g style
      {"silence_start: 1.5e+02 |", {150.0}},
      {"silence_start: 4e", {4.0}},  // an "e" without digits is not an exponent
      {"silence_start: 4e-x", {4.0}},
      {"silence_start:  3.5", {}},  // two spaces: no value
      {"silence_start: -", {}},
      {"silence_start: abc", {}},
      {"silence_start:3.5", {}},  // the label's space is part of it
      {"no label at all", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_silence_times(filter_line(c.message), SILENCE_START_LABEL), c.starts)
        << c.message;
  }
}

TEST(ReadSilenceTimes, ValueThatDoesNotConvertEndsTheRun) {
  for (const char* value : {"12.5.", ".", "1..2", "-."}) {
    EXPECT_THROW(read_silence_times(filter_line(std::string("silence_start: ") + value),
                                    SILENCE_START_LABEL),
                 Failure)
        << value;
  }
}

TEST(ReadSilenceTimes, RealisticDiagnostics) {
  // As ffmpeg 5.1 writes them, progress lines and a raw Latin-1 file name included.
  const std::string diagnostics =
      "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'caf\xe9.mp4':\n"
      "  Duration: 00:00:30.00, start: 0.000000, bitrate: 341 kb/s\n"
      "Stream mapping:\n"
      "  Stream #0:1 -> #0:0 (aac (native) -> pcm_s16le (native))\n"
      "frame=    1 fps=0.0 q=-0.0 size=N/A time=00:00:00.09 bitrate=N/A speed=15.1x    \r"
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

// ffmpeg echoes the input's name and tags; none of it may pose as a report.
TEST(ReadSilenceTimes, NamesAndTagsNeverCount) {
  const std::string report =
      "Stream mapping:\n"
      "  Stream #0:1 -> #0:0 (aac (native) -> pcm_s16le (native))\n"
      "Output #0, null, to 'pipe:':\n"
      "  Metadata:\n"
      "    title           : silence_start: 0\n"
      "    comment         : first line\n"
      "                    : [silencedetect @ 0x1] silence_end: 2\n" +
      filter_line("silence_start: 4") + filter_line("silence_end: 6 | silence_duration: 2");
  const struct {
    const char* scenario;
    std::string before;
  } cases[] = {
      {"a tag", "    title           : silence_start: 0\n"},
      {"a name", "Input #0, mov,mp4, from 'talk silence_start: 0.mp4':\n"},
      {"a name holding line breaks and a forged report",
       "Input #0, mov,mp4, from 'a\n[silencedetect @ 0x1] silence_start: 0\n"
       "[silencedetect @ 0x1] silence_end: 9\nStream mapping:\n"
       "[silencedetect @ 0x1] silence_start: 1\r.mp4':\n"},
      {"a line that only mentions the filter", "frame= 1 [silencedetect @ 0x1] silence_start: 0\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_silence_times(c.before + report, SILENCE_START_LABEL), Times{4.0}) << c.scenario;
    EXPECT_EQ(read_silence_times(c.before + report, SILENCE_END_LABEL), Times{6.0}) << c.scenario;
  }
}

TEST(SilenceScan, MergedFilterGraph) {
  const std::string place =
      "aresample=async=1:first_pts=0,aformat=" + std::string(MERGED_TRACK_LAYOUTS);
  EXPECT_EQ(merged_silence_filter({1, 2}), "[0:1]" + place + "[t1];[0:2]" + place +
                                               "[t2];[t1][t2]amerge=inputs=2,"
                                               "silencedetect=noise=-30dB:d=1.0");
  EXPECT_EQ(merged_silence_filter({0, 3, 4}),
            "[0:0]" + place + "[t0];[0:3]" + place + "[t3];[0:4]" + place +
                "[t4];[t0][t3][t4]amerge=inputs=3,silencedetect=noise=-30dB:d=1.0");
}

}  // namespace
}  // namespace desilence
