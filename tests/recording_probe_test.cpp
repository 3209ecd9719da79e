#include "analysis/recording_probe.h"

#include <gtest/gtest.h>

#include "common/failure.h"
#include "tests/support.h"

namespace desilence {
namespace {

RecordingFacts read_facts(std::string_view report, const std::string& input) {
  return facts_of(read_streams_report(report), input);
}

TEST(FactsOf, ReadsTheFormatDuration) {
  const struct {
    const char* report;
    double duration;
  } cases[] = {
      {R"({"format": {"duration": "30.5"}})", 30.5},
      {R"({"format": {"duration": 30}})", 30.0},
      {R"({"format": {"duration": 12.25}})", 12.25},
      {R"({"format": {"duration": "  +1.5e1\n"}})", 15.0},
      {R"({"format": {"duration": " 2.5 "}})", 2.5},
      {R"({"format": {"filename": "caf)"
       "\xe9"
       R"(.mp4", "duration": "14.000000"}})",
       14.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_facts(c.report, "a.mp4").duration, c.duration) << c.report;
  }
}

// Times as ffmpeg counts them when it scans and cuts: from the first track's
// start, to the last track's end.
TEST(FactsOf, TracksSetTheStartAndTheEnd) {
  // Made with -output_ts_offset 2: the format's duration counts from 0.
  const RecordingFacts offset = read_facts(R"({
    "streams": [
      {"index": 0, "codec_type": "video", "start_time": "2.000000", "duration": "24.000000",
       "disposition": {"attached_pic": 0}},
      {"index": 1, "codec_type": "audio", "start_time": "1.978000", "duration": "24.021333"},
      {"index": 2, "codec_type": "subtitle", "start_time": "0.000000", "duration": "40.000000"},
      {"index": 3, "codec_type": "video", "start_time": "0.000000", "duration": "0.040000",
       "disposition": {"attached_pic": 1}}],
    "format": {"start_time": "1.978000", "duration": "26.000000"}})",
                                           "a.mp4");
  EXPECT_DOUBLE_EQ(offset.start_time, 1.978);
  EXPECT_NEAR(offset.duration, 24.022, 1e-9);
  ASSERT_EQ(offset.tracks.size(), 2u);  // neither subtitles nor a cover picture
  EXPECT_NEAR(offset.tracks[0].start, 0.022, 1e-9);
  EXPECT_NEAR(offset.tracks[1].end, 24.021333, 1e-9);

  // A track without times is left out; with none, the format's duration holds.
  const RecordingFacts plain = read_facts(
      R"({"streams": [{"index": 0, "codec_type": "audio", "duration": "N/A"}],
          "format": {"duration": "8.5"}})",
      "a.mp4");
  EXPECT_EQ(plain.start_time, 0.0);
  EXPECT_EQ(plain.duration, 8.5);
  EXPECT_TRUE(plain.tracks.empty());
}

TEST(FactsOf, ReportWithoutANumericDurationEndsTheRun) {
  for (const char* report : {
           "",
           "not json",
           R"({"format": {"duration": "30.5"}} trailing)",
           R"([{"format": {"duration": "30.5"}}])",
           R"({})",
           R"({"format": "30.5"})",
           R"({"format": {"size": "100"}})",
           R"({"format": {"duration": "N/A"}})",
           R"({"format": {"duration": ""}})",
           R"({"format": {"duration": "+-3"}})",
           R"({"format": {"duration": "inf"}})",
           R"({"format": {"duration": null}})",
           R"({"format": {"duration": [30]}})",
       }) {
    EXPECT_THROW(read_facts(report, "a.mp4"), Failure) << report;
  }
}

TEST(FactsOf, MessageNamesTheInput) {
  EXPECT_EQ(testing::failure_message([] { read_facts(R"({"format": {}})", "talk.mp4"); }),
            "ffprobe reported no duration for talk.mp4; check that it is a complete, playable "
            "video file");
}

// The sound tracks, by stream index, decide how the silence is scanned and
// which kind of track comes first in the output.
TEST(FactsOf, SoundTracksByIndex) {
  const auto tracks = [](const std::string& streams) {
    return read_facts(R"({"format": {"duration": "8.0"}, "streams": [)" + streams + "]}", "a.mp4")
        .audio_tracks;
  };
  EXPECT_EQ(tracks(R"({"index": 0, "codec_type": "video"}, {"index": 1, "codec_type": "audio"},
                     {"index": 2, "codec_type": "subtitle"}, {"index": 3, "codec_type": "audio"})"),
            (std::vector<int>{1, 3}));
  EXPECT_EQ(tracks(R"({"index": 0, "codec_type": "audio"}, {"index": 1, "codec_type": "video"})"),
            std::vector<int>{0});
  // A channel count that is no whole number is read as unknown, not taken
  // for a fault of desilence's.
  EXPECT_EQ(tracks(R"({"index": 0, "codec_type": "audio", "channels": "2"})"), std::vector<int>{0});
  // Picture alone: no pause to find, and nothing is written.
  EXPECT_EQ(testing::failure_message([&] { tracks(R"({"index": 0, "codec_type": "video"})"); }),
            "a.mp4 has no sound track, so there are no pauses to find in it; nothing was written. "
            "Run desilence on the recording with its sound");
  for (const char* unreadable :
       {R"({"codec_type": "audio"})", R"({"index": -1, "codec_type": "audio"})",
        R"({"index": "1", "codec_type": "audio"})"}) {
    EXPECT_EQ(testing::failure_message([&] { tracks(unreadable); }),
              "ffprobe wrote an unreadable list of the audio tracks of a.mp4; check the installed "
              "FFmpeg (ffprobe -version)")
        << unreadable;
  }
}

