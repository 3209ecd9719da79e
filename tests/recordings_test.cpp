// Real recordings, made with ffmpeg's own sources, of the kinds that once
// made desilence report success on a wrong or lost result: tags and names
// that look like the silence filter's report, a click before the first
// pause, several sound tracks, extra streams, sound before the picture, a
// cover picture, and a disk that fills up during the join.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tests/media.h"
#include "tests/support.h"

namespace desilence {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// 160x120, every frame a keyframe, so cuts land where the silences are.
const Args PICTURE = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=8"};
const Args SMALL_H264 = {"-c:v", "libx264", "-preset",  "ultrafast",
                         "-g",   "1",       "-pix_fmt", "yuv420p"};

// A rising tone (no two sound packets alike), quiet where `quiet` (an
// expression of t) is non-zero.
Args tone(const std::string& quiet, double seconds, int rate = 44100,
          const std::string& channels = "1") {
  std::string wave = "if(" + quiet + ",0,0.3*sin(2*PI*(300+40*t)*t))";
  std::string exprs = wave;
  for (int i = 1; i < std::stoi(channels); ++i) exprs += "|" + wave;
  return {
      "-f", "lavfi", "-i",
      "aevalsrc=exprs='" + exprs + "':s=" + std::to_string(rate) + ":d=" + std::to_string(seconds)};
}

Args concat(std::initializer_list<Args> parts) {
  Args all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Fixture {
  const char* scenario;
  std::string input;  // the recording's name
  std::function<void(const fs::path& folder, const std::string& input)> make;
  double output_seconds;  // the expected length
  const char* kinds;      // the output's picture and sound tracks
  double tolerance = 0.2;
  bool tracks_span_the_output = true;  // each sound track lasts as long as the output
  // The output holds every bit of the recording's sound (sound_seconds), to
  // within 0.05 s (the end of the last sound packet).
  bool keeps_all_sound = false;
  // The sound is FLAC, which the join encodes again: its decoded samples
  // (in blocks of a recording's frame) are the recording's, and its frames
  // are numbered afresh.
  int flac_frame = 0;
  std::string output = "talk_r.mp4";  // the output's name
};

// Sound only at `rate` with `codec`, 10 s: speech from 0 to 2 s of every
// 5, and a 60 ms word between the two pauses that follow it. Each pause
// but the last keeps the lead (two sound packets, or four with MP3; at
// least 0.15 s), and so does the start; each join may add up to a packet.
void words_between_pauses(const fs::path& folder, const std::string& input, int rate,
                          const std::string& codec) {
  testing::ffmpeg_in(folder,
                     concat({tone("between(mod(t,5),2,3.2)+between(mod(t,5),3.26,5)", 10, rate),
                             {"-c:a", codec, "-strict", "-1", input}}));
}

// The 8 s tone with a pause from 3 to 5 s: 6.2 s remain (the pause keeps
// the lead before the sound returns, and the pause's sound before the
// keyframe the next piece starts from).
void paused_talk(const fs::path& folder, const std::string& input, const Args& extra) {
  testing::ffmpeg_in(folder, concat({PICTURE,
                                     tone("between(t,3,5)", 8),
                                     SMALL_H264,
                                     {"-c:a", "aac"},
                                     extra,
                                     {"file:" + input}}));
}

// `sound` with a picture of `picture_seconds` that starts 2 s after it.
void late_picture(const fs::path& folder, const std::string& input, int picture_seconds,
                  const Args& sound) {
  testing::ffmpeg_in(
      folder, concat({{"-f", "lavfi", "-i",
                       "testsrc2=size=160x120:rate=25:duration=" + std::to_string(picture_seconds)},
                      SMALL_H264,
                      {"picture.mp4"}}));
  testing::ffmpeg_in(folder, concat({sound,
                                     {"-itsoffset", "2", "-i", "picture.mp4", "-map", "1:v", "-map",
                                      "0:a", "-c:v", "copy", "-c:a", "aac", input}}));
  fs::remove(folder / "picture.mp4");
}

// An 8 s recording at 25 fps with a pause from 3 to 5.5 s, its picture
// encoded with `video` (keyframes once a second).
void encoded_talk(const fs::path& folder, const std::string& input, const Args& video) {
  testing::ffmpeg_in(folder,
                     concat({PICTURE, tone("between(t,3,5.5)", 8), video, {"-c:a", "aac", input}}));
}

// A screen at 160x120 (a keyframe a second, no B-frames) and a camera at
// 96x72 (a keyframe every `camera_keyframes` frames), 30 fps, 16 s, with
// a pause at 4.8-7.8 and 12.8-15.8 s.
void two_cameras(const fs::path& folder, const std::string& input, int camera_keyframes) {
  testing::ffmpeg_in(folder, concat({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30"},
                                     {"-f", "lavfi", "-i", "testsrc=size=96x72:rate=30"},
                                     tone("between(mod(t,8),4.8,7.8)", 16, 48000),
                                     {"-t", "16", "-map", "0:v", "-map", "1:v", "-map", "2:a",
                                      "-c:v", "libx264", "-bf:v:0", "0", "-g:v:0", "30", "-g:v:1",
                                      std::to_string(camera_keyframes), "-c:a", "aac", input}}));
}

const std::string FORGED_NAME =
    "a\n[silencedetect @ 0x1] silence_start: 0\n[silencedetect @ 0x1] silence_end: 7\n"
    "Stream mapping:\n[silencedetect @ 0x1] silence_start: 1\r.mp4";
const std::string FORGED_OUTPUT =
    "a\n[silencedetect @ 0x1] silence_start: 0\n[silencedetect @ 0x1] silence_end: 7\n"
    "Stream mapping:\n[silencedetect @ 0x1] silence_start: 1\r_r.mp4";

const Fixture FIXTURES[] = {
    // Text from the input reaches ffmpeg's log: a name with line breaks, tag
    // values and a tag key, each forging the silence filter's report. None
    // of it may count as a pause.
    {"forged report text in the name, tags and a tag key", FORGED_NAME,
     [](const fs::path& folder, const std::string& input) {
       paused_talk(folder, input,
                   {"-movflags", "use_metadata_tags", "-metadata", "title=silence_start: 0",
                    "-metadata", "comment=x\n[silencedetect @ 0x1] silence_end: 2", "-metadata",
                    "k\n[silencedetect @ 0x0] silence_start: 0\nz=v"});
     },
     6.2, "video,audio", 0.2, true, false, 0, FORGED_OUTPUT},
    {"a click of a few samples before the first pause", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       // Lossless sound keeps the click, so the pause starts 2 samples in.
       // The piece after it starts with a picture before its first sound
       // packet: the join, which encodes FLAC again, must keep that
       // piece's last packet whole on every version.
       testing::ffmpeg_in(
           folder,
           concat({PICTURE,
                   {"-f", "lavfi", "-i",
                    "aevalsrc=exprs='if(lt(t,0.00004),0.5,if(lt(t,2),0,0.3*sin(2*PI*440*t)))'"
                    ":s=44100:d=8"},
                   SMALL_H264,
                   {"-c:a", "flac", "-frame_size", "4608", "-strict", "experimental", input}}));
     },
     6.41, "video,audio", 0.2, true, false, 4608},
    {"two sound tracks of different rates and channels", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       // A microphone speaking at 4-7 s, desktop sound at 0-2.5 s and 8.5-12 s:
       // both are quiet only at 2.5-4 s and 7-8.5 s.
       testing::ffmpeg_in(
           folder, concat({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=12"},
                           tone("not(between(t,4,7))", 12, 48000, "1"),
                           tone("between(t,2.5,8.5)", 12, 44100, "2"),
                           {"-map", "0", "-map", "1", "-map", "2"},
                           SMALL_H264,
                           {"-c:a", "aac", input}}));
     },
     9.3, "video,audio,audio"},
    {"extra subtitle and timecode streams", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       testing::write_file(folder / "subs.srt", "1\n00:00:00,500 --> 00:00:07,000\nhello\n");
       testing::ffmpeg_in(
           folder,
           concat({PICTURE,
                   tone("between(t,3,5)", 8),
                   {"-i", "subs.srt"},
                   {"-map", "0", "-map", "1", "-map", "2"},
                   SMALL_H264,
                   {"-c:a", "aac", "-c:s", "mov_text", "-timecode", "01:00:00:00", input}}));
       fs::remove(folder / "subs.srt");
     },
     6.2, "video,audio"},
    {"sound that starts before the picture", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       // The picture starts at 2 s; the pause is at 4-6 s.
       late_picture(folder, input, 6, tone("between(t,4,6)", 8));
     },
     6.2, "video,audio"},
    {"sound only, with a cover picture", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       testing::ffmpeg_in(
           folder, {"-f", "lavfi", "-i", "testsrc2=size=64x64", "-frames:v", "1", "cover.png"});
       testing::ffmpeg_in(
           folder, concat({tone("between(t,3,5)", 8),
                           {"-i", "cover.png", "-map", "0", "-map", "1", "-c:a", "aac", "-c:v",
                            "png", "-disposition:v", "attached_pic", input}}));
       fs::remove(folder / "cover.png");
     },
     6.3, "audio"},
    // Noise returning at 4.64 s on 22.05 kHz AAC shows 3.9 ms early (the
    // decoder spreads it over its packet); the keyframe shown where it
    // returns is still cut at, not the one at 3.4 s: 6.56 s remain, not 7.68.
    {"a keyframe shown just after the printed end of a pause", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       testing::ffmpeg_in(
           folder, {"-f",
                    "lavfi",
                    "-i",
                    "testsrc2=size=160x120:rate=25:duration=8",
                    "-f",
                    "lavfi",
                    "-i",
                    "aevalsrc=exprs='if(between(t,3,4.64),0,0.6*(random(0)-0.5))':s=22050:d=8",
                    "-c:v",
                    "libx264",
                    "-preset",
                    "ultrafast",
                    "-g",
                    "1000",
                    "-sc_threshold",
                    "0",
                    "-force_key_frames",
                    "0,3.4,4.64",
                    "-pix_fmt",
                    "yuv420p",
                    "-c:a",
                    "aac",
                    input});
     },
     6.56, "video,audio", 0.1},
    // The click (5 ms) is kept, with the lead before it.
    {"a click between two pauses, sound only", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       testing::ffmpeg_in(
           folder, concat({tone("between(t,3,5)+between(t,5.005,8)", 10), {"-c:a", "aac", input}}));
     },
     5.455, "audio"},
    // Cut off at 95% (index first): ffmpeg warns "NAME: corrupt input packet"
    // while it scans, quoting the forged name; the output holds what the
    // recording holds, 7.6 s less the pause.
    {"a damaged recording named with forged lines", FORGED_NAME,
     [](const fs::path& folder, const std::string& input) {
       paused_talk(folder, input, {"-movflags", "+faststart"});
       fs::resize_file(folder / input, fs::file_size(folder / input) * 95 / 100);
     },
     5.58, "video,audio", 0.25, false, false, 0, FORGED_OUTPUT},
    // Keyframes that are no clean cut point: no cut there, so every picture
    // stays as recorded (little or nothing of the pause goes).
    {"HEVC with open GOP (x265 defaults)", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       encoded_talk(folder, input,
                    {"-c:v", "libx265", "-x265-params", "keyint=25:log-level=error", "-tag:v",
                     "hvc1", "-pix_fmt", "yuv420p"});
     },
     7.0, "video,audio", 1.05},
    // Xvid stores every packet with pts = dts: the B pictures shown before
    // a key picture of an open GOP show only when decoded. Open, no cut is
    // clean and nothing goes (cut anyway, each join showed a garbled
    // picture); closed, the pause goes.
    {"MPEG-4 Part 2 with B-frames, open GOP (Xvid defaults)", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       encoded_talk(folder, input, {"-c:v", "libxvid", "-bf", "2"});
     },
     8.0, "video,audio", 0.05},
    {"MPEG-4 Part 2 with B-frames, closed GOP", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       encoded_talk(folder, input, {"-c:v", "libxvid", "-bf", "2", "-flags", "+cgop"});
     },
     5.68, "video,audio", 0.15},
    {"H.264 with open GOP", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       encoded_talk(folder, input,
                    {"-c:v", "libx264", "-preset", "veryfast", "-x264opts", "open_gop=1", "-g",
                     "25", "-pix_fmt", "yuv420p"});
     },
     7.0, "video,audio", 1.05},
    // x264's open GOP: the key picture at 2 s is an I picture no later
    // picture is shown before, and it decodes on its own, but it is no IDR
    // picture: joined after the piece before, the pictures after it decode
    // with that piece's pictures still in the decoder's reference lists
    // ("mmco: unref short failure"). The pause at 0.6-2.3 s stays.
    {"H.264 open GOP, an I picture that is no IDR picture", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       testing::ffmpeg_in(
           folder, concat({{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=8"},
                           tone("between(t,0.6,2.3)", 8),
                           {"-c:v", "libx264", "-g", "60", "-x264opts", "open_gop=1", "-pix_fmt",
                            "yuv420p", "-c:a", "aac", input}}));
     },
     8.0, "video,audio", 0.05},
    {"H.264 with intra refresh (key P pictures)", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       encoded_talk(folder, input,
                    {"-c:v", "libx264", "-bf", "0", "-x264-params", "intra-refresh=1:keyint=25",
                     "-pix_fmt", "yuv420p"});
     },
     7.0, "video,audio", 1.05},
    // Closed GOP, B-frames, a keyframe every half second: the pause goes to
    // within half a second.
    {"H.264 with closed GOP and B-frames", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       encoded_talk(folder, input,
                    {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-pix_fmt", "yuv420p"});
     },
     5.75, "video,audio", 0.3},
    // B-frames at 5 fps: keyframes decoded 0.4 s before they show. The pause
    // at 4-7.5 s goes from 4 to the keyframe decoded at 5.6 s, and the join
    // leaves a hole of 0.8 s in its place; the one at 8.9-10.1 s stays, as
    // its keyframe is decoded at 8.6 s, before it starts.
    {"a meeting at 5 fps", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       testing::ffmpeg_in(folder,
                          concat({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=5:duration=12"},
                                  tone("between(t,4,7.5)+between(t,8.9,10.1)", 12, 16000),
                                  {"-c:v", "libx264", "-g", "15", "-sc_threshold", "0", "-pix_fmt",
                                   "yuv420p", "-c:a", "aac", input}}));
     },
     11.3, "video,audio", 0.3},
    // A keyframe every 2 s, shown just as the sound comes back at 6 s: the
    // piece resumes from it, its sound the lead earlier (5.7 s, while the
    // picture before holds), instead of from the keyframe at 4 s.
    {"a keyframe shown where the sound comes back", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       testing::ffmpeg_in(
           folder, concat({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=12"},
                           tone("between(t,2.5,6)", 12),
                           {"-c:v", "libx264", "-g", "50", "-sc_threshold", "0", "-pix_fmt",
                            "yuv420p", "-c:a", "aac", input}}));
     },
     8.82, "video,audio", 0.1, true, true},
    // A screen (a keyframe a second) and a camera (every 3 s, with
    // B-frames): each pause is cut where both begin at a keyframe shown
    // inside it (6 and 15 s), and every piece holds both.
    {"two picture tracks with keyframes of their own", "talk.mp4",
     [](const fs::path& folder, const std::string& input) { two_cameras(folder, input, 90); },
     12.97, "video,video,audio", 0.1},
    // With the camera's only keyframes at 0 and 10 s no pause can be cut.
    {"two picture tracks, the second without a keyframe in any pause", "talk.mp4",
     [](const fs::path& folder, const std::string& input) { two_cameras(folder, input, 300); },
     16.0, "video,video,audio", 0.05},
    {"AC-3 5.1 and E-AC-3 stereo tracks", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       testing::ffmpeg_in(folder, concat({PICTURE,
                                          tone("between(t,3,5)", 8, 48000, "6"),
                                          tone("between(t,2.5,5.5)", 8, 48000, "2"),
                                          {"-map", "0", "-map", "1", "-map", "2"},
                                          SMALL_H264,
                                          {"-c:a:0", "ac3", "-c:a:1", "eac3", input}}));
     },
     6.0, "video,audio,audio"},
    {"FLAC sound", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       testing::ffmpeg_in(
           folder,
           concat({PICTURE,
                   tone("between(t,3,5)", 8, 48000),
                   SMALL_H264,
                   // FFmpeg 9 frames FLAC by 1024 samples unless told: the
                   // same recording on every version.
                   {"-c:a", "flac", "-frame_size", "4608", "-strict", "experimental", input}}));
     },
     6.19, "video,audio", 0.2, true, false, 4608},
    // Each part's sound starts a little after its picture; its last FLAC
    // frame must still be decoded whole when the join encodes FLAC again.
    {"FLAC at 44.1 kHz, three joins", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       testing::ffmpeg_in(
           folder, concat({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30"},
                           tone("between(mod(t,5.5),3,4.6)", 17, 44100),
                           {"-t", "17", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30",
                            "-pix_fmt", "yuv420p", "-c:a", "flac", "-frame_size", "4608", "-strict",
                            "experimental", input}}));
     },
     13.87, "video,audio", 0.2, true, false, 4608},
    {"timestamps that start at 2 s", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       paused_talk(folder, input, {"-output_ts_offset", "2"});
     },
     6.15, "video,audio"},
    {"picture that starts 2 s after the sound, in a pause", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       // Sound at 0-1.5, 4-8 and 10.5-12 s; the picture from 2 to 12 s. The
       // piece before the picture keeps the pause after it.
       late_picture(folder, input, 10, tone("between(t,1.5,4)+between(t,8,10.5)", 12));
     },
     9.5, "video,audio", 0.25},
    {"a second sound track that starts 2 s late", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       // The microphone is quiet at 2-9 s; the desktop track sounds at 3-6 s
       // of its own, 5-8 s of the recording: quiet together at 2-5 and 8-9 s.
       testing::ffmpeg_in(folder, concat({tone("between(t,2,9)", 10, 48000), {"mic.m4a"}}));
       testing::ffmpeg_in(folder, concat({tone("not(between(t,3,6))", 8, 48000), {"desk.m4a"}}));
       testing::ffmpeg_in(
           folder, concat({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=10"},
                           {"-i", "mic.m4a", "-itsoffset", "2", "-i", "desk.m4a", "-map", "0",
                            "-map", "1", "-map", "2"},
                           SMALL_H264,
                           {"-c:a", "copy", input}}));
       fs::remove(folder / "mic.m4a");
       fs::remove(folder / "desk.m4a");
     },
     6.3, "video,audio,audio", 0.2, false},
    // amerge ends with its shortest input: a second track that ends early
    // must not end the scan, and the words after it are kept.
    {"a second sound track that ends early", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       // The microphone speaks at 0-3 and 10-12 s; the desktop track is
       // silent and lasts 9.5 s. The pause at 3-10 s stays: the piece after
       // it would hold nothing of the desktop track, and every piece must
       // hold every track. The words at 10-12 s stay too.
       testing::ffmpeg_in(folder, concat({tone("between(t,3,10)", 12, 48000), {"mic.m4a"}}));
       testing::ffmpeg_in(folder, {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "9.5",
                                   "-c:a", "aac", "desk.m4a"});
       testing::ffmpeg_in(
           folder,
           concat({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=12"},
                   {"-i", "mic.m4a", "-i", "desk.m4a", "-map", "0", "-map", "1", "-map", "2"},
                   SMALL_H264,
                   {"-c:a", "copy", input}}));
       fs::remove(folder / "mic.m4a");
       fs::remove(folder / "desk.m4a");
     },
     12.0, "video,audio,audio", 0.2, false, true},
    // A stream copy keeps the sound packets that start at or after a cut;
    // at 8 kHz a packet lasts 0.128 s (AAC) and MP3 borrows from the packets
    // before: every piece resumes early enough to keep its first word.
    {"sound only at 8 kHz (AAC), a short word between pauses", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       words_between_pauses(folder, input, 8000, "aac");
     },
     4.75, "audio", 0.25, true, true},
    {"sound only at 8 kHz (MP3), a short word between pauses", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       words_between_pauses(folder, input, 8000, "libmp3lame");
     },
     5.05, "audio", 0.25, true, true},
    {"sound only at 48 kHz (Opus), a short word between pauses", "talk.mp4",
     [](const fs::path& folder, const std::string& input) {
       words_between_pauses(folder, input, 48000, "libopus");
     },
     4.72, "audio", 0.25, true, true},
};

