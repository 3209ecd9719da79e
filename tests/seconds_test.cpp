/*
 * Checks that seconds_text writes a double as plain decimal text and that read_decimal turns such
 * text back into the same value. The writer uses the fewest digits that still read back exactly,
 * with at least one after the point. The reader takes a whole text or yields nullopt.
 */
#include "common/seconds.h"

#include <gtest/gtest.h>

namespace desilence {
namespace {

TEST(SecondsText, WritesShortestRoundTripDigits) {
  const struct {
    double seconds;
    std::string text;
  } cases[] = {
      {0.0, "0.0"},
      {42.0, "42.0"},
      {2.5, "2.5"},
      {5.25, "5.25"},
      {5e-05, "0.00005"},  // never an exponent: ffmpeg rejects "5e-05" as a time
      {4.53515e-05, "0.0000453515"},
      {0.0001, "0.0001"},
      {1.5e-07, "0.00000015"},
      {1e+16, "10000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.2345e+20, "123450000000000000000.0"},
      {-0.01, "-0.01"},
      {-3.5, "-3.5"},
      {-5e-05, "-0.00005"},
      {0.30000000000000004, "0.30000000000000004"},  // every digit needed to read back
      {1.0 / 3.0, "0.3333333333333333"},
      {1.2345678901234567e19, "12345678901234567000.0"},  // not its exact digits ...168.0
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0') + ".0"},
      {4.9e-324, "0." + std::string(323, '0') + "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(seconds_text(c.seconds), c.text) << c.text;
}

TEST(SecondsText, ReadsBackAsTheSameValue) {
  // Compared exactly, not within a tolerance; the last two values are the smallest and largest
  // positive doubles.
  for (const double seconds :
       {0.1, 1e-05, 123.456789, 3.0e15, 7.0e-300, 4.9e-324, 1.7976931348623157e308}) {
    EXPECT_EQ(read_decimal(seconds_text(seconds)), seconds) << seconds_text(seconds);
  }
}

TEST(ReadDecimal, TakesWholeDecimalTextsOnly) {
  EXPECT_EQ(read_decimal("7"), 7.0);
  EXPECT_EQ(read_decimal(".5"), 0.5);
  EXPECT_EQ(read_decimal("5."), 5.0);
  EXPECT_EQ(read_decimal("-0.01"), -0.01);
  EXPECT_EQ(read_decimal("2.26757e-05"), 2.26757e-05);
  // An exponent is allowed, as in "2.26757e-05" above, but 1e999 exceeds the range of a double and
  // gives nullopt rather than infinity.
  for (const char* text :
       {"", ".", "12.5.", "1..2", "abc", "3.5x", " 3.5", "inf", "nan", "1e999"}) {
    EXPECT_EQ(read_decimal(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace desilence
