#include "assembly/join_timeline.h"

#include <gtest/gtest.h>

namespace desilence {
namespace {

// A part cut from a 30 fps recording with B-frames, as its index places
// its tracks: the sound starts first; the picture's last shown frame runs
// past the sound's end.
TEST(PartTimesOf, CountedFromTheEarliestTrack) {
  const PartTimes times = part_times_of({{TrackKind::picture, 3.1, 93, 0.066992, 3.200325},
                                         {TrackKind::sound, 3.0, 142, 0.046, 3.075333},
                                         {TrackKind::sound, 3.0, 142, 0.040, 3.07}});
  ASSERT_TRUE(times.picture && times.sound);
  EXPECT_NEAR(times.sound->start, 0.006, 1e-9);  // the first sound track, from the second's start
  EXPECT_NEAR(times.sound->end, 3.035333, 1e-9);
  EXPECT_NEAR(times.picture->start, 0.026992, 1e-9);
  EXPECT_NEAR(times.picture->end, 3.160325, 1e-9);
  EXPECT_NEAR(picture_overrun(times), 3.160325 - 3.035333, 1e-9);
  // Sound only; and tracks with no sample table.
  EXPECT_FALSE(part_times_of({{TrackKind::sound, 2.0, 94, 0.0, 2.0}}).picture);
  EXPECT_EQ(part_times_of({{TrackKind::picture, 2.0, 0}}), PartTimes{});
}

// The next part starts where this one's sound ends, unless its first
// picture would come before this one's last has been shown.
TEST(JoinDurations, SoundRunsOnUnlessAPictureWouldComeTooSoon) {
  const PartTimes first{Span{0.02, 3.1}, Span{0.0, 3.0}};
  const PartTimes sound_leads{Span{0.2, 4.0}, Span{0.0, 4.0}};
  const PartTimes picture_first{Span{0.0, 4.0}, Span{0.05, 4.0}};
  const auto durations = join_durations({first, sound_leads, picture_first});
  ASSERT_EQ(durations.size(), 2u);
  EXPECT_NEAR(durations[0], 3.0, 1e-9);  // the next picture at 3.2, after 3.1
  EXPECT_NEAR(durations[1], 4.0 + PICTURE_SPACING_MARGIN, 1e-9);  // the sound waits
  EXPECT_TRUE(join_durations({first}).empty());
}

// A second camera is held to the same rules: its last picture (to 3.3)
// runs past the first camera's, and the next part's starts at 0.25.
TEST(JoinDurations, EveryPictureTrackCounts) {
  const PartTimes two_cameras{Span{0.02, 3.1}, Span{0.0, 3.0}, {Span{0.0, 3.3}}};
  const PartTimes next{Span{0.2, 4.0}, Span{0.0, 4.0}, {Span{0.25, 4.0}}};
  EXPECT_NEAR(join_durations({two_cameras, next}).front(), 3.05 + PICTURE_SPACING_MARGIN, 1e-9);
  EXPECT_NEAR(picture_overrun(two_cameras), 0.3, 1e-9);
  EXPECT_NEAR(picture_lead(next), 0.2, 1e-9);
  EXPECT_NEAR(picture_lead(PartTimes{Span{0.2, 4.0}, Span{0.0, 4.0}, {Span{0.1, 4.0}}}), 0.1, 1e-9);
  const PartTimes times = part_times_of({{TrackKind::picture, 3.0, 90, 0.0, 3.0},
                                         {TrackKind::picture, 3.0, 90, 0.1, 3.2},
                                         {TrackKind::sound, 3.0, 141, 0.0, 3.0}});
  EXPECT_EQ(times.other_pictures, (std::vector<Span>{{0.1, 3.2}}));
}

}  // namespace
}  // namespace desilence
