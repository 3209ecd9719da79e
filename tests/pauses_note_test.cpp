#include "app/pauses_note.h"

#include <gtest/gtest.h>

namespace desilence {
namespace {

TEST(PausesNote, NothingWhenEveryPauseWent) {
  EXPECT_EQ(pauses_note({12.0, 5, 0}, 9.5, 1.0, "talk.mp4"), "");
  EXPECT_EQ(pauses_note({}, 0.0, 1.0, "talk.mp4"), "");
}

// How much went, why the rest stays, and the command that makes a copy
// desilence shortens fully, with the recording's name as one word.
TEST(PausesNote, SaysHowMuchWentWhyAndWhatToDo) {
  EXPECT_EQ(pauses_note({890.0, 120, 97}, 81.04, 10.0, "my talk.mp4"),
            "note: 81.0 s of the 890.0 s of pauses went (9 %); 97 of the 120 pauses stay, whole "
            "or in part, since a cut without re-encoding starts only at a keyframe no later "
            "picture depends on the pictures before, and my talk.mp4 has a keyframe only about "
            "every 10.0 s. To shorten it fully, make a copy whose picture "
            "has a keyframe every second (the sound copied as it is) and run desilence on that: "
            "mkdir -p keyframes && ffmpeg -n -i 'my talk.mp4' -map 0:V -map 0:a -c:a copy -c:v "
            "libx264 -crf 18 -force_key_frames 'expr:gte(t,n_forced)' 'keyframes/my talk.mp4' "
            "&& cd keyframes && desilence");
  // Keyframes close together that are no clean cut points (open GOP).
  EXPECT_NE(pauses_note({4.0, 2, 2}, 0.0, 0.48, "talk.mp4")
                .find("talk.mp4's keyframes (one about every 0.5 s) are not such cut points."),
            std::string::npos);
  // What the output measures may stray past the pauses by a rounding.
  EXPECT_TRUE(pauses_note({8.5, 4, 4}, -0.01, 10.0, "talk.mp4")
                  .starts_with("note: 0.0 s of the 8.5 s of pauses went (0 %)"));
}

}  // namespace
}  // namespace desilence
