#include "analysis/segment_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "tests/support.h"

namespace desilence {
namespace {

using Segments = std::vector<Segment>;

// Without video every instant is a cut point.
TEST(PlanSegments, WithoutVideo) {
  const struct {
    const char* scenario;
    Silences silences;
    double duration;
    Segments plan;
  } cases[] = {
      {"no silence", {}, 30.0, {{0.0, 30.0}}},
      {"two silences", {{3.5, 5.25}, {20.0, 22.0}}, 30.0, {{0.0, 3.5}, {5.25, 20.0}, {22.0, 30.0}}},
      {"silence at the start", {{0.0, 2.0}}, 30.0, {{2.0, 30.0}}},
      {"silence a hair before the start", {{-0.01, 2.0}}, 30.0, {{2.0, 30.0}}},
      {"silence ending at the duration", {{25.0, 30.0}}, 30.0, {{0.0, 25.0}}},
      {"all silent", {{0.0, 30.0}}, 30.0, {}},
      {"zero duration", {}, 0.0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_segments(c.silences, c.duration), c.plan) << c.scenario;
    EXPECT_EQ(plan_segments(c.silences, c.duration, VideoKeyframes{false, {}}), c.plan)
        << c.scenario;
  }
}

// A decoder spreads a packet's sound over its length, so sound returning
// shows up to a packet before it does (pre-echo: 1.4 ms early on 22.05 kHz
// AAC): a keyframe shown within that slack after the printed end is still
// the one the pause is cut at; past it, the pause is cut at the keyframe
// before (0.73 s earlier here, keeping that much of the pause).
TEST(PlanSegments, AKeyframeShownWithinTheSlackAfterThePrintedEndIsCutAt) {
  constexpr double L = KEYFRAME_CUT_LEAD;
  const VideoKeyframes video{true, {{0.0, 0.0}, {10.9, 10.9}, {11.6314, 11.6314}}};
  const double slack = end_slack_for(1024.0 / 22050.0);
  EXPECT_EQ(plan_segments({{10.0, 11.63}}, 20.0, video, 0.15, slack),
            (Segments{{-L, 10.0}, {11.48, 20.0}}));
  EXPECT_EQ(plan_segments({{10.0, 11.63}}, 20.0, video, 0.15),
            (Segments{{-L, 10.0}, {10.9 - L, 20.0}}));
  EXPECT_EQ(end_slack_for(0.0), KEYFRAME_CUT_LEAD);  // no sound packet known
  EXPECT_EQ(end_slack_for(1.0), LONGEST_SOUND_PACKET);
}

// A pause stays when the plan keeps all of it, or more of it than a cut at
// keyframes once a second would keep.
TEST(PausesKept, CountsThePausesThatStay) {
  const Silences pauses = {{-0.5, 1.2}, {3.0, 4.5}, {10.0, 15.0}, {19.0, 21.0}};
  const double allowance = kept_pause_allowance(0.15, 0.02);
  EXPECT_DOUBLE_EQ(allowance, 1.27);
  const struct {
    const char* scenario;
    Segments plan;
    std::size_t stayed;
  } cases[] = {
      {"every pause cut", {{1.0, 3.0}, {4.3, 10.0}, {14.0, 19.0}}, 0},
      {"one kept whole", {{1.0, 3.0}, {3.0, 10.0}, {14.0, 19.0}}, 1},
      {"one kept for 3 s of 5", {{1.0, 3.0}, {4.3, 10.0}, {12.0, 19.0}}, 1},
      {"nothing cut", {{0.0, 20.0}}, 4},
  };
  for (const auto& c : cases) {
    const PausesKept kept = pauses_kept(pauses, c.plan, 20.0, allowance);
    EXPECT_DOUBLE_EQ(kept.pauses, 1.2 + 1.5 + 5.0 + 1.0) << c.scenario;
    EXPECT_EQ(kept.count, 4U) << c.scenario;
    EXPECT_EQ(kept.stayed, c.stayed) << c.scenario;
  }
}

// A stream copy keeps the sound packets that start at or after a cut: each
// piece resumes the lead before its silence ends, so the packet that holds
// the first sound is kept; without video the first from before 0 (the
// encoder's priming), with video from the keyframe shown by the lead.
TEST(PlanSegments, ResumeALeadBeforeTheSoundComesBack) {
  const Silences silences = {{3.5, 5.25}, {20.0, 22.0}};
  EXPECT_EQ(plan_segments(silences, 30.0, VideoKeyframes{}, 0.15),
            (Segments{{-0.15, 3.5}, {5.1, 20.0}, {21.85, 30.0}}));
  // A silence shorter than the lead keeps nothing out.
  EXPECT_EQ(plan_segments({{3.5, 3.6}}, 30.0, VideoKeyframes{}, 0.15), (Segments{{-0.15, 30.0}}));
  // With video the sound resumes from the lead too, and the picture at the
  // keyframe shown last by the silence's end (5.2 s, 22.0005 s: printed
  // times are rounded), or from the keyframe's decode time when that comes
  // first (5.0 s, when the one at 5.2 s follows an unclean key packet).
  constexpr double L = KEYFRAME_CUT_LEAD;
  const VideoKeyframes video{true, {{0, 0}, {5.0, 5.0}, {5.2, 5.2}, {5.3, 5.3}, {22.0005, 22.0}}};
  EXPECT_EQ(plan_segments(silences, 30.0, video, 0.15),
            (Segments{{-L, 3.5}, {5.1, 20.0}, {21.85, 30.0}}));
  VideoKeyframes after_unclean = video;
  after_unclean.unclean_keys = {5.15, 21.8};
  EXPECT_EQ(plan_segments(silences, 30.0, after_unclean, 0.15),
            (Segments{{-L, 3.5}, {5.0 - L, 20.0}, {21.85, 30.0}}));
  after_unclean.unclean_keys = {5.15, 21.9};
  EXPECT_EQ(plan_segments(silences, 30.0, after_unclean, 0.15),
            (Segments{{-L, 3.5}, {5.0 - L, 30.0}}));
}

// A copy begins every picture track at its first key packet decoded from
// the cut on: each cut must suit every track. A screen with a keyframe a
// second and a camera with one every 3 s (decoded 0.07 s before shown).
TEST(PlanSegments, EveryPictureTrackBeginsAtAKeyframe) {
  constexpr double L = KEYFRAME_CUT_LEAD;
  VideoKeyframes screen{true, {}};
  for (int second = 0; second < 16; ++second)
    screen.keyframes.push_back({1.0 * second, 1.0 * second});
  const VideoKeyframes camera{true, {{0, -0.07}, {3, 2.93}, {6, 5.93}, {9, 8.93}, {12, 11.93}}};
  // The pause at 4.8-7.8 s is cut where the camera's keyframe at 6 s is
  // decoded; the screen begins there at its keyframe at 6 s too. The one
  // at 12.8-15.8 s has no camera keyframe inside: it stays.
  const Silences silences = {{4.8, 7.8}, {12.8, 15.8}};
  EXPECT_EQ(plan_segments(silences, 16.0, std::vector<VideoKeyframes>{screen, camera}, 0.15),
            (Segments{{-0.07 - L, 4.8}, {5.93 - L, 16.0}}));
  // The screen alone resumes at its last keyframe inside; with the camera's
  // key packet at 6 s unclean (open GOP), no cut suits both.
  EXPECT_EQ(plan_segments(silences, 16.0, std::vector<VideoKeyframes>{screen}, 0.15),
            (Segments{{-L, 4.8}, {7 - L, 12.8}, {15 - L, 16.0}}));
  const VideoKeyframes broken_camera{true, {{0, -0.07}, {3, 2.93}, {9, 8.93}, {12, 11.93}}, {5.93}};
  EXPECT_EQ(plan_segments(silences, 16.0, std::vector<VideoKeyframes>{screen, broken_camera}, 0.15),
            (Segments{{-0.07 - L, 16.0}}));
}

TEST(ResumeLead, TheDecodingReachAtLeastAPacketAtMostHalfASilence) {
  EXPECT_EQ(resume_lead_for(0.0), LONGEST_SOUND_PACKET);
  EXPECT_EQ(resume_lead_for(0.256), 0.256);
  EXPECT_EQ(resume_lead_for(2.0), SILENCE_DURATION / 2);
}

// With video, cuts resume at the keyframe displayed last inside a silence,
// from its decode time less a millisecond.
TEST(PlanSegments, WithKeyframes) {
  constexpr double L = KEYFRAME_CUT_LEAD;
  // Keyframes every 2 s; the B-frame kind are decoded 0.08 s before they show.
  const std::vector<Keyframe> every_2s = {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}, {10, 10}};
  const std::vector<Keyframe> b_frames = {{0.0, -0.08}, {2.0, 1.92}, {4.0, 3.92}, {6.0, 5.92}};
  std::vector<Keyframe> every_frame;
  for (int i = 0; i <= 750; ++i) every_frame.push_back({i / 25.0, i / 25.0});  // 25 fps

