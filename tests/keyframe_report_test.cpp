#include "ffmpeg/keyframe_report.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"

namespace desilence {
namespace {

TEST(KeyframeLineOf, UnreadableLineEndsTheRun) {
  for (const char* line :
       {"packet,abc,1.0,K_", "packet,1.0,1.0", "packet,1.0,[],K_", "frame,1.0", "frame,soon,I"}) {
    EXPECT_THROW(keyframe_line_of(line, "a.mp4"), Failure) << line;
  }
}

// The IDR pass's list: the bitstream filter dropped every key packet that
// holds no IDR slice; one listed empty holds none either.
TEST(ReadIdrKeys, TheListedPacketsThatHoldAnIdrSlice) {
  using namespace std::string_literals;
  const std::string list =
      "#extradata 0:       36, 0x7c840718\n#tb 0: 1/15360\n#media_type 0: video\n"
      "0,      -1024,          0,      512,     2441, 0x149cbc9f\n"
      "0,      29696,      30720,      512,        0, 0x00000001\n"
      "0,      59392,      61440,      512,     5261, 0xef87feee, F=0x5\n";
  const auto keys = read_idr_keys(list, "a.mp4");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NEAR(keys[0], -1024.0 / 15360, 1e-12);
  EXPECT_NEAR(keys[1], 59392.0 / 15360, 1e-12);
  EXPECT_TRUE(read_idr_keys("#tb 0: 1/90000\n", "a.mp4").empty());
  // A line without the time base before it, a bad size, time or time base:
  // the run ends.
  for (const std::string& bad :
       {"0, 0, 0, 512, 10, 0x1\n"s, "#tb 0: 1/15360\n0, 0, 0, 512, -1, 0x1\n"s, "#tb 0: 0/1\n"s,
        "#tb 0: 1\n"s, "#tb 0: 1/15360\n0, x, 0, 512, 10, 0x1\n"s, "#tb 0: 1/15360\n0, 0, 0\n"s}) {
    EXPECT_THROW(read_idr_keys(bad, "a.mp4"), Failure) << bad;
  }
}

}  // namespace
}  // namespace desilence
