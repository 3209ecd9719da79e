#include "assembly/join_check.h"

#include <gtest/gtest.h>

#include "tests/support.h"

namespace desilence {
namespace {

Mp4Track track(TrackKind kind, double seconds, std::uint64_t samples,
               const std::string& codec = "") {
  return {.kind = kind, .seconds = seconds, .samples = samples, .codec = codec};
}

CutPart part(const std::string& file, double length, std::vector<Mp4Track> tracks) {
  return {file, length, {0.0, length}, std::move(tracks), {}};
}

// Two parts of 3 s and 2 s, a picture and a sound track each.
const std::vector<CutPart> PARTS = {
    part("part_0.mp4", 3.0,
         {track(TrackKind::picture, 3.0, 75), track(TrackKind::sound, 3.0, 141)}),
    part("part_1.mp4", 2.0,
         {track(TrackKind::picture, 2.0, 50), track(TrackKind::sound, 2.0, 94)})};

// The same with FLAC sound, which the join encodes again.
const std::vector<CutPart> FLAC_PARTS = {
    part("part_0.mp4", 3.0,
         {track(TrackKind::picture, 3.0, 75), track(TrackKind::sound, 3.0, 31, "fLaC")}),
    part("part_1.mp4", 2.0,
         {track(TrackKind::picture, 2.0, 50), track(TrackKind::sound, 2.0, 21, "fLaC")})};

Mp4Reading joined(double length, std::vector<Mp4Track> tracks, std::string why = "") {
  return {{length, true, std::move(tracks)}, std::move(why)};
}

// Each rule of the check, and what the message says.
TEST(RequireCompleteJoin, EachRuleOfTheCheck) {
  const struct {
    const char* scenario;
    Mp4Reading index;
    std::vector<CutPart> parts;
    std::string says;  // empty: the join passes
  } cases[] = {
      {"whole",
       joined(5.0, {track(TrackKind::picture, 5.0, 125), track(TrackKind::sound, 5.0, 235)}), PARTS,
       ""},
      {"the last sample dropped",
       joined(5.0, {track(TrackKind::picture, 5.0, 124), track(TrackKind::sound, 5.0, 234)}), PARTS,
       ""},
      {"an index cut off", joined(0.0, {}, "cut off inside a box"), PARTS,
       "the joined result is incomplete; ffmpeg left some of the parts out"},
      {"longer than its parts",
       joined(5.2, {track(TrackKind::picture, 5.2, 130), track(TrackKind::sound, 5.2, 244)}), PARTS,
       "the joined result lasts 5.200 s, more than the 5.000 s of its parts"},
      {"a track lost", joined(5.0, {track(TrackKind::picture, 5.0, 125)}), PARTS,
       "holds 1 picture track and 0 sound tracks, not the 1 picture track and 1 sound track of "
       "its parts"},
      {"a part passed over",
       joined(3.0, {track(TrackKind::picture, 3.0, 75), track(TrackKind::sound, 3.0, 141)}), PARTS,
       "the joined result's picture track 1 holds 75 pictures, not the 125 of its parts"},
      {"FLAC encoded again, in packets of its own length",
       joined(5.0,
              {track(TrackKind::picture, 5.0, 125), track(TrackKind::sound, 4.99, 52, "fLaC")}),
       FLAC_PARTS, ""},
      {"FLAC encoded again, short",
       joined(4.5, {track(TrackKind::picture, 4.5, 125), track(TrackKind::sound, 4.5, 47, "fLaC")}),
       FLAC_PARTS, "the joined result's sound track 2 lasts 4.500 s, not the 5.000 s of its parts"},
  };
  const testing::InFreshFolder folder;  // no recording here: the blame falls on the join
  for (const auto& c : cases) {
    const auto check = [&] {
      require_complete_join({".talk_r.mp4", ""}, c.index, c.parts, "talk.mp4", "talk_r.mp4");
    };
    const std::string message = testing::failure_message(check);
    if (c.says.empty()) {
      EXPECT_EQ(message, "(no failure)") << c.scenario;
    } else {
      EXPECT_NE(message.find(c.says), std::string::npos) << c.scenario << ": " << message;
      EXPECT_NE(message.find("; no talk_r.mp4 was written"), std::string::npos) << c.scenario;
    }
  }
}

// A join whose index could not be written for want of room, though ffmpeg
// ended well (FFmpeg 5.1 does): the message says the disk is full.
TEST(RequireCompleteJoin, ADiskFullJoinSaysWhatToDo) {
  const testing::InFreshFolder folder;
  const std::string message = testing::failure_message([&] {
    require_complete_join(
        {".talk_r.mp4", "Error closing file .talk_r.mp4: No space left on device"},
        joined(0.0, {}, "cut off inside a box"), PARTS, "talk.mp4", "talk_r.mp4");
  });
  EXPECT_EQ(message,
            "the joined result is incomplete (ffmpeg: Error closing file .talk_r.mp4: No space "
            "left on device); the disk is full: make room (the parts and the result take up to "
            "twice the recording's size) and run desilence again; no talk_r.mp4 was written");
}

// A join that read data it could not make sense of and fell short blames
// the recording, in the piece where the joined result stops: here the
// second (5-7 s of the recording, placed at 3 s), 1 s into it.
TEST(RequireCompleteJoin, UnreadableDataNamesTheRecordingAndWhere) {
  std::vector<CutPart> parts = PARTS;
  parts[0].times.sound = Span{0.0, 3.0};
  parts[1].times.sound = Span{0.0, 2.0};
  parts[1].segment = {5.0, 7.0};
  const testing::InFreshFolder folder;
  const std::string message = testing::failure_message([&] {
    require_complete_join(
        {".talk_r.mp4", "", "Invalid NAL unit size (0 > 1124)."},
        joined(4.0, {track(TrackKind::picture, 4.0, 100), track(TrackKind::sound, 4.0, 188)}),
        parts, "talk.mp4", "talk_r.mp4");
  });
  EXPECT_EQ(message,
            "talk.mp4 is damaged: from 5.000 s to 7.000 s it holds data that cannot be read, from "
            "about 6.000 s on (ffmpeg: Invalid NAL unit size (0 > 1124).); a stretch of zeros, as "
            "a bad copy or a failing card leaves, reads so. Check that it plays through (ffmpeg -v "
            "error -i 'talk.mp4' -f null -), and copy or record it again; no talk_r.mp4 was "
            "written");
}

}  // namespace
}  // namespace desilence