  const struct {
    const char* scenario;
    std::vector<Keyframe> keyframes;
    Silences silences;
    double duration;
    Segments plan;
  } cases[] = {
      {"no keyframe inside: the silence stays", every_2s, {{4.5, 5.8}}, 12.0, {{-L, 12.0}}},
      {"keyframe exactly at the end is inside",
       every_2s,
       {{4.5, 6.0}},
       12.0,
       {{-L, 4.5}, {6 - L, 12.0}}},
      {"keyframe exactly at the start is not inside", every_2s, {{4.0, 5.5}}, 12.0, {{-L, 12.0}}},
      {"the latest of several wins", every_2s, {{1.0, 7.0}}, 12.0, {{-L, 1.0}, {6 - L, 12.0}}},
      {"unordered report",
       {{4, 4}, {0, 0}, {6, 6}, {2, 2}},
       {{1.0, 7.0}},
       12.0,
       {{-L, 1.0}, {6 - L, 12.0}}},
      {"b-frames: cut from the decode time",
       b_frames,
       {{1.0, 4.5}},
       8.0,
       {{-0.08 - L, 1.0}, {3.92 - L, 8.0}}},
      {"keyframe decoded before the silence starts: the silence stays (5 fps, B-frames)",
       {{0.0, -0.4}, {3.0, 2.6}, {6.0, 5.6}},
       {{2.8, 3.5}},
       8.0,
       {{-0.4 - L, 8.0}}},
      {"the latest keyframe decoded too early, an earlier one not",
       {{0.0, 0.0}, {2.0, 2.0}, {2.4, 2.4}, {4.0, 0.5}},
       {{1.0, 4.5}},
       8.0,
       {{-L, 1.0}, {2.4 - L, 8.0}}},
      {"silence at the start leaves no decode-lead piece",
       b_frames,
       {{0.0, 2.5}},
       8.0,
       {{1.92 - L, 8.0}}},
      {"silence reaching the end is dropped whole", every_2s, {{9.0, 12.0}}, 12.0, {{-L, 9.0}}},
      {"silence past the end", every_2s, {{9.0, 12.5}}, 12.0, {{-L, 9.0}}},
      // A piece ends just before the next picture starts (3.52 s).
      {"every frame a keyframe",
       every_frame,
       {{3.5, 5.25}, {20.0, 22.0}},
       30.0,
       {{-L, 3.52 - PICTURE_END_MARGIN}, {5.24 - L, 20.0}, {22.0 - L, 30.0}}},
      {"video without keyframes: nothing inside can be cut",
       {},
       {{1.0, 3.0}, {9.0, 12.0}},
       12.0,
       {{0.0, 9.0}}},
      {"all silent", every_2s, {{0.0, 12.0}}, 12.0, {}},
      {"sound before the picture: the first piece starts at 0",
       {{2, 2}, {4, 4}, {6, 6}},
       {{5.0, 6.5}},
       8.0,
       {{0.0, 5.0}, {6 - L, 8.0}}},
      {"sound before the picture, silence before the first keyframe",
       {{2, 2}, {4, 4}},
       {{0.5, 2.5}},
       8.0,
       {{0.0, 0.5}, {2 - L, 8.0}}},
  };
  for (const auto& c : cases) {
    const Segments plan = plan_segments(c.silences, c.duration, {true, c.keyframes});
    EXPECT_TRUE(testing::times_near(plan, c.plan, &Segment::start, &Segment::end)) << c.scenario;
  }
}

// Every part must carry every track: a piece that holds nothing of one joins
// its neighbour, and the silence between them stays.
// An ffprobe keyframe report of a picture track with pictures `frame`
// seconds apart starting at `start`: key packets at random, some with
// leading pictures (open GOP), some that decode to a P picture (intra
// refresh), B-frames shown a frame late.
std::string random_report(std::mt19937& random, double start, double frame, int pictures) {
  std::string report;
  std::bernoulli_distribution key(0.2), leading(0.2), intra(0.85);
  const auto time = [&](int picture) { return std::to_string(start + picture * frame); };
  for (int picture = 0; picture < pictures; ++picture) {
    if (picture > 0 && !key(random)) {
      report += "packet," + time(picture + 1) + "," + time(picture) + ",__\n";
      continue;
    }
    report += "packet," + time(picture + 1) + "," + time(picture) + ",K_\n";
    if (intra(random)) report += "frame," + time(picture + 1) + ",I\n";
    if (picture + 1 < pictures && leading(random)) {
      ++picture;  // shown before the key picture
      report += "packet," + time(picture - 1) + "," + time(picture) + ",__\n";
    }
  }
  return report;
}

// The key packets kept around the silences (keyframe_windows) give the same
// plan, and the same unclean key packets where a cut may start, as all of
// them: with one picture track and with two whose keyframes lie apart, and
// with picture tracks that begin late.
TEST(KeyframeWindows, KeepsEveryKeyPacketThePlanAndTheCutsLookAt) {
  std::mt19937 random(7);
  for (int round = 0; round < 100; ++round) {
    const double start = std::uniform_real_distribution<>(-0.5, 3.0)(random);
    const double frame = round % 3 == 0 ? 0.2 : 1.0 / 30;
    const double duration = 60.0;
    Silences silences;
    for (double at = std::uniform_real_distribution<>(0.0, 3.0)(random); at < duration;) {
      const double length = std::uniform_real_distribution<>(1.0, 3.0)(random);
      silences.push_back({at, std::min(at + length, duration)});
      at += length + std::uniform_real_distribution<>(0.05, 6.0)(random);
    }
    const auto tracks = round % 2 == 0 ? 1 : 2;
    std::vector<VideoKeyframes> all;
    std::vector<VideoKeyframes> near;
    for (int track = 0; track < tracks; ++track) {
      // Some picture tracks begin late, where the sound has begun already.
      const double late = round % 5 == 1 ? 5.0 + track : 0.0;
      const auto report = random_report(random, start + late, frame,
                                        static_cast<int>((duration - late) / frame) + 2);
      all.push_back(read_keyframes(report, "a.mp4", start));
      near.push_back(read_keyframes(report, "a.mp4", start, keyframe_windows(silences)));
    }
    ASSERT_LT(near.front().keyframes.size() + near.front().unclean_keys.size(),
              all.front().keyframes.size() + all.front().unclean_keys.size())
        << "round " << round << ": nothing was left out";
    const auto plan = plan_segments(silences, duration, all, 0.15);
    ASSERT_EQ(plan_segments(silences, duration, near, 0.15), plan) << "round " << round;
    // A cut never starts before an unclean key packet decoded after the
    // piece before it ends.
    const auto all_unclean = unclean_keys_of(all);
    const auto near_unclean = unclean_keys_of(near);
    for (std::size_t i = 1; i < plan.size(); ++i) {
      const auto between = [&](const std::vector<double>& keys) {
        return std::vector<double>(std::lower_bound(keys.begin(), keys.end(), plan[i - 1].end),
                                   std::lower_bound(keys.begin(), keys.end(), plan[i].start));
      };
      ASSERT_EQ(between(near_unclean), between(all_unclean))
          << "round " << round << ", piece " << i;
    }
  }
}

// The key packets at the edges of the reach: the only clean keyframe in a
// pause, decoded just after it starts or just after it ends (as rounded
// times put it), and one shown just after a pause starts, where the piece
// before ends. Each changes the plan, and each is kept.
TEST(KeyframeWindows, KeepsTheKeyPacketsAtItsEdges) {
  const Silences silences = {{2.0, 3.5}, {6.0, 8.0}};
  const struct {
    const char* scenario;
    const char* key;  // the key packet that matters, between others far away
  } cases[] = {
      {"decoded just after the pause starts", "packet,2.005,2.0015,K_\nframe,2.005,I\n"},
      {"decoded just after the pause ends", "packet,3.5008,3.5008,K_\nframe,3.5008,I\n"},
      {"shown just after the pause starts", "packet,6.05,5.6,K_\nframe,6.05,I\n"},
  };
  const std::string far =
      "packet,0.0,0.0,K_\nframe,0.0,I\npacket,7.5,7.5,K_\nframe,7.5,I\n"
      "packet,10.0,10.0,K_\nframe,10.0,I\n";
  for (const auto& c : cases) {
    const std::string report =
        "packet,0.0,0.0,K_\nframe,0.0,I\n" + std::string(c.key) +
        "packet,7.5,7.5,K_\nframe,7.5,I\npacket,10.0,10.0,K_\nframe,10.0,I\n";
    const auto plan = [&](const std::string& text,
                          const std::optional<std::vector<Span>>& windows) {
      return plan_segments(silences, 12.0, read_keyframes(text, "a.mp4", 0.0, windows), 0.15);
    };
    ASSERT_NE(plan(report, std::nullopt), plan(far, std::nullopt)) << c.scenario;
    EXPECT_EQ(plan(report, keyframe_windows(silences)), plan(report, std::nullopt)) << c.scenario;
  }
}

TEST(KeepEveryTrack, JoinsPiecesThatMissATrack) {
  const struct {
    const char* scenario;
    std::vector<Span> tracks;
    Segments plan, kept;
  } cases[] = {
      {"no track times", {}, {{0, 1.5}, {4, 8}}, {{0, 1.5}, {4, 8}}},
      {"picture starting after the first piece",
       {{2, 12}, {0, 12}},
       {{0, 1.5}, {4, 8}, {10.5, 12}},
       {{0, 8}, {10.5, 12}}},
      {"sound ending before the last piece",
       {{0, 12}, {0, 9}},
       {{0, 5}, {6, 8.5}, {10, 12}},
       {{0, 5}, {6, 12}}},
      {"a piece ending where a track starts holds none of it",
       {{2, 12}},
       {{0, 2}, {4, 12}},
       {{0, 12}}},
      {"no piece holds the track", {{5, 6}}, {{0, 1}, {2, 3}}, {{0, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_every_track(c.plan, c.tracks), c.kept) << c.scenario;
}

}  // namespace
}  // namespace desilence
