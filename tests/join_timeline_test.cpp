#include "assembly/join_timeline.h"

#include <gtest/gtest.h>

#include "tests/support.h"

namespace desilence {
namespace {

// A part cut from a 30 fps recording with B-frames, as ffprobe reports it:
// its sound starts first; its last picture decoded (pts 3.167) is the last
// shown, a whole frame long, though the cut left it a stub.
const char* const PART_REPORT = R"({
  "packets": [
    {"stream_index": 0, "pts_time": "0.066992", "duration_time": "0.033333"},
    {"stream_index": 1, "pts_time": "0.046000", "duration_time": "0.021333"},
    {"stream_index": 0, "pts_time": "3.166992", "duration_time": "0.002000"},
    {"stream_index": 0, "pts_time": "3.066992", "duration_time": "0.033333"}
  ],
  "streams": [
    {"index": 0, "codec_type": "video", "start_time": "0.066992", "duration": "3.066667"},
    {"index": 1, "codec_type": "audio", "start_time": "0.046000", "duration": "3.029333"}
  ],
  "format": {"start_time": "0.046000"}
})";

TEST(ReadPieceTimes, PictureEndsWithItsLastShownPacketAWholeFrameLong) {
  const PieceTimes times = read_piece_times(PART_REPORT, "part_0.mp4");
  ASSERT_TRUE(times.picture && times.sound);
  EXPECT_NEAR(times.sound->start, 0.0, 1e-9);
  EXPECT_NEAR(times.sound->end, 3.029333, 1e-9);
  EXPECT_NEAR(times.picture->start, 0.020992, 1e-9);
  EXPECT_NEAR(times.picture->end, 3.166992 + 0.033333 - 0.046, 1e-9);
  EXPECT_NEAR(picture_overrun(times), 3.166992 + 0.033333 - 0.046 - 3.029333, 1e-9);
  // Sound only; and a report that is no report.
  EXPECT_FALSE(read_piece_times(R"({"format": {}, "streams": [{"index": 0, "codec_type": "audio",
                                   "start_time": "0", "duration": "2"}]})",
                                "part_1.mp4")
                   .picture);
  EXPECT_EQ(testing::failure_message([] { read_piece_times("[]", "part_2.mp4"); }),
            "ffprobe wrote an unreadable report of part_2.mp4; check the installed FFmpeg "
            "(ffprobe -version)");
}

// The next part starts where this one's sound ends, unless its first
// picture would come before this one's last has been shown.
TEST(JoinDurations, SoundRunsOnUnlessAPictureWouldComeTooSoon) {
  const PieceTimes first{Span{0.02, 3.1}, Span{0.0, 3.0}};
  const PieceTimes sound_leads{Span{0.2, 4.0}, Span{0.0, 4.0}};
  const PieceTimes picture_first{Span{0.0, 4.0}, Span{0.05, 4.0}};
  const auto durations = join_durations({first, sound_leads, picture_first});
  ASSERT_EQ(durations.size(), 2u);
  EXPECT_NEAR(durations[0], 3.0, 1e-9);  // the next picture at 3.2, after 3.1
  EXPECT_NEAR(durations[1], 4.0 + PICTURE_SPACING_MARGIN, 1e-9);  // the sound waits
  EXPECT_TRUE(join_durations({first}).empty());
}

}  // namespace
}  // namespace desilence
