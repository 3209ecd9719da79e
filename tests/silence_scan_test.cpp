#include "analysis/silence_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support.h"

namespace desilence {
namespace {

TEST(CertainSilences, MoveByTheRounding) {
  const struct {
    const char* scenario;
    Silences printed;
    double duration;
    Silences certain;
  } cases[] = {
      // A fine rounding is taken from both ends: the piece before ends
      // where the sound surely stopped, the next resumes where it surely
      // had not come back.
      {"short times move by millionths", {{3.5, 5.25}}, 30.0, {{3.499995, 5.249995}}},
      {"under 1,000 s by up to half a millisecond", {{999.5, 1001.0}}, 2e5, {{999.4995, 1000.995}}},
      // A coarse one would leave out too much sound: the start moves later.
      {"past 10,000 s by a twentieth", {{10005.0, 10007.0}}, 2e5, {{10005.05, 10006.95}}},
      {"too short to be sure of: dropped", {{123456.0, 123457.0}}, 2e5, {}},
      {"an end before its start: dropped", {{2.0, 1.0}}, 30.0, {}},
      {"a last start runs to the end",
       {{3.5, 5.25}, {25.0, TO_THE_END}},
       30.0,
       {{3.499995, 5.249995}, {24.99995, 30.0}}},
      {"a start at the end leaves nothing", {{30.0, TO_THE_END}}, 30.0, {}},
      {"an end that may be the end stays there", {{25.0, 29.99999}}, 30.0, {{24.99995, 30.0}}},
  };
  for (const auto& c : cases) {
    const Silences certain = certain_silences(c.printed, c.duration);
    EXPECT_TRUE(testing::times_near(certain, c.certain, &Silence::start, &Silence::end))
        << c.scenario;
  }
}

// FFmpeg 7 and later print the times to the microsecond: a long
// recording's silences move by half a microsecond, not by a twentieth of
// a second, and FFmpeg 5's six significant digits still move as above.
TEST(CertainSilences, MoveByTheRoundingTheReportShows) {
  const Silences printed = read_silences(
      "lavfi.silence_start=4.821354\nlavfi.silence_end=6.500000\n"
      "lavfi.silence_start=10005.123456\nlavfi.silence_end=10007.654321\n"
      "lavfi.silence_start=10010.1\nlavfi.silence_end=10012.2\n");
  EXPECT_TRUE(testing::times_near(
      certain_silences(printed, 2e5),
      Silences{{4.8213535, 6.4999995}, {10005.1234555, 10007.6543205}, {10010.15, 10012.15}},
      &Silence::start, &Silence::end));
}

}  // namespace
}  // namespace desilence
