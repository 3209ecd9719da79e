#include "ffmpeg/silence_report.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support.h"

namespace desilence {
namespace {

using Times = std::vector<double>;

TEST(ReadSilences, ValueTexts) {
  const struct {
    const char* line;
    Times starts;
  } cases[] = {
      {"lavfi.silence_start=7", {7.0}},
      {"lavfi.silence_start=.5", {0.5}},
      {"lavfi.silence_start=5.", {5.0}},
      {"lavfi.silence_start=3.5", {3.5}},
      {"lavfi.silence_start=-0.01", {-0.01}},              // a hair before the beginning
      {"lavfi.silence_start=2.26757e-05", {2.26757e-05}},  // %g style
      {"lavfi.silence_start=1.5e+02", {150.0}},
      {"lavfi.silence_start=4e", {4.0}},  // an "e" without digits is not an exponent
      {"lavfi.silence_start= 3.5", {}},
      {"lavfi.silence_start=-", {}},
      {"lavfi.silence_start=abc", {}},
      {"x lavfi.silence_start=3.5", {}},  // only at the start of a line
      {"lavfi.silence_end=3.5", {}},      // an end with no start
  };
  for (const auto& c : cases) {
    Times starts;
    for (const auto& silence : read_silences(std::string(c.line) + "\n")) {
      starts.push_back(silence.start);
      EXPECT_EQ(silence.end, TO_THE_END) << c.line;
    }
    EXPECT_EQ(starts, c.starts) << c.line;
  }
}

TEST(ReadSilences, ValueThatDoesNotConvertEndsTheRun) {
  for (const char* value : {"12.5.", ".", "1..2", "-."}) {
    EXPECT_EQ(
        testing::failure_message([&] { read_silences(std::string("lavfi.silence_end=") + value); }),
        std::string("ffmpeg reported a silence time that is not a number: "
                    "\"lavfi.silence_end=") +
            value + "\"; check the installed FFmpeg (ffmpeg -version)");
  }
}

TEST(ReadSilences, EachStartWithTheEndThatFollowsIt) {
  // As ffmpeg 5.1's metadata printer writes it; the last silence lasts to
  // the end of the sound.
  const std::string report =
      "frame:87   pts:153600  pts_time:3.48299\n"
      "lavfi.silence_start=3.5\n"
      "frame:123  pts:216064  pts_time:4.89941\n"
      "lavfi.silence_end=5.25\n"
      "lavfi.silence_duration=1.75\n"
      "frame:470  pts:829440  pts_time:18.8082\n"
      "lavfi.silence_start=19.9999\n"
      "frame:517  pts:912384  pts_time:20.6892\n"
      "lavfi.silence_end=22\n"
      "lavfi.silence_duration=2.00007\n"
      "frame:640  pts:1128448 pts_time:25.5884\n"
      "lavfi.silence_start=28.5\n";
  EXPECT_EQ(read_silences(report), (Silences{{3.5, 5.25}, {19.9999, 22.0}, {28.5, TO_THE_END}}));
  // A start while one is open, or an end with none open, is passed over.
  EXPECT_EQ(read_silences("lavfi.silence_end=1\nlavfi.silence_start=2\nlavfi.silence_start=3\n"
                          "lavfi.silence_end=4\nlavfi.silence_end=5\n"),
            (Silences{{2.0, 4.0}}));
}

// Printed times are rounded to six significant digits; a silence shrinks by
// the rounding, and one that reaches the end of the sound has no end.
}  // namespace
}  // namespace desilence
