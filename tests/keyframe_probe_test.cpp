#include "analysis/keyframe_probe.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/failure.h"
#include "process/text_lines.h"
#include "tests/support.h"

namespace desilence {
namespace {

using Keyframes = std::vector<Keyframe>;

// MPEG-4 Part 2 as Xvid stores it, pts = dts, every picture decoded: the
// key picture at 0.96 s is shown after two B pictures, which were decoded
// after it and refer to the picture before it (an open GOP); the one at
// 1.44 s follows a P picture (a closed GOP) and is a clean cut point. FFmpeg
// 4 writes each picture's QP table after it, the section's name run on from
// the picture type.
TEST(ReadKeyframes, ABPictureShownBeforeAKeyPictureOpensItsGopInMpeg4) {
  const std::string later_report =
      "packet,0.840000,0.840000,__\n"
      "packet,0.960000,0.960000,K_\n"
      "frame,0.880000,B\n"
      "packet,1.000000,1.000000,__\n"
      "frame,0.840000,P\n"
      "packet,1.040000,1.040000,__\n"
      "frame,1.000000,B\n"
      "frame,1.040000,B\n"
      "packet,1.440000,1.440000,K_\n"
      "frame,0.960000,I\n"
      "frame,1.400000,P\n"
      "frame,1.440000,I\n";
  std::string ffmpeg4_report;
  TextLines later(later_report);
  for (std::string_view line; later.next(line);) {
    ffmpeg4_report += line;
    ffmpeg4_report += line.starts_with("frame") ? "side_data,\nside_data,\n\n" : "\n";
  }
  for (const auto& [report, mpeg4] : {std::pair{later_report, true},
                                      {later_report, false},
                                      {ffmpeg4_report, true},
                                      {ffmpeg4_report, false}}) {
    SCOPED_TRACE(report);
    KeyframeReport read;
    read.b_before_key_is_open = mpeg4;
    TextLines lines(report);
    for (std::string_view line; lines.next(line);) read_keyframe_line(read, line, "talk.mp4");
    const VideoKeyframes video = clean_keyframes(read, 0.0);
    const Keyframes clean = mpeg4 ? Keyframes{{1.44, 1.44}} : Keyframes{{0.96, 0.96}, {1.44, 1.44}};
    EXPECT_EQ(video.keyframes, clean);
    EXPECT_EQ(video.unclean_keys, mpeg4 ? std::vector<double>{0.96} : std::vector<double>{});
    EXPECT_EQ(video.key_packets, 2U);
  }
}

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
    EXPECT_TRUE(testing::times_near(video.keyframes, c.keyframes, &Keyframe::display_time,
                                    &Keyframe::decode_time))
        << c.scenario;
  }
}

TEST(ReadKeyframes, ReportWithoutPacketsMeansNoVideo) {
  const VideoKeyframes video = read_keyframes("", "a.mp4", 0.0);
  EXPECT_FALSE(video.has_video);
  EXPECT_TRUE(video.keyframes.empty());
  // Video whose packets are none of them key is still video.
  EXPECT_TRUE(read_keyframes("packet,0.0,0.0,__\n", "a.mp4", 0.0).has_video);
}

// Two hours of all-intra pictures at 25 fps, three pauses: what the
// report holds stays with the key packets around the pauses, whatever the
// recording's length.
TEST(KeyframeReport, HoldsOnlyTheKeyPacketsNearThePauses) {
  KeyframeReport report;
  report.windows = std::vector<Span>{{100.0, 102.0}, {3600.0, 3603.0}, {7000.0, 7001.5}};
  char line[64];
  for (int picture = 0; picture < 2 * 3600 * 25; ++picture) {
    const double time = picture / 25.0;
    std::snprintf(line, sizeof line, "packet,%.6f,%.6f,K_", time, time);
    read_keyframe_line(report, line, "a.mp4");
    std::snprintf(line, sizeof line, "frame,%.6f,I", time);
    read_keyframe_line(report, line, "a.mp4");
  }
  EXPECT_EQ(report.candidates.size(), 51u + 76u + 38u);
  EXPECT_TRUE(report.undecoded.empty()) << "each key picture met its packet and let it go";
  const auto video = clean_keyframes(report, 0.0);
  ASSERT_EQ(video.keyframes.size(), report.candidates.size());
  EXPECT_EQ(video.keyframes.front().display_time, 100.0);
  EXPECT_NEAR(video.keyframes.back().display_time, 7001.48, 1e-6);
}

}  // namespace
}  // namespace desilence