// FFmpeg before 4.3 is refused by the version its report carries; every
// version from 4.3 on, and a build from FFmpeg's own sources, runs. FFmpeg 4
// cannot copy ALAC into MP4, so ALAC under 4.x is refused before any work.
TEST(FactsOf, RefusesFfmpegBeforeFourThreeAndAlacUnderFour) {
  const auto run_with = [](const std::string& version, const std::string& sound = "aac") {
    return testing::failure_message([&] {
      read_facts(R"({"program_version": {"version": ")" + version +
                     R"("}, "format": {"duration": "8.0"}, "streams": [{"index": 0, )"
                     R"("codec_type": "audio", "codec_name": ")" +
                     sound + R"("}]})",
                 "talk.mp4");
    });
  };
  for (const char* old : {"4.2.7-0ubuntu0.1", "n4.1", "3.4.11"}) {
    EXPECT_EQ(run_with(old), "desilence needs FFmpeg 4.3 or later; this is " + std::string(old) +
                                 " (ffprobe -version); install a newer FFmpeg, or put the folder "
                                 "of a newer one's programs first on PATH");
  }
  for (const char* supported :
       {"4.3.7-0+deb11u1", "4.4.2-0ubuntu0.22.04.1", "n4.4", "5.1.9-0+deb12u1", "7.1.5-0+deb13u1",
        "9.0.2-4", "n6.1", "10.0", "N-112233-gabcdef", ""}) {
    EXPECT_EQ(run_with(supported), "(no failure)") << supported;
  }
  for (const char* four : {"4.3.7-0+deb11u1", "4.4.2-0ubuntu0.22.04.1"}) {
    EXPECT_EQ(run_with(four, "alac"),
              "talk.mp4 holds ALAC sound, which FFmpeg 4." + std::string(four).substr(2, 1) +
                  " cannot copy into MP4; nothing was written. Run desilence with FFmpeg 5.0 or "
                  "later (put the folder of its programs first on PATH), or make a copy whose "
                  "sound MP4 holds, and run desilence on it: mkdir -p edited && ffmpeg -n -i "
                  "'talk.mp4' -map 0 -c copy -c:a aac 'edited/talk.mp4'");
  }
  EXPECT_EQ(run_with("5.1.9-0+deb12u1", "alac"), "(no failure)");
}

// A recording desilence cannot shorten is refused by the probe, before the
// scan reads it: one of 0 s; subtitles, data or a cover picture alone (said
// as such before the scan fails with "Output file #0 does not contain any
// stream"); PCM sound, which MP4 cannot hold for players whatever FFmpeg
// would write.
TEST(FactsOf, RefusesWhatCannotBeShortened) {
  const std::string picture = R"({"index": 0, "codec_type": "video", "codec_name": "h264"})";
  const std::string nothing_to_shorten =
      " holds no picture or sound track, so there is nothing to shorten (only subtitles, data or "
      "a cover picture); run desilence on the recording itself";
  const struct {
    std::string duration;
    std::string streams;
    std::string input;
    std::string message;
  } cases[] = {
      {"0.000000", picture + R"(, {"index": 1, "codec_type": "audio", "codec_name": "aac"})",
       "talk.mp4",
       "talk.mp4 holds nothing to play (it lasts 0 s); check that it is the finished recording"},
      {"8.0", "", "subs.mp4", "subs.mp4" + nothing_to_shorten},
      {"8.0", R"({"index": 0, "codec_type": "subtitle", "codec_name": "mov_text"})", "subs.mp4",
       "subs.mp4" + nothing_to_shorten},
      {"8.0", R"({"index": 0, "codec_type": "video", "disposition": {"attached_pic": 1}})",
       "subs.mp4", "subs.mp4" + nothing_to_shorten},
      {"8.0", picture + R"(, {"index": 1, "codec_type": "audio", "codec_name": "pcm_s24le"})",
       "my talk.mov",
       "my talk.mov holds uncompressed PCM sound (pcm_s24le), which an MP4 file cannot hold for "
       "players; make a copy whose sound MP4 holds, and run desilence on it: mkdir -p edited && "
       "ffmpeg -n -i 'my talk.mov' -map 0 -c copy -c:a aac 'edited/my talk.mov'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::failure_message([&] {
                read_facts(R"({"format": {"duration": ")" + c.duration + R"("}, "streams": [)" +
                               c.streams + "]}",
                           c.input);
              }),
              c.message)
        << c.streams;
  }
}

}  // namespace
}  // namespace desilence