void PrintTo(const Fixture& fixture, std::ostream* out) {
  *out << fixture.scenario;
}

class Recordings : public ::testing::TestWithParam<Fixture> {};

TEST_P(Recordings, RunEndsWithTheRightResult) {
  const Fixture& fixture = GetParam();
  testing::TempDir work;
  fixture.make(work.path(), fixture.input);
  ASSERT_FALSE(HasFatalFailure());
  const std::string& output = fixture.output;

  const auto run = testing::run_desilence_in(work.path());
  ASSERT_EQ(testing::completed_run_problem(run, work.path(), fixture.input, output), "");
  const auto recording = testing::summarize(work / fixture.input);
  const auto result = testing::summarize(work / output);
  EXPECT_NEAR(result.duration, fixture.output_seconds, fixture.tolerance);
  EXPECT_EQ(result.kinds, fixture.kinds);
  EXPECT_EQ(result.decode_errors, "");
  // What a viewer sees and hears is the recording's own, none of it twice.
  EXPECT_FALSE(result.sound_packets.empty());
  EXPECT_EQ(result.pictures.empty(), !result.kinds.starts_with("video"));
  ASSERT_EQ(result.picture_tracks.size(), recording.picture_tracks.size());
  for (std::size_t track = 0; track < result.picture_tracks.size(); ++track) {
    EXPECT_EQ(testing::repeats_or_strangers(recording.picture_tracks[track],
                                            result.picture_tracks[track], "picture"),
              "")
        << "picture track " << track;
  }
  if (fixture.flac_frame > 0) {
    EXPECT_EQ(testing::flac_numbering_problem(work / output), "");
    EXPECT_EQ(testing::repeats_or_strangers(
                  testing::sound_block_md5s(work / fixture.input, fixture.flac_frame),
                  testing::sound_block_md5s(work / output, fixture.flac_frame), "sound block"),
              "");
  } else {
    EXPECT_EQ(testing::repeats_or_strangers(recording.sound_packets, result.sound_packets,
                                            "sound packet"),
              "");
  }
  // Sound and picture stay together in a player that lays the sound
  // packets end to end (as Chromium does).
  EXPECT_EQ(testing::join_problem(work / output), "");
  if (fixture.keeps_all_sound) {
    EXPECT_GE(testing::sound_seconds(work / output),
              testing::sound_seconds(work / fixture.input) - 0.05);
  }
  // A player that stops where the sound track's length says (GStreamer,
  // FFmpeg 9) still plays the last word, when a pause follows it.
  if (testing::last_sound_end(work / fixture.input) <
      recording.sound_durations.front() - SILENCE_DURATION / 2) {
    EXPECT_LE(testing::last_sound_end(work / output), result.sound_durations.front() + 0.005);
  }
  // Every sound track holds the kept sound: none was cut short or dropped.
  if (fixture.tracks_span_the_output) {
    for (std::size_t track = 0; track < result.sound_durations.size(); ++track) {
      EXPECT_NEAR(result.sound_durations[track], fixture.output_seconds, fixture.tolerance)
          << "sound track " << track;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixes, Recordings, ::testing::ValuesIn(FIXTURES),
                         testing::scenario_name<Fixture>);

// The container's own tags reach the output; chapters, whose times moved,
// do not.
TEST(Tags, TheRecordingsOwnTagsStayAndItsChaptersGo) {
  testing::TempDir work;
  testing::write_file(work / "chapters.txt",
                      ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=One\n"
                      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=8000\ntitle=Two\n");
  testing::ffmpeg_in(
      work.path(),
      concat({PICTURE,
              tone("between(t,3,5)", 8),
              {"-i", "chapters.txt", "-map", "0", "-map", "1", "-map_chapters", "2"},
              SMALL_H264,
              {"-c:a", "aac", "-metadata", "title=Lesson 3", "-metadata", "comment=first take",
               "-metadata", "creation_time=2026-03-01T09:30:00.000000Z", "talk.mp4"}}));
  fs::remove(work / "chapters.txt");
  const auto run = testing::run_desilence_in(work.path());
  ASSERT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
  const fs::path output = work / "talk_r.mp4";
  EXPECT_EQ(testing::container_tag(output, "title"), "Lesson 3");
  EXPECT_EQ(testing::container_tag(output, "comment"), "first take");
  EXPECT_EQ(testing::container_tag(output, "creation_time"), "2026-03-01T09:30:00.000000Z");
  const auto chapters = [](const fs::path& file) {
    return testing::run_program(
               {"ffprobe", "-v", "error", "-show_chapters", "-of", "csv=p=0", file.string()})
        .out;
  };
  EXPECT_NE(chapters(work / "talk.mp4"), "");
  EXPECT_EQ(chapters(output), "");
}

// `seconds` of picture (160x120, 25 fps, a keyframe a second) and the tone,
// quiet where `quiet`, written with `output` (options, then the name).
void talk_with_a_keyframe_a_second(const fs::path& folder, int seconds, const std::string& quiet,
                                   const Args& output) {
  testing::ffmpeg_in(
      folder, concat({{"-f", "lavfi", "-i",
                       "testsrc2=size=160x120:rate=25:duration=" + std::to_string(seconds)},
                      tone(quiet, seconds),
                      {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
                       "-c:a", "aac"},
                      output}));
}

// A recording trimmed without re-encoding (ffmpeg -ss 3.4 -i source -c
// copy, as many players and phone galleries trim) starts inside a GOP and
// hides its first 0.4 s of pictures, and their sound, with an edit list.
// What the trim hid may be private: the output shows none of it, and
// starts with the recording's first picture and first sound.
TEST(TrimmedRecording, TheOutputShowsNothingTheRecordingHides) {
  testing::TempDir work;
  talk_with_a_keyframe_a_second(work.path(), 14, "between(mod(t,6),4,5.5)", {"source.mp4"});
  testing::ffmpeg_in(work.path(), {"-ss", "3.4", "-i", "source.mp4", "-c", "copy", "talk.mp4"});
  fs::remove(work / "source.mp4");
  const auto run = testing::run_desilence_in(work.path());
  ASSERT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
  const auto recording = testing::summarize(work / "talk.mp4");
  const auto result = testing::summarize(work / "talk_r.mp4");
  ASSERT_FALSE(result.pictures.empty());
  EXPECT_EQ(result.pictures.front(), recording.pictures.front());
  EXPECT_EQ(testing::repeats_or_strangers(recording.pictures, result.pictures, "picture"), "");
  EXPECT_EQ(testing::sound_block_md5s(work / "talk_r.mp4", 1024).front(),
            testing::sound_block_md5s(work / "talk.mp4", 1024).front());
  EXPECT_EQ(result.decode_errors, "");
  // Each pause (0.6-2.1 s, 6.6-8.1 s) went from its start to the keyframe
  // (a second apart) shown last by its end: a second each.
  EXPECT_NEAR(result.duration, recording.duration - 1.93, 0.1);
}

// A stretch of zeros inside the recording (a hole punched in it, a bad
// copy): each copy passes it on unread, and the join, the first to read
// the pictures, stops there. The recording is named as damaged, with the
// stretch, instead of blaming the join; the earlier output stays.
TEST(ZeroedStretch, NamesTheRecordingAndWhere) {
  testing::TempDir work;
  talk_with_a_keyframe_a_second(work.path(), 12, "between(mod(t,4),2,3.3)",
                                {"-movflags", "+faststart", "talk.mp4"});
  std::string bytes = testing::read_file(work / "talk.mp4");
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), 60000, '\0');
  testing::write_file(work / "talk.mp4", bytes);
  testing::write_file(work / "talk_r.mp4", "earlier output");
  const auto run = testing::run_desilence_in(work.path());
  EXPECT_EQ(testing::failed_run_problem(run, "holds data that cannot be read"), "");
  EXPECT_TRUE(run.err.starts_with("desilence: talk.mp4 is damaged: from ")) << run.err;
  EXPECT_EQ(testing::folder_names(work.path()),
            (std::vector<std::string>{"talk.mp4", "talk_r.mp4"}));
  EXPECT_EQ(testing::read_file(work / "talk_r.mp4"), "earlier output");
}

// ffmpeg can end with status 0 and a part without its index (a trailer it
// could not write); the join would pass over it. Here a wrapper around the
// real ffmpeg cuts a part short after its cut: the run fails, and an earlier
// output stays.
TEST(LostPiece, APartWithoutItsIndexFailsTheRun) {
  for (const char* part : {"part_0.mp4", "part_1.mp4"}) {
    SCOPED_TRACE(part);
    testing::TempDir work;
    paused_talk(work.path(), "talk.mp4", {});
    testing::write_file(work / "talk_r.mp4", "earlier output");
    testing::TempDir bin;
    // The cut writes through descriptor 1022; the wrapper finds the part by it.
    const std::string wrapper =
        "#!/bin/bash\n/usr/bin/ffmpeg \"$@\" || exit\np=$(readlink /proc/$$/fd/1022)\n"
        "if [ \"${p##*/}\" = " +
        std::string(part) +
        " ]; then truncate -s $(( $(stat -c %s \"$p\") * 6 / 10 )) \"$p\"; fi\n";
    testing::write_file(bin / "ffmpeg", wrapper);
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const auto run = testing::run_desilence_in(
        work.path(), {"PATH=" + bin.path().string() + ":" + std::getenv("PATH")});
    EXPECT_EQ(testing::failed_run_problem(run, std::string(part) + " cut off inside a box"), "");
    EXPECT_EQ(testing::folder_names(work.path()),
              (std::vector<std::string>{"talk.mp4", "talk_r.mp4"}));
    EXPECT_TRUE(testing::read_file(work / "talk_r.mp4") == "earlier output");
  }
}

// A pause whose only keyframe is decoded just after it starts: resuming
// there would remove nothing and drop the pictures decoded in between, so
// that pause stays whole, every picture with it.
TEST(CutNotWorthAJoin, ThePauseStaysWithEveryPicture) {
  const struct {
    const char* scenario;
    const char* picture;
    Args encoding;
    const char* quiet;
  } cases[] = {
      {"HEVC, a keyframe decoded just after the piece before ends",
       "testsrc2=size=160x120:rate=30:duration=10",
       {"-c:v", "libx265", "-x265-params", "keyint=150:open-gop=0:log-level=error", "-tag:v",
        "hvc1"},
       "between(t,4.8,7.8)"},
      // The first piece is planned from the first keyframe's decode time,
      // 0.08 s before 0, but copied from 0: counted from its plan, the join
      // at 3.9995 s seemed to remove 0.08 s, and 48 pictures were lost
      // (the piece after began at the keyframe at 6 s).
      {"H.264 with B-frames, the first piece planned from before 0",
       "testsrc2=size=160x120:rate=25:duration=10",
       {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g", "50", "-sc_threshold", "0"},
       "between(t,3.9,5.25)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    testing::TempDir work;
    testing::ffmpeg_in(work.path(), concat({{"-f", "lavfi", "-i", c.picture},
                                            tone(c.quiet, 10, 48000),
                                            c.encoding,
                                            {"-pix_fmt", "yuv420p", "-c:a", "aac", "talk.mp4"}}));
    const auto run = testing::run_desilence_in(work.path());
    ASSERT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
    const auto recording = testing::summarize(work / "talk.mp4");
    const auto result = testing::summarize(work / "talk_r.mp4");
    EXPECT_EQ(result.pictures, recording.pictures);
    EXPECT_NEAR(result.duration, 10.0, 0.05);
    EXPECT_EQ(testing::join_problem(work / "talk_r.mp4"), "");
    // The pause stayed, though the plan cut it: the user hears so.
    EXPECT_TRUE(run.err.starts_with("desilence: note: ")) << run.err;
  }
}

// Two sound tracks are scanned merged, and FFmpeg 5 prints the pause's
// start as 14.5 where later versions print 14.49998 or so: the piece before
// ends where the sound surely stopped, so the picture decoded at 14.5 s
// (shown at 14.667 s, in the pause) is left out on every version.
TEST(TwoSoundTracks, NoPictureDecodedInThePauseIsKept) {
  testing::TempDir work;
  testing::ffmpeg_in(
      work.path(),
      concat({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=20"},
              tone("between(t,14.5,17)", 20, 48000),
              {"-f", "lavfi", "-i",
               "aevalsrc=exprs='if(between(t,14.5,17),0,0.2*sin(2*PI*(500+20*t)*t))':s=44100:d=20"},
              {"-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-preset", "ultrafast",
               "-bf", "3", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "talk.mp4"}}));
  const auto run = testing::run_desilence_in(work.path());
  ASSERT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
  std::set<std::string> kept;
  for (const auto& packet : testing::video_packets(work / "talk_r.mp4")) kept.insert(packet.md5);
  for (const auto& packet : testing::video_packets(work / "talk.mp4")) {
    if (packet.decode_time > 14.5 - 1e-6 && packet.decode_time < 15.5) {
      EXPECT_EQ(kept.count(packet.md5), 0U) << "the picture decoded at " << packet.decode_time
                                            << " s, shown at " << packet.display_time << " s";
    }
  }
}

// The first sound track's packets as stored: each one's data (MD5), where
// it is decoded and how long it is listed, in its track's units.
struct StoredPacket {
  std::string md5;
  long long time;
  long long length;
};
std::vector<StoredPacket> stored_sound_packets(const fs::path& file) {
  const auto run = testing::run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(),
                                         "-map", "0:a:0", "-c", "copy", "-f", "framemd5", "-"});
  std::vector<StoredPacket> packets;
  std::istringstream lines(run.out);
  // "stream, dts, pts, duration, size, md5"
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    std::istringstream fields(line);
    std::string stream, dts, pts, duration, size, md5;
    std::getline(fields, stream, ',');
    std::getline(fields, dts, ',');
    std::getline(fields, pts, ',');
    std::getline(fields, duration, ',');
    std::getline(fields, size, ',');
    std::getline(fields, md5);
    packets.push_back(
        {md5.substr(md5.find_first_not_of(' ')), std::stoll(dts), std::stoll(duration)});
  }
  return packets;
}

