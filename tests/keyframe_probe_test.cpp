#include "analysis/keyframe_probe.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace desilence {
namespace {

using Keyframes = std::vector<Keyframe>;

TEST(ReadKeyframes, TakesKeyframePacketsLessTheStartTime) {
  // Shaped as ffprobe 5.1 writes it for H.264 with B-frames.
  const char* report = R"({
    "packets": [
        {"pts_time": "1.400000", "dts_time": "1.320000", "flags": "K_"},
        {"pts_time": "1.560000", "dts_time": "1.360000", "flags": "__"},
        {"pts_time": "1.480000", "dts_time": "1.400000", "flags": "__"},
        {"pts_time": "3.400000", "dts_time": "3.320000", "flags": "KD"},
        {"pts_time": "5.400000", "flags": "K_"},
        {"dts_time": "7.320000", "flags": "K_"}
    ],
    "format": {"start_time": "1.400000"}
  })";
  const VideoKeyframes video = read_keyframes(report, "a.mp4");
  EXPECT_TRUE(video.has_video);
  ASSERT_EQ(video.keyframes.size(), 3u);  // one without a display time cannot be placed
  EXPECT_NEAR(video.keyframes[0].display_time, 0.0, 1e-9);
  EXPECT_NEAR(video.keyframes[0].decode_time, -0.08, 1e-9);
  EXPECT_NEAR(video.keyframes[1].display_time, 2.0, 1e-9);
  EXPECT_NEAR(video.keyframes[2].decode_time, 4.0, 1e-9);  // no decode time: the display time
}

TEST(ReadKeyframes, ReportWithoutPacketsMeansNoVideo) {
  for (const char* report : {R"({"packets": [], "format": {"start_time": "0.000000"}})",
                             R"({"format": {"start_time": "0.000000"}})", "{}"}) {
    const VideoKeyframes video = read_keyframes(report, "a.mp4");
    EXPECT_FALSE(video.has_video) << report;
    EXPECT_TRUE(video.keyframes.empty()) << report;
  }
}

TEST(ReadKeyframes, VideoWithoutKeyframesIsStillVideo) {
  const VideoKeyframes video = read_keyframes(
      R"({"packets": [{"pts_time": "0.0", "dts_time": "0.0", "flags": "__"}]})", "a.mp4");
  EXPECT_TRUE(video.has_video);
  EXPECT_TRUE(video.keyframes.empty());
}

TEST(ReadKeyframes, UnreadableReportEndsTheRun) {
  for (const char* report : {
           "",
           "garbage",
           "[]",
           R"({"packets": {}})",
           R"({"packets": [3]})",
           R"({"packets": [{"pts_time": "abc", "flags": "K_"}]})",
           R"({"packets": [{"pts_time": "1.0", "dts_time": [], "flags": "K_"}]})",
           R"({"packets": [{"pts_time": "1.0", "flags": 7}]})",
           R"({"packets": [], "format": []})",
           R"({"packets": [], "format": {"start_time": "soon"}})",
       }) {
    EXPECT_THROW(read_keyframes(report, "a.mp4"), Failure) << report;
  }
}

}  // namespace
}  // namespace desilence
