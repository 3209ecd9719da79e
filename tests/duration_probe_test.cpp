/*
 * Checks how read_duration turns a JSON report into seconds: which spellings of format.duration it
 * accepts, and which reports make it throw a Failure naming the input.
 */
#include "analysis/duration_probe.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace desilence {
namespace {

TEST(ReadDuration, ReadsTheFormatDuration) {
  // Blanks, a leading plus and an exponent are accepted, so "  +1.5e1\n" gives 15.0; a negative
  // value is returned as is. The lone byte \xe9 is not valid UTF-8, yet the report must still
  // parse.
  const struct {
    const char* report;
    double duration;
  } cases[] = {
      {R"({"format": {"duration": "30.5"}})", 30.5},
      {R"({"format": {"duration": 30}})", 30.0},
      {R"({"format": {"duration": 12.25}})", 12.25},
      {R"({"format": {"duration": "  +1.5e1\n"}})", 15.0},
      {R"({"format": {"duration": " -2.5 "}})", -2.5},
      {R"({"format": {"filename": "caf)"
       "\xe9"
       R"(.mp4", "duration": "14.000000"}})",
       14.0},
  };
  for (const auto& c : cases) EXPECT_EQ(read_duration(c.report, "a.mp4"), c.duration) << c.report;
}

TEST(ReadDuration, ReportWithoutANumericDurationEndsTheRun) {
  // Valid JSON is not enough: trailing text, an outer array, a doubled sign and "inf", which
  // strtod would take, must all throw.
  for (const char* report : {
           "",
           "not json",
           R"({"format": {"duration": "30.5"}} trailing)",
           R"([{"format": {"duration": "30.5"}}])",
           R"({})",
           R"({"format": "30.5"})",
           R"({"format": {"size": "100"}})",
           R"({"format": {"duration": "N/A"}})",
           R"({"format": {"duration": ""}})",
           R"({"format": {"duration": "+-3"}})",
           R"({"format": {"duration": "inf"}})",
           R"({"format": {"duration": null}})",
           R"({"format": {"duration": [30]}})",
       }) {
    EXPECT_THROW(read_duration(report, "a.mp4"), Failure) << report;
  }
}

TEST(ReadDuration, MessageNamesTheInput) {
  try {
    read_duration("{}", "talk.mp4");
    // Reached only when nothing was thrown.
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find("talk.mp4"), std::string::npos) << failure.what();
  }
}

}  // namespace
}  // namespace desilence
