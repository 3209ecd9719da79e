#include "analysis/keyframe_probe.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace desilence {
namespace {

using Keyframes = std::vector<Keyframe>;

TEST(ReadKeyframes, TakesCleanKeyframesLessTheStartTime) {
  const struct {
    const char* scenario;
    const char* report;  // as ffprobe 5.1 writes it, packets in decode order
    Keyframes keyframes;
  } cases[] = {
      {"closed GOP with B-frames, frames decoded late",
       "packet,1.400000,1.320000,K_\n"
       "packet,1.560000,1.360000,__\n"
       "packet,1.480000,1.400000,__\n"
       "packet,3.400000,3.320000,K_\n"
       "frame,1.400000,I,side_data,\n"
       "\n"
       "packet,3.560000,3.360000,__\n"
       "frame,3.400000,I\n",
       {{0.0, -0.08}, {2.0, 1.92}}},
      {"open GOP: leading pictures shown before the keyframe",
       "packet,1.400000,1.320000,K_\n"
       "frame,1.400000,I\n"
       "packet,3.400000,3.320000,K_\n"
       "frame,3.400000,I\n"
       "packet,3.320000,3.360000,__\n"
       "packet,5.400000,5.320000,K_\n"
       "packet,5.480000,5.360000,__\n"
       "frame,5.400000,I\n",
       {{0.0, -0.08}, {4.0, 3.92}}},
      {"intra refresh: a key packet that decodes to a P picture or to nothing",
       "packet,1.400000,1.400000,K_\n"
       "frame,1.400000,I\n"
       "packet,3.400000,3.400000,K_\n"
       "frame,3.400000,P\n"
       "packet,5.400000,5.400000,K_\n",
       {{0.0, 0.0}}},
      {"unknown times: no decode time takes the display time; no display time is no cut point",
       "packet,1.400000,N/A,K_\n"
       "frame,1.400000,I\n"
       "packet,N/A,2.0,K_\n"
       "frame,N/A,I\n",
       {{0.0, 0.0}}},
  };
  for (const auto& c : cases) {
    const VideoKeyframes video = read_keyframes(c.report, "a.mp4", 1.4);
    EXPECT_TRUE(video.has_video) << c.scenario;
    ASSERT_EQ(video.keyframes.size(), c.keyframes.size()) << c.scenario;
    for (std::size_t i = 0; i < c.keyframes.size(); ++i) {
      EXPECT_NEAR(video.keyframes[i].display_time, c.keyframes[i].display_time, 1e-9) << c.scenario;
      EXPECT_NEAR(video.keyframes[i].decode_time, c.keyframes[i].decode_time, 1e-9) << c.scenario;
    }
  }
}

TEST(ReadKeyframes, ReportWithoutPacketsMeansNoVideo) {
  const VideoKeyframes video = read_keyframes("", "a.mp4", 0.0);
  EXPECT_FALSE(video.has_video);
  EXPECT_TRUE(video.keyframes.empty());
  // Video whose packets are none of them key is still video.
  EXPECT_TRUE(read_keyframes("packet,0.0,0.0,__\n", "a.mp4", 0.0).has_video);
}

TEST(ReadKeyframes, UnreadableReportEndsTheRun) {
  for (const char* report : {"packet,abc,1.0,K_\n", "packet,1.0,1.0\n", "packet,1.0,[],K_\n",
                             "frame,1.0\n", "frame,soon,I\n"}) {
    EXPECT_THROW(read_keyframes(report, "a.mp4", 0.0), Failure) << report;
  }
}

}  // namespace
}  // namespace desilence