// A recorder whose clock runs ahead of its sound leaves gaps between
// packets: each packet still decodes to 1024 samples, and its listed
// length takes in the gap after it. Where such a packet is the last of a
// piece, the next piece must follow on from the samples it holds, not from
// its listed length, or a player that lays packets end to end plays into a
// hole (Firefox plays silence, Chromium comes out short). Within a piece,
// every packet stays where the recording has it.
TEST(GappedSound, EachJoinFollowsOnFromTheSoundBeforeIt) {
  if (!testing::ffmpeg_has_bitstream_filter("setts")) {
    GTEST_SKIP() << "this ffmpeg (before 4.4) has no setts filter to make the recording with";
  }
  testing::TempDir work;
  // Speech, then pauses at 2-3.5, 6-7.5 and 10-11.5 s that hold a quiet
  // tone (-50 dB), so that no two sound packets are alike; gaps of 277
  // samples after each packet of the first 0.6 s of each pause.
  testing::ffmpeg_in(
      work.path(), {"-f", "lavfi", "-i",
                    "aevalsrc=exprs='if(between(mod(t,4),2,3.5),0.003,0.3)*sin(2*PI*(300+40*t)*t)'"
                    ":s=48000:d=12",
                    "-c:a", "aac", "even.mp4"});
  testing::ffmpeg_in(
      work.path(),
      // clip(N-94,0,28) and so on, written without commas, which FFmpeg 4.4
      // takes for the end of a filter's options however they are quoted.
      {"-i", "even.mp4", "-c", "copy", "-bsf:a",
       "setts=ts=TS+277*((abs(N-94)-abs(N-122)+abs(N-281)-abs(N-309)+abs(N-469)-abs(N-497)+84)/2)",
       "talk.mp4"});
  fs::remove(work / "even.mp4");
  const auto run = testing::run_desilence_in(work.path());
  ASSERT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");

  const auto recording = stored_sound_packets(work / "talk.mp4");
  const auto output = stored_sound_packets(work / "talk_r.mp4");
  std::map<std::string, std::size_t> place;
  for (std::size_t i = 0; i < recording.size(); ++i) {
    ASSERT_TRUE(place.emplace(recording[i].md5, i).second) << "two packets alike at " << i;
  }
  int joins = 0;
  for (std::size_t i = 1; i < output.size(); ++i) {
    ASSERT_TRUE(place.contains(output[i - 1].md5) && place.contains(output[i].md5)) << i;
    const std::size_t before = place[output[i - 1].md5];
    const std::size_t after = place[output[i].md5];
    const long long apart = output[i].time - output[i - 1].time;
    if (after == before + 1) {
      EXPECT_EQ(apart, recording[after].time - recording[before].time) << "packet " << i;
    } else {
      ++joins;
      EXPECT_NEAR(apart, 1024, 2) << "the join at packet " << i << " of the output, after "
                                  << "recording packet " << before << " (listed "
                                  << recording[before].length << " long)";
    }
  }
  EXPECT_EQ(joins, 3);
}

