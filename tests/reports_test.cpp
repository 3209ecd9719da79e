/*
 * Holds both JSON readers to one rule: a text is exactly one document or it is unreadable, which
 * read_json_report tells by an empty optional and parse_json_report by a failure.
 */
#include "ffmpeg/reports.h"

#include <gtest/gtest.h>

#include "tests/support.h"

namespace desilence {
namespace {

TEST(JsonReport, ReadsOneDocumentEvenWithBytesOutsideUtf8) {
  EXPECT_EQ(read_json_report(R"({"format": {"duration": "1.5"}})")->at("format").at("duration"),
            "1.5");
  // A file name in Latin-1: the name is mangled, the numbers are not.
  const auto latin1 = read_json_report("{\"filename\": \"caf\xe9.mp4\", \"duration\": \"2.0\"}");
  // Ends the test when nothing was read, since the lines below dereference the optional.
  ASSERT_TRUE(latin1.has_value());
  EXPECT_EQ(latin1->at("filename"), "caf?.mp4");
  EXPECT_EQ(latin1->at("duration"), "2.0");
}

TEST(JsonReport, AnythingButOneDocumentIsUnreadable) {
  for (const char* text : {"", "   ", "{", "{} {}", "{} trailing", "{\"a\": 1,}", "\xff"}) {
    EXPECT_FALSE(read_json_report(text).has_value()) << text;
  }
  EXPECT_TRUE(testing::failure_message([] {
                parse_json_report("{} {}");
              }).starts_with("ffprobe did not write a readable JSON"));
}

}  // namespace
}  // namespace desilence