// Files FFmpeg cannot shorten, each refused before anything is written,
// with what it is and what to do, on every FFmpeg version.
TEST(Unreadable, RefusedSayingWhatToDo) {
  const struct {
    const char* scenario;
    std::function<void(const fs::path& folder)> make;
    const char* says;
  } cases[] = {
      {"cut off before its recorder finished it (no index)",
       [](const fs::path& folder) {
         paused_talk(folder, "talk.mp4", {});
         fs::resize_file(folder / "talk.mp4", fs::file_size(folder / "talk.mp4") / 2);
       },
       "talk.mp4 has no index FFmpeg can read (FFmpeg says: Invalid data found when processing "
       "input); a recording cut off before its recorder finished it has none"},
      // A copy that stopped 400 bytes short, inside the index at the end
      // (FFmpeg 5 says "End of file" of it, FFmpeg 7 "Invalid data").
      {"cut off inside its index",
       [](const fs::path& folder) {
         paused_talk(folder, "talk.mp4", {});
         fs::resize_file(folder / "talk.mp4", fs::file_size(folder / "talk.mp4") - 400);
       },
       "talk.mp4 ends before its index does (FFmpeg says: "},
      {"a text file",
       [](const fs::path& folder) { testing::write_file(folder / "talk.mp4", "notes\n"); },
       "talk.mp4 is no MP4 recording (FFmpeg says: Invalid data found when processing input; it "
       "does not begin as an MP4 file does)"},
      {"pictures without sound",
       [](const fs::path& folder) { paused_talk(folder, "talk.mp4", {"-an"}); },
       "talk.mp4 has no sound track, so there are no pauses to find in it; nothing was written"},
      {"an empty file",
       [](const fs::path& folder) { testing::write_file(folder / "talk.mp4", ""); },
       "talk.mp4 is empty (0 bytes): it holds no recording"},
      {"subtitles alone",
       [](const fs::path& folder) {
         testing::write_file(folder / "subs.srt", "1\n00:00:00,500 --> 00:00:03,000\nhello\n");
         testing::ffmpeg_in(folder, {"-i", "subs.srt", "-c:s", "mov_text", "talk.mp4"});
         fs::remove(folder / "subs.srt");
       },
       "talk.mp4 holds no picture or sound track, so there is nothing to shorten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    testing::TempDir work;
    c.make(work.path());
    const std::string recording = testing::read_file(work / "talk.mp4");
    EXPECT_EQ(testing::failed_run_problem(testing::run_desilence_in(work.path()), c.says), "");
    EXPECT_EQ(testing::folder_names(work.path()), std::vector<std::string>{"talk.mp4"});
    EXPECT_TRUE(testing::read_file(work / "talk.mp4") == recording);
  }
}

// A recording its recorder is still writing (no index yet, growing): the
// run says to wait until the recorder has finished.
TEST(Unreadable, StillBeingWrittenSaysToWait) {
  testing::TempDir work;
  paused_talk(work.path(), "talk.mp4", {});
  fs::resize_file(work / "talk.mp4", fs::file_size(work / "talk.mp4") / 2);
  std::atomic<bool> ended = false;
  std::thread recorder([&] {
    for (int i = 0; i < 100 && !ended; ++i) {
      std::ofstream(work / "talk.mp4", std::ios::app) << std::string(4096, '\0');
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const auto run = testing::run_desilence_in(work.path());
  ended = true;
  recorder.join();
  EXPECT_EQ(testing::failed_run_problem(run,
                                        "talk.mp4 changed while desilence worked on it; if it is "
                                        "still being recorded or copied, wait until that is done"),
            "");
}

// talk.mp4 in `folder`, a QuickTime file (as cameras and Apple's tools write
// under that name) whose sound, 8 s with a pause at 3-5 s, is `sound_codec`.
void quicktime_talk(const fs::path& folder, const std::string& sound_codec) {
  testing::ffmpeg_in(folder, concat({PICTURE,
                                     tone("between(t,3,5)", 8, 48000),
                                     SMALL_H264,
                                     {"-c:a", sound_codec, "-f", "mov", "talk.mp4"}}));
}

// PCM sound in a QuickTime file named .mp4, as cameras write: MP4 cannot
// hold it for players (FFmpeg 5 refuses it, later versions write what
// players cannot play), so it is refused before any work, naming the codec
// and how to make a copy that works.
TEST(PcmInQuickTime, IsRefusedNamingTheCodecAndWhatToDo) {
  testing::TempDir work;
  quicktime_talk(work.path(), "pcm_s16be");
  const auto run = testing::run_desilence_in(work.path());
  EXPECT_EQ(
      testing::failed_run_problem(
          run,
          "talk.mp4 holds uncompressed PCM sound (pcm_s16be), which an MP4 file cannot "
          "hold for players; make a copy whose sound MP4 holds, and run desilence on it: "
          "mkdir -p edited && ffmpeg -n -i 'talk.mp4' -map 0 -c copy -c:a aac 'edited/talk.mp4'"),
      "");
  EXPECT_EQ(testing::folder_names(work.path()), std::vector<std::string>{"talk.mp4"});
}

// ALAC sound (as Apple's tools write into MP4): FFmpeg 5 and later copy it
// into the result; FFmpeg 4 cannot ("Could not find tag for codec alac"),
// so there it is refused before any work, saying what to do.
TEST(AlacSound, IsCopiedOrRefusedUpFrontByTheFfmpegVersion) {
  testing::TempDir work;
  quicktime_talk(work.path(), "alac");
  const auto run = testing::run_desilence_in(work.path());
  const auto [major, minor] = testing::ffmpeg_version();
  if (major >= 5) {
    ASSERT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
    EXPECT_EQ(testing::sound_codec(work / "talk_r.mp4"), "alac\n");
    EXPECT_NEAR(testing::playing_length(work / "talk_r.mp4"), 6.2, 0.15);
    return;
  }
  EXPECT_EQ(testing::failed_run_problem(
                run, "talk.mp4 holds ALAC sound, which FFmpeg 4." + std::to_string(minor) +
                         " cannot copy into MP4; nothing was written. Run desilence with FFmpeg "
                         "5.0 or later (put the folder of its programs first on PATH), or make a "
                         "copy whose sound MP4 holds, and run desilence on it: mkdir -p edited && "
                         "ffmpeg -n -i 'talk.mp4' -map 0 -c copy -c:a aac 'edited/talk.mp4'"),
            "");
  EXPECT_EQ(testing::folder_names(work.path()), std::vector<std::string>{"talk.mp4"});
}

// A disk that fills up during the join: ffmpeg may even end with status 0
// after failing to write the index. The earlier output stays as it was, and
// nothing of this run is left.
TEST(FullDisk, DuringTheJoinTheEarlierOutputStays) {
  testing::TempDir sizing;
  paused_talk(sizing.path(), "talk.mp4", {});
  ASSERT_EQ(testing::run_desilence_in(sizing.path()).exit_code, 0);
  const auto input_size = fs::file_size(sizing / "talk.mp4");
  const auto output_size = fs::file_size(sizing / "talk_r.mp4");

  // Room for the recording, the earlier output, the parts and half a join.
  testing::TempDir work;
  const std::string size =
      std::to_string((input_size + 2 * output_size + output_size / 2) / 1024 + 8) + "k";
  if (::mount("tmpfs", work.path().c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); the full-disk test needs root";
  }
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{work.path()};
  fs::copy_file(sizing / "talk.mp4", work / "talk.mp4");
  fs::copy_file(sizing / "talk_r.mp4", work / "talk_r.mp4");
  const std::string earlier = testing::read_file(work / "talk_r.mp4");

  const auto run = testing::run_desilence_in(work.path());
  // ffmpeg's cause and what to do, on every FFmpeg version (5.1 names the
  // file as the user knows it, not the descriptor it was handed; 7.1 and
  // later name none).
  EXPECT_EQ(testing::failed_run_problem(
                run,
                "No space left on device; the disk is full: make room (the parts and the "
                "result take up to twice the recording's size) and run desilence again"),
            "");
  EXPECT_EQ(run.err.find("/dev/fd/"), std::string::npos) << run.err;
  EXPECT_EQ(testing::folder_names(work.path()),
            (std::vector<std::string>{"talk.mp4", "talk_r.mp4"}));
  EXPECT_TRUE(testing::read_file(work / "talk_r.mp4") == earlier) << "the earlier output changed";
}

}  // namespace
}  // namespace desilence
