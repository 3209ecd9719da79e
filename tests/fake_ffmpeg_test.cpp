// Runs the desilence binary with stand-ins for ffmpeg and ffprobe first on
// PATH: they know each call a run makes by its exact shape, record it under
// that role, answer from scenario files and refuse any other call. These
// tests pin down exact command lines, the list file, what is left in the
// folder, and every failure path, finding each run by its role.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "analysis/silence_scan.h"
#include "tests/support.h"

namespace desilence {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Names = std::vector<std::string>;
using Runs = std::vector<Names>;
using Files = std::vector<std::pair<std::string, std::string>>;

// The stand-in ffmpeg and ffprobe (one script, tests/fake_program.sh, which
// says how each call's role is told and steered), with the silence filter
// the program uses in place of @SILENCE_REPORT_FILTER@.
std::string fake_program() {
  std::string script = read_file(FAKE_PROGRAM_SOURCE);
  const std::string_view placeholder = "@SILENCE_REPORT_FILTER@";
  script.replace(script.find(placeholder), placeholder.size(), silence_report_filter());
  return script;
}

// Whether `file` is what the stand-in join wrote.
bool written_by_the_join(const fs::path& file) {
  return read_file(file).substr(8, 9) == "fake join";
}

// The silence filter's report as its metadata printer writes it to /dev/fd/1022.
std::string scan_report(const std::vector<std::pair<std::string, std::string>>& silences) {
  std::string report;
  for (const auto& [start, end] : silences) {
    report += "frame:40   pts:81920   pts_time:1.70667\nlavfi.silence_start=" + start + "\n";
    if (!end.empty()) {
      report += "frame:60   pts:122880  pts_time:2.56\nlavfi.silence_end=" + end +
                "\nlavfi.silence_duration=1.75\n";
    }
  }
  return report;
}

// ffprobe's report of a 30 s recording with the streams `streams` (JSON
// objects), starting at `start_time`.
std::string times_report(const std::string& streams, const std::string& start_time = "0.000000",
                         const std::string& name = "talk.mp4") {
  return R"({"streams": [)" + streams + R"(], "format": {"filename": ")" + name +
         R"(", "start_time": ")" + start_time + R"(", "duration": "30.000000"}})";
}

const std::string PICTURE_AND_SOUND =
    R"({"index": 0, "codec_type": "video"}, {"index": 1, "codec_type": "audio"})";

// The argument vectors of a whole run that succeeds: the scan, the probes,
// each cut (from, to), the join, and the check of the joined file.
struct WholeRun {
  std::vector<std::pair<std::string, std::string>> cuts = {};
  // The list the join reads: each part, and where the join places each
  // but the last (the stand-in's parts hold picture and sound for their
  // whole length, so: that length, and 0.1 ms between the pictures).
  std::string list = {};
  Names maps = {"-map", "0:V?", "-map", "0:a?"};
  std::string merged_filter = {};  // the merged scan's filter, when two or more sound tracks
  std::string joined = ".talk_r.mp4";
  std::string output = "talk_r.mp4";
  // The picture tracks whose keyframes are probed (the first even when the
  // recording lists none), and whether they are H.264, which adds the IDR
  // pass for each.
  int picture_tracks = 1;
  bool h264 = false;
};

// `before`, then the recording as every run that reads it names it: only by
// the descriptor it was handed, only as a local file of a container kind,
// then `after`.
Names reading_recording(const Names& before, const Names& after) {
  Names run = before;
  run.insert(run.end(), {"-protocol_whitelist", "file", "-format_whitelist",
                         "mov,matroska,mpegts,avi", "-i", "/dev/fd/1021"});
  run.insert(run.end(), after.begin(), after.end());
  return run;
}

// The silence filter, reporting to the descriptor it was handed.
const std::string REPORT_FILTER = "silencedetect=noise=" + std::string(SILENCE_THRESHOLD) +
                                  ":d=1.0,ametadata=mode=print:file=/dev/fd/1022";

Runs runs_of(const WholeRun& whole) {
  // The recording's times first: they say how to scan it, once.
  Runs runs = {reading_recording({"ffprobe", "-v", "error", "-print_format", "json",
                                  "-show_program_version", "-show_format", "-show_streams"},
                                 {})};
  if (whole.merged_filter.empty()) {
    runs.push_back(reading_recording({"ffmpeg"}, {"-af", REPORT_FILTER, "-f", "null", "-"}));
  } else {
    runs.push_back(reading_recording(
        {"ffmpeg"}, {"-vn", "-filter_complex", whole.merged_filter, "-f", "null", "-"}));
  }
  for (int track = 0; track < whole.picture_tracks; ++track) {
    const std::string number = std::to_string(track);
    runs.push_back(reading_recording(
        {"ffprobe", "-v", "error", "-select_streams", "V:" + number, "-skip_frame", "nokey",
         "-show_entries", "packet=pts_time,dts_time,flags:frame=pts_time,pkt_pts_time,pict_type",
         "-of", "csv"},
        {}));
    if (whole.h264) {
      runs.push_back(reading_recording({"ffmpeg", "-discard", "nokey"},
                                       {"-map", "0:V:" + number, "-c", "copy", "-copyts", "-bsf:v",
                                        "filter_units=pass_types=5", "-f", "framecrc", "-"}));
    }
  }
  // Cuts and the join write through the descriptor they were handed.
  const Names copy = {"-c", "copy", "-strict", "experimental", "-f", "mp4", "/dev/fd/1022"};
  for (const auto& [from, to] : whole.cuts) {
    // A piece from the recording's start is copied from its very start.
    Names cut = reading_recording({"ffmpeg", "-y"},
                                  from.empty() ? Names{"-to", to} : Names{"-ss", from, "-to", to});
    cut.insert(cut.end(), whole.maps.begin(), whole.maps.end());
    cut.insert(cut.end(), copy.begin(), copy.begin() + 2);
    // A part from within the recording begins where its earliest packet does.
    if (!from.empty()) cut.insert(cut.end(), {"-avoid_negative_ts", "make_zero"});
    cut.insert(cut.end(), copy.begin() + 2, copy.end());
    runs.push_back(cut);
  }
  // The recording, as a second input, lends the output its tags.
  Names join = reading_recording(
      {"ffmpeg", "-y", "-copyts", "-f", "concat", "-safe", "0", "-i", "list.txt"}, {});
  join.insert(join.end(), whole.maps.begin(), whole.maps.end());
  join.insert(join.end(), {"-map_metadata", "1", "-map_chapters", "-1"});
  join.insert(join.end(), copy.begin(), copy.end());
  runs.push_back(join);
  return runs;
}

// The typical scan: silences from 3.5 to 5.25 s and from 20 to 22 s; each
// printed time moves by its rounding, toward the sound, and each piece
// resumes a sound packet (0.15 s) early; without video (the stand-in lists
// no keyframes), the first from the recording's very start (no -ss). With picture and sound each
// part after the first is cut 2 ms earlier still, so that its sound can follow on at once (the
// stand-in's parts have no overrun to add).
const std::string TYPICAL_SCAN = scan_report({{"3.5", "5.25"}, {"20", "22"}});
const std::vector<std::pair<std::string, std::string>> TYPICAL_CUTS = {
    {"", "3.499995"}, {"5.097995", "19.99995"}, {"21.84795", "30.0"}};
const std::string TYPICAL_LIST =
    "file 'part_0.mp4'\nduration 3.5001\nfile 'part_1.mp4'\nduration 14.9021\n"
    "file 'part_2.mp4'\n";

class FakeFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(fakes / "bin");
    for (const char* program : {"ffmpeg", "ffprobe"}) {
      write_file(fakes / "bin" / program, fake_program());
      fs::permissions(fakes / "bin" / program, fs::perms::owner_all);
    }
    scenario("scan.report", TYPICAL_SCAN);
    scenario("times.json", times_report(PICTURE_AND_SOUND));
    // Input a shell loop around us still needs: no child may read it.
    scenario("stdin-source", "the loop's own input\n");
    write_file(work / "talk.mp4", "the recording");
  }

  // Every call the stand-ins were given was one a run makes.
  void TearDown() override {
    const Names made = roles();
    EXPECT_EQ(std::count(made.begin(), made.end(), "unknown"), 0) << read_file(fakes / "runs");
  }

  void scenario(const std::string& name, const std::string& text = "") {
    write_file(fakes / name, text);
  }

  testing::ProgramSetup setup(const std::string& path_prefix) const {
    testing::ProgramSetup setup;
    setup.cwd = work.path();
    setup.environment = {"PATH=" + path_prefix + std::getenv("PATH"),
                         "FAKE_DIR=" + fakes.path().string()};
    setup.stdin_path = fakes / "stdin-source";
    return setup;
  }

  // Any arguments are ignored.
  ProgramRun run_desilence() {
    return testing::run_program({testing::desilence_binary(), "ignored"},
                                setup((fakes / "bin").string() + ":"));
  }

  // Every recorded run in order: its role, then its argument vector,
  // program name first.
  std::vector<std::pair<std::string, Names>> log() const {
    std::vector<std::pair<std::string, Names>> all;
    if (!fs::exists(fakes / "runs")) return all;
    std::istringstream lines(read_file(fakes / "runs"));
    for (std::string line; std::getline(lines, line);) {
      Names fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\x1f');) fields.push_back(field);
      if (line.ends_with('\x1f')) fields.emplace_back();
      all.emplace_back(fields.front(), Names(fields.begin() + 1, fields.end()));
    }
    return all;
  }

  Runs runs() const {
    Runs all;
    for (const auto& [role, run] : log()) all.push_back(run);
    return all;
  }

  Names roles() const {
    Names all;
    for (const auto& [role, run] : log()) all.push_back(role);
    return all;
  }

  bool ran(const std::string& role) const {
    const Names made = roles();
    return std::find(made.begin(), made.end(), role) != made.end();
  }

  bool cut_anything() const {
    const Names made = roles();
    return std::any_of(made.begin(), made.end(),
                       [](const std::string& role) { return role.starts_with("part_"); });
  }

  void forget_runs() const { fs::remove(fakes / "runs"); }

  Names folder() const { return testing::folder_names(work.path()); }

  ProgramRun follow_advice(const std::function<void(const std::string&)>& after_each = {});
  Names said;  // what each failed run of follow_advice said, in order

  // Waits up to 10 s for a run that hangs (hang.ROLE) to get there.
  bool hanging_run_started() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(fakes / "started") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(fakes / "started");
  }

  // Waits for `program` to end; a stand-in still hanging (hang.ROLE) after
  // `patience` is released, so a run that should have ended fails the test
  // instead of hanging it.
  ProgramRun wait_releasing(testing::Program& program, std::chrono::milliseconds patience) {
    std::atomic<bool> ended = false;
    std::thread watchdog([&] {
      const auto deadline = std::chrono::steady_clock::now() + patience;
      while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!ended) scenario("release");
    });
    ProgramRun run = program.wait();
    ended = true;
    watchdog.join();
    return run;
  }

  TempDir fakes;
  TempDir work;
};

struct RunCase {
  const char* scenario;
  std::string input;  // the recording's name
  Files files;        // scenario files over the typical ones
  WholeRun expected;
};

void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.scenario;
}

class FakeFfmpegRun : public FakeFfmpeg, public ::testing::WithParamInterface<RunCase> {};

TEST_P(FakeFfmpegRun, MakesExactlyTheseRunsAndLeavesOnlyTheOutput) {
  const RunCase& c = GetParam();
  fs::remove(work / "talk.mp4");
  write_file(work / c.input, "the recording");
  for (const auto& [name, text] : c.files) scenario(name, text);
  const std::string& output = c.expected.output;

  const ProgramRun run = run_desilence();
  EXPECT_EQ(testing::completed_run_problem(run, work.path(), c.input, output), "");
  EXPECT_EQ(runs(), runs_of(c.expected));
  EXPECT_EQ(read_file(fakes / "list_at_join"), c.expected.list);
  // The join wrote into the hidden scratch file, the one renamed onto the output.
  EXPECT_EQ(read_file(fakes / "joined_into"), c.expected.joined + "\n");
  EXPECT_EQ(read_file(work / c.input), "the recording");
  EXPECT_TRUE(written_by_the_join(work / output));
  // Each run read the recording through the descriptor it was handed.
  for (const auto& role : roles()) {
    EXPECT_EQ(read_file(fakes / ("read." + role)), "the recording") << role;
  }
  // Children never read our standard input.
  std::string null_devices;
  for (std::size_t i = 0; i < runs().size(); ++i) null_devices += "/dev/null\n";
  EXPECT_EQ(read_file(fakes / "stdin"), null_devices);
}

const std::string LONGEST_FITTING(249, 'a');  // input 253 bytes, output 255

// Cut a millisecond before each keyframe is decoded, from the first part.
const std::string CUT_AT_KEYFRAMES_LIST =
    "file 'part_0.mp4'\nduration 3.5001\nfile 'part_1.mp4'\nduration 16.0831\n"
    "file 'part_2.mp4'\n";

// Times are written as the shortest text that reads back as the same
// double, so sums such as 12.34995 - 0.002 show their binary remainder.
const RunCase RUN_CASES[] = {
    {"typical", "talk.mp4", {}, {.cuts = TYPICAL_CUTS, .list = TYPICAL_LIST}},
    {"two sound tracks are scanned merged and both kept",
     "talk.mp4",
     {{"times.json", times_report(R"({"index": 0, "codec_type": "video"},
                                     {"index": 1, "codec_type": "audio"},
                                     {"index": 2, "codec_type": "audio"})")},
      // The merged scan hears only the stretch where both tracks are quiet.
      {"merged-scan.report", scan_report({{"10", "12.5"}})}},
     {.cuts = {{"", "9.99995"}, {"12.347949999999999", "30.0"}},
      .list = "file 'part_0.mp4'\nduration 10.0001\nfile 'part_1.mp4'\n",
      .merged_filter = "[0:1]aresample=async=1:first_pts=0,apad=whole_dur=30.0,aformat="
                       "channel_layouts=mono|stereo|2.1|3.0|4.0|quad|5.0|5.1|6.1|7.1[t1];"
                       "[0:2]aresample=async=1:first_pts=0,apad=whole_dur=30.0,aformat="
                       "channel_layouts=mono|stereo|2.1|3.0|4.0|quad|5.0|5.1|6.1|7.1[t2];"
                       "[t1][t2]amerge=inputs=2," +
                       REPORT_FILTER}},
    {"sound before the picture keeps its order",
     "talk.mp4",
     {{"times.json", times_report(R"({"index": 0, "codec_type": "audio"},
                                     {"index": 1, "codec_type": "video"})")}},
     {.cuts = TYPICAL_CUTS, .list = TYPICAL_LIST, .maps = {"-map", "0:a?", "-map", "0:V?"}}},
    // Keyframes decoded 0.08 s before they show, on a file whose times start
    // at 1.5 s: cuts start a millisecond before a keyframe's decode time.
    {"cuts start at keyframe decode times",
     "talk.mp4",
     {{"times.json", times_report(PICTURE_AND_SOUND, "1.500000")},
      {"keyframes.csv",
       "packet,1.500000,1.420000,K_\npacket,1.580000,1.460000,__\nframe,1.500000,I\n"
       "packet,5.500000,5.420000,K_\nframe,5.500000,I\n"
       "packet,22.500000,22.420000,K_\nframe,22.500000,I\n"
       "packet,23.400000,23.320000,K_\nframe,23.400000,I\n"}},
     // The sound resumes at 22 s, and its packet may start 0.15 s before:
     // the keyframe shown at 21.9 s is decoded before that.
     {.cuts = {{"", "3.499995"}, {"3.9170000000000003", "19.99995"}, {"21.817", "30.0"}},
      .list = CUT_AT_KEYFRAMES_LIST}},
    // The same with a key packet that decodes to no I picture (no clean cut
    // point) decoded at 21.818 s: the last cut, 2 ms earlier than planned
    // for the join, would begin its picture there; it starts just after.
    {"a cut never starts before an unclean key packet",
     "talk.mp4",
     {{"times.json", times_report(PICTURE_AND_SOUND, "1.500000")},
      {"keyframes.csv",
       "packet,1.500000,1.420000,K_\npacket,1.580000,1.460000,__\nframe,1.500000,I\n"
       "packet,5.500000,5.420000,K_\nframe,5.500000,I\n"
       "packet,23.318500,23.318000,K_\n"
       "packet,23.400000,23.320000,K_\nframe,23.400000,I\n"}},
     {.cuts = {{"", "3.499995"}, {"3.9170000000000003", "19.99995"}, {"21.8185", "30.0"}},
      .list = CUT_AT_KEYFRAMES_LIST}},
    // Two H.264 picture tracks, each with a key packet at 21.9 s, where the
    // last piece would resume; in the first it holds an I picture that is
    // no IDR picture (an open GOP): no cut point, though it decodes alone.
    // So the last piece resumes from the IDR pictures at 21 s instead.
    {"H.264 in two picture tracks: only IDR pictures are cut points",
     "talk.mp4",
     {{"times.json", times_report(R"({"index": 0, "codec_type": "video", "codec_name": "h264"},
                                     {"index": 1, "codec_type": "video", "codec_name": "h264"},
                                     {"index": 2, "codec_type": "audio"})")},
      {"keyframes.csv",
       "packet,0.000000,0.000000,K_\nframe,0.000000,I\n"
       "packet,5.000000,5.000000,K_\nframe,5.000000,I\n"
       "packet,21.000000,21.000000,K_\nframe,21.000000,I\n"
       "packet,21.900000,21.900000,K_\nframe,21.900000,I\n"},
      {"idr.txt",
       "#tb 0: 1/1000\n0, 0, 0, 33, 900, 0x1\n0, 5000, 5000, 33, 900, 0x2\n"
       "0, 21000, 21000, 33, 900, 0x3\n"},
      {"keyframes-1.csv",
       "packet,0.000000,0.000000,K_\nframe,0.000000,I\n"
       "packet,5.000000,5.000000,K_\nframe,5.000000,I\n"
       "packet,21.000000,21.000000,K_\nframe,21.000000,I\n"
       "packet,21.900000,21.900000,K_\nframe,21.900000,I\n"},
      {"idr-1.txt",
       "#tb 0: 1/1000\n0, 0, 0, 33, 900, 0x1\n0, 5000, 5000, 33, 900, 0x2\n"
       "0, 21000, 21000, 33, 900, 0x3\n0, 21900, 21900, 33, 900, 0x4\n"}},
     {.cuts = {{"", "3.499995"}, {"4.997", "19.99995"}, {"20.997", "30.0"}},
      .list = "file 'part_0.mp4'\nduration 3.5001\nfile 'part_1.mp4'\nduration 15.0031\n"
              "file 'part_2.mp4'\n",
      .picture_tracks = 2,
      .h264 = true}},
    // Past 10,000 s ffmpeg prints silence times to a tenth of a second or
    // worse: the cuts keep every moment that may hold sound, and a silence
    // of a printed second at 123456 s may hold no silence at all: it stays.
    {"rounded silence times of a long recording keep the sound",
     "talk.mp4",
     {{"times.json", R"({"format": {"duration": "200000.0"}})"},
      {"scan.report", scan_report({{"10005", "10007"}, {"123456", "123457"}})}},
     {.cuts = {{"", "10005.05"}, {"10006.800000000001", "200000.0"}},
      .list = "file 'part_0.mp4'\nfile 'part_1.mp4'\n"}},
    // ffmpeg echoes names raw, so its diagnostics and reports need not be UTF-8.
    {"a Latin-1 name",
     "caf\xe9.mp4",
     {{"scan.err", "Input #0, mov,mp4, from 'caf\xe9.mp4':\n"},
      {"times.json", times_report(PICTURE_AND_SOUND, "0.0", "caf\xe9.mp4")}},
     {.cuts = TYPICAL_CUTS,
      .list = TYPICAL_LIST,
      .joined = ".caf\xe9_r.mp4",
      .output = "caf\xe9_r.mp4"}},
    {"a name like an option",
     "-talk.mp4",
     {},
     {.cuts = TYPICAL_CUTS,
      .list = TYPICAL_LIST,
      .joined = ".-talk_r.mp4",
      .output = "-talk_r.mp4"}},
    {"a name like a protocol",
     "concat:a.mp4|b.mp4",
     {},
     {.cuts = TYPICAL_CUTS,
      .list = TYPICAL_LIST,
      .joined = ".concat:a_r.mp4",
      .output = "concat:a_r.mp4"}},
    // As long as the folder allows (255 bytes): the hidden joined name must fit too.
    {"the longest names",
     LONGEST_FITTING + ".mp4",
     {},
     {.cuts = TYPICAL_CUTS,
      .list = TYPICAL_LIST,
      .joined = ".desilence_joined.mp4",
      .output = LONGEST_FITTING + "_r.mp4"}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, FakeFfmpegRun, ::testing::ValuesIn(RUN_CASES),
                         testing::scenario_name<RunCase>);

// Some job runners start programs with SIGCHLD ignored (so children are
// reaped unwaited) and other signals ignored or blocked: the run works all
// the same, and FFmpeg's programs start with default actions, nothing
// blocked.
TEST_F(FakeFfmpeg, SignalSettingsOfTheParentDoNotReachTheRunOrItsChildren) {
  auto under_perl = setup((fakes / "bin").string() + ":");
  const ProgramRun run = testing::run_program(
      {"perl", "-MPOSIX", "-e",
       "$SIG{CHLD} = 'IGNORE'; $SIG{USR1} = 'IGNORE'; $SIG{PIPE} = 'IGNORE';"
       "sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGUSR2, SIGTERM)); exec @ARGV or die",
       testing::desilence_binary()},
      under_perl);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "完了: talk_r.mp4\n");
  // Only the interrupts ignored on purpose (by nohup, say) may stay ignored.
  const unsigned long long may_stay_ignored = (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1)) |
                                              (1ULL << (SIGQUIT - 1)) | (1ULL << (SIGTERM - 1));
  std::istringstream lines(read_file(fakes / "signals"));
  std::size_t children = 0;
  for (std::string key, mask; lines >> key >> mask;) {
    // The C library keeps its own two signals above 31 ignored in children.
    const unsigned long long bits = std::stoull(mask, nullptr, 16) & 0x7fffffffULL;
    if (key == "SigBlk:") {
      EXPECT_EQ(bits, 0u) << "blocked in a child: " << mask;
      ++children;
    } else {
      EXPECT_EQ(bits & ~may_stay_ignored, 0u) << "ignored in a child: " << mask;
    }
  }
  EXPECT_EQ(children, runs().size());
}

// What no run can work in is refused at once, before any FFmpeg run (the
// scan of an hour's recording takes minutes), naming the cause, and the
// folder stays as it was, every file's bytes too: an output name longer
// than the folder allows, a folder at the output name, no recording, an
// output that leads to the recording itself (the result would take its
// place), a recording named like a part (never advice to remove it).
TEST_F(FakeFfmpeg, WhatNoRunCanWorkInIsRefusedBeforeAnyRun) {
  const std::string too_long(251, 'b');  // input 255 bytes, output 257
  const struct {
    const char* scenario;
    std::function<void(const fs::path&)> make;
    std::string mentions;  // "FOLDER" stands for the folder's path
  } cases[] = {
      {"an output name too long",
       [&](const fs::path& folder) {
         fs::rename(folder / "talk.mp4", folder / (too_long + ".mp4"));
       },
       "would be 257 bytes long, more than this folder allows (255)"},
      {"a folder at the output name",
       [](const fs::path& folder) { fs::create_directory(folder / "talk_r.mp4"); },
       "talk_r.mp4 is a folder"},
      {"no recording but a pipe",
       [](const fs::path& folder) {
         fs::remove(folder / "talk.mp4");
         write_file(folder / "TALK.MP4", "");
         fs::create_directory(folder / "backup.mp4");
         ASSERT_EQ(::mkfifo((folder / "x.mp4").c_str(), 0644), 0);
       },
       "x.mp4 is a named pipe"},
      {"no recording at all", [](const fs::path& folder) { fs::remove(folder / "talk.mp4"); },
       "no .mp4 file in FOLDER"},
      {"the output a symbolic link to the recording",
       [](const fs::path& folder) { fs::create_symlink("talk.mp4", folder / "talk_r.mp4"); },
       "talk_r.mp4 is talk.mp4 itself"},
      {"the output a hard link to the recording",
       [](const fs::path& folder) {
         fs::create_hard_link(folder / "talk.mp4", folder / "talk_r.mp4");
       },
       "talk_r.mp4 is talk.mp4 itself"},
      {"the recording named like a part",
       [](const fs::path& folder) { fs::rename(folder / "talk.mp4", folder / "part_0.mp4"); },
       "the recording is named part_0.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    for (const auto& name : folder()) fs::remove_all(work / name);
    write_file(work / "talk.mp4", "the recording");
    forget_runs();
    c.make(work.path());
    const auto before = testing::folder_snapshot(work.path());
    std::string mentions = c.mentions;
    if (const auto at = mentions.find("FOLDER"); at != std::string::npos) {
      mentions.replace(at, 6, work.path().string());
    }
    EXPECT_EQ(testing::failed_run_problem(run_desilence(), mentions), "");
    EXPECT_EQ(runs(), Runs{});
    EXPECT_EQ(testing::folder_snapshot(work.path()), before);
  }
}

TEST_F(FakeFfmpeg, ExistingScratchNameStopsTheRunBeforeAnythingIsWritten) {
  const struct {
    const char* name;
    bool directory;
  } cases[] = {{"part_0.mp4", false},
               {"part_2.mp4", false},
               {"list.txt", false},
               {".talk_r.mp4", false},
               {"part_1.mp4", true}};
  for (const auto& c : cases) {
    forget_runs();
    if (c.directory) {
      fs::create_directory(work / c.name);
    } else {
      write_file(work / c.name, "keep me");
    }
    const Names before = folder();
    const ProgramRun run = run_desilence();
    EXPECT_EQ(testing::failed_run_problem(run, c.name), "");
    // None of them looks like a run's own: named as in the way, never with
    // advice to remove it.
    EXPECT_NE(run.err.find("in the way"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("rm --"), std::string::npos) << run.err;
    EXPECT_EQ(runs(), Runs{}) << c.name;  // refused before the scan
    EXPECT_EQ(folder(), before) << c.name;
    if (!c.directory) {
      EXPECT_EQ(read_file(work / c.name), "keep me");
    }
    fs::remove(work / c.name);
  }
  // A dangling link is an entry too.
  fs::create_symlink("nowhere", work / "part_1.mp4");
  EXPECT_EQ(testing::failed_run_problem(run_desilence(), "part_1.mp4"), "");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work / "part_1.mp4")));
}

// A scratch name taken, or a scratch file swapped for a link, replaced or
// removed while the run works (before a cut, after one, or during the
// join) stops the run before anything is written through it or joined from
// it: the file the link leads to and the earlier output keep their bytes,
// and what took the name stays.
TEST_F(FakeFfmpeg, ScratchTakenOrReplacedDuringTheRunStopsIt) {
  write_file(fakes / "outside", "not yours");
  const std::string outside = (fakes / "outside").string();
  const struct {
    const char* scenario;
    std::string when;  // the stand-in's hook: before or after a run
    std::string script;
    std::string mentions;
    Names left;
    bool joined;
  } cases[] = {
      {"a link planted where a later part will go",
       "then.part_0.mp4",
       "ln -s '" + outside + "' part_1.mp4\n",
       "part_1.mp4",
       {"part_1.mp4", "talk.mp4", "talk_r.mp4"},
       false},
      {"a part swapped for a link before its cut",
       "before.part_1.mp4",
       "rm part_1.mp4 && ln -s '" + outside + "' part_1.mp4\n",
       "part_1.mp4 was removed or replaced",
       {"part_1.mp4", "talk.mp4", "talk_r.mp4"},
       false},
      {"a part replaced after its cut",
       "then.part_2.mp4",
       "echo theirs > other; mv other part_0.mp4\n",
       "part_0.mp4 was removed or replaced",
       {"part_0.mp4", "talk.mp4", "talk_r.mp4"},
       false},
      {"a part removed after its cut",
       "then.part_2.mp4",
       "rm part_0.mp4\n",
       "part_0.mp4 was removed or replaced",
       {"talk.mp4", "talk_r.mp4"},
       false},
      {"a part replaced as the join starts",
       "before.join",
       "rm part_1.mp4 && ln -s part_0.mp4 part_1.mp4\n",
       "part_1.mp4 was removed or replaced",
       {"part_1.mp4", "talk.mp4", "talk_r.mp4"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    for (const auto& name : folder()) {
      if (name != "talk.mp4") fs::remove(work / name);
    }
    write_file(work / "talk_r.mp4", "earlier output");
    forget_runs();
    scenario(c.when, c.script);
    EXPECT_EQ(testing::failed_run_problem(run_desilence(), c.mentions), "");
    EXPECT_EQ(ran("join"), c.joined);
    EXPECT_EQ(folder(), c.left);
    EXPECT_EQ(read_file(fakes / "outside"), "not yours");
    EXPECT_EQ(read_file(work / "talk_r.mp4"), "earlier output");
    if (fs::is_regular_file(fs::symlink_status(work / "part_0.mp4"))) {
      EXPECT_EQ(read_file(work / "part_0.mp4"), "theirs\n");
    }
    fs::remove(fakes / c.when);
  }
}

TEST_F(FakeFfmpeg, SecondRunInTheFolderFailsAtOnceAndTheFirstCompletes) {
  scenario("hang.part_1.mp4");
  testing::Program first({testing::desilence_binary()}, setup((fakes / "bin").string() + ":"));
  ASSERT_TRUE(hanging_run_started());
  const ProgramRun second = run_desilence();
  EXPECT_EQ(
      testing::failed_run_problem(second, "another desilence run is working in this folder now"),
      "");
  scenario("release");
  const ProgramRun run = first.wait();
  EXPECT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
  EXPECT_TRUE(written_by_the_join(work / "talk_r.mp4"));
}

struct FailureCase {
  const char* scenario;
  Files files;
  std::string mentions;
  std::string last_run;  // the role of the run the failure came at or after
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.scenario;
}

class FakeFfmpegFailure : public FakeFfmpeg, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FakeFfmpegFailure, EndsTheRunAndLeavesNoScratchAndTheEarlierOutput) {
  const FailureCase& c = GetParam();
  write_file(work / "talk_r.mp4", "earlier output");
  for (const auto& [name, text] : c.files) scenario(name, text);
  EXPECT_EQ(testing::failed_run_problem(run_desilence(), c.mentions), "");
  ASSERT_FALSE(roles().empty());
  EXPECT_EQ(roles().back(), c.last_run);
  EXPECT_EQ(folder(), (Names{"talk.mp4", "talk_r.mp4"}));
  EXPECT_EQ(read_file(work / "talk_r.mp4"), "earlier output");
}

const FailureCase FAILURE_CASES[] = {
    {"scan fails",
     {{"fail.scan",
       "Error while decoding stream #0:1: Invalid data found when processing input\n"}},
     "ffmpeg could not scan talk.mp4 for silence (exit status 1): Error while decoding stream "
     "#0:1: Invalid data found when processing input",
     "scan"},
    {"silence time not a number",
     {{"scan.report", "lavfi.silence_start=12.5.\n"}},
     "\"lavfi.silence_start=12.5.\"",
     "scan"},
    {"duration report unreadable",
     {{"times.json", R"({"format": {}})"}},
     "ffprobe reported no duration for talk.mp4",
     "times"},
    {"sound track without an index",
     {{"times.json", times_report(R"({"codec_type": "audio"})")}},
     "unreadable list of the audio tracks of talk.mp4",
     "times"},
    {"keyframe report unreadable",
     {{"keyframes.csv", "packet,soon,1.0,K_\n"}},
     "ffprobe wrote an unreadable keyframe report for talk.mp4",
     "keyframes"},
    {"keyframe probe fails",
     {{"fail.keyframes", "[h264 @ 0x5] no frame!\n"}},
     "ffprobe could not list the keyframes of talk.mp4 (exit status 1): no frame!",
     "keyframes"},
    {"all silent", {{"scan.report", scan_report({{"0", ""}})}}, "nothing to write", "keyframes"},
    {"merged scan fails",
     {{"times.json", times_report(R"({"index": 1, "codec_type": "audio"},
                                     {"index": 2, "codec_type": "audio"})")},
      {"fail.merged-scan", "Cannot find a matching stream for unlabeled input pad 0 on filter\n"}},
     "ffmpeg could not scan talk.mp4 for silence (exit status 1): Cannot find a matching stream",
     "merged-scan"},
    {"two sound tracks, one wider than a merged scan takes",
     {{"times.json", times_report(R"({"index": 1, "codec_type": "audio", "channels": 10},
                                     {"index": 2, "codec_type": "audio", "channels": 2})")}},
     "talk.mp4 has a sound track of 10 channels besides others; desilence hears several sound "
     "tracks together only when each has at most 8, so make a copy that keeps that sound track "
     "alone (mkdir -p edited && ffmpeg -n -i 'talk.mp4' -map 0:V -map 0:1 -c copy "
     "'edited/talk.mp4'), or one without it (mkdir -p edited && ffmpeg -n -i 'talk.mp4' -map 0 "
     "-map -0:1 -c copy 'edited/talk.mp4'), and run desilence on it (cd edited && desilence)",
     "times"},
    {"cut fails",
     {{"fail.part_1.mp4",
       "[mp4 @ 0x1] Could not write header\n    Last message repeated 1 times\n"
       "Conversion failed!\n"}},
     "(exit status 1): Could not write header",
     "part_1.mp4"},
    {"cut dies by a signal", {{"kill.part_0.mp4", ""}}, "signal 9", "part_0.mp4"},
    {"cut writes nothing",
     {{"nofile.part_1.mp4", ""}},
     "wrote nothing to part_1.mp4",
     "part_1.mp4"},
    {"cut leaves no index",
     {{"noindex.part_2.mp4", ""}},
     "part_2.mp4 without its index",
     "part_2.mp4"},
    {"cut leaves only a header",
     {{"headeronly.part_0.mp4", ""}},
     "part_0.mp4 without any picture or sound",
     "part_0.mp4"},
    // The first piece starts before 0 (the lead); the message starts at 0.
    {"the first part holds less than planned",
     {{"short.part_0.mp4", ""}},
     "talk.mp4 is damaged: from 0.000 s to 3.500 s it holds 1.750 s",
     "part_2.mp4"},
    {"a part holds less than planned, in a damaged recording",
     {{"short.part_1.mp4", ""}},
     "talk.mp4 is damaged: from 5.098 s to 20.000 s it holds 7.451 s",
     "part_2.mp4"},
    {"join fails",
     {{"fail.join", "list.txt: Invalid data found when processing input\n"}},
     "list.txt: Invalid data found",
     "join"},
    {"join passes over a part",
     {{"then.join", "echo \"[concat @ 0x1] Impossible to open 'part_1.mp4'\" >&2"}},
     "Impossible to open 'part_1.mp4'",
     "join"},
    {"joined file has no index", {{"noindex.join", ""}}, "the joined result is incomplete", "join"},
    {"joined file too short",
     {{"short.join", ""}},
     "the joined result's picture track 1 holds 13277 pictures, not the 26554 of its parts",
     "join"},
    // As if the list were rewritten in place with more entries.
    {"joined file longer than its parts",
     {{"long.join", ""}},
     "the joined result lasts 39.831 s, more than the 26.554 s of its parts",
     "join"},
    {"joined file without a track of its parts",
     {{"kinds.join", "vide"}},
     "the joined result holds 1 picture track and 0 sound tracks, not the 1 picture track and 1 "
     "sound track of its parts",
     "join"},
    // The recording overwritten in place while it is cut: the broken part
    // is blamed on that, not on the folder's free space.
    {"the recording overwritten during the cuts",
     {{"before.part_1.mp4", "printf 'another video' > talk.mp4"}, {"noindex.part_1.mp4", ""}},
     "talk.mp4 changed while desilence worked on it; if it is still being recorded or copied, "
     "wait until that is done",
     "part_1.mp4"},
    // ulimit -f: the kernel ends a program that writes past it by SIGXFSZ.
    {"a cut past the file-size limit",
     {{"before.part_1.mp4", "kill -XFSZ $PPID; sleep 1"}},
     "(signal 25 (File size limit exceeded)); it went past the largest file this shell lets a "
     "program write (ulimit -f): raise that limit (ulimit -f unlimited) and run desilence again",
     "part_1.mp4"},
    // A part that lost a track (a stream copy that could not start it
    // there) would join another track's packets in its place.
    {"a part without a track of the recording",
     {{"kinds.part_2.mp4", "vide"}},
     "ffmpeg cut part_2.mp4 from talk.mp4 (21.848 s to 30.000 s) with 1 picture track and 0 sound "
     "tracks, not the 1 picture track and 1 sound track of the recording",
     "part_2.mp4"},
};

INSTANTIATE_TEST_SUITE_P(Stages, FakeFfmpegFailure, ::testing::ValuesIn(FAILURE_CASES),
                         testing::scenario_name<FailureCase>);

TEST_F(FakeFfmpeg, MissingFfmpegOrFfprobeEndsTheRun) {
  const ProgramRun run = testing::run_program({testing::desilence_binary()}, [&] {
    auto no_ffmpeg = setup("");
    no_ffmpeg.environment[0] = "PATH=" + (work / "no-such-folder").string();
    return no_ffmpeg;
  }());
  // ffprobe runs first.
  EXPECT_EQ(testing::failed_run_problem(run, "cannot start ffprobe"), "");
}

// The commands a failure's message gives the user, in the order given:
// each "mv …" or "rm …" in parentheses.
Names commands_in(const std::string& message) {
  Names commands;
  for (std::size_t at = message.find('('); at != std::string::npos;
       at = message.find('(', at + 1)) {
    const std::string rest = message.substr(at + 1);
    if (!rest.starts_with("mv ") && !rest.starts_with("rm ")) continue;
    bool quoted = false;
    std::size_t end = 0;
    for (; end < rest.size() && (quoted || rest[end] != ')'); ++end) {
      if (rest[end] == '\'') quoted = !quoted;
    }
    commands.push_back(rest.substr(0, end));
  }
  return commands;
}

// The contents of every file in `folder` (not below it), sorted.
Names contents_of(const fs::path& folder) {
  Names contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) contents.push_back(read_file(entry.path()));
  }
  std::sort(contents.begin(), contents.end());
  return contents;
}

// Whether every one of `wanted` is still among `contents` (both sorted).
bool holds_all(const Names& contents, const Names& wanted) {
  return std::includes(contents.begin(), contents.end(), wanted.begin(), wanted.end());
}

// A folder as a user or an earlier run left it, and the output the user
// gets by following every command desilence prints, literally, until a
// run completes.
struct AdviceCase {
  const char* scenario;
  Files files;         // the folder's files ("NAME/" a folder)
  std::string output;  // of the run that completes
};

void PrintTo(const AdviceCase& c, std::ostream* out) {
  *out << c.scenario;
}

class PrintedAdvice : public FakeFfmpeg, public ::testing::WithParamInterface<AdviceCase> {};

const std::string MP4_START = std::string("\0\0\0\x18", 4) + "ftypisom";

// Nothing but a record of what a run made tells its leftovers from a
// user's files: names and first bytes alike can be the user's. Whatever a
// run says to do, done literally, loses, replaces or shortens none of the
// user's files, and the run after it shortens the user's recording.
TEST_P(PrintedAdvice, LosesNoFileOfTheUsersAndEndsWithTheRecordingShortened) {
  const AdviceCase& c = GetParam();
  fs::remove(work / "talk.mp4");
  for (const auto& [name, bytes] : c.files) {
    if (name.ends_with('/')) {
      fs::create_directory(work / name);
    } else {
      write_file(work / name, bytes);
    }
  }
  const Names users = contents_of(work.path());
  const ProgramRun run = follow_advice([&](const std::string& command) {
    EXPECT_TRUE(holds_all(contents_of(work.path()), users)) << "lost by: " << command;
  });
  EXPECT_FALSE(said.empty()) << "no advice was needed";
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "完了: " + c.output + "\n");
  ASSERT_TRUE(written_by_the_join(work / c.output));
  EXPECT_TRUE(holds_all(contents_of(work.path()), users)) << "a file of the user's was replaced";
}

const AdviceCase ADVICE_CASES[] = {
    // A course downloaded in parts, or a camera that splits: the user's own
    // MP4 files at the names of parts.
    {"a recording in parts named as a run names its parts",
     {{"talk.mp4", "the recording"},
      {"part_1.mp4", MP4_START + "one"},
      {"part_2.mp4", MP4_START + "two"}},
     "talk_r.mp4"},
    {"only parts", {{"part_3.mp4", MP4_START + "three"}}, "recording_part_3_r.mp4"},
    {"a part name holding two bytes",
     {{"talk.mp4", "the recording"}, {"part_0.mp4", "ab"}},
     "talk_r.mp4"},
    {"a list, notes and a folder at scratch names",
     {{"talk.mp4", "the recording"},
      {"list.txt", "file 'part_0.mp4'\n"},
      {"part_2.mp4", "my own notes"},
      {".talk_r.mp4/", ""}},
     "talk_r.mp4"},
    // On a disk that exchanges names a run never keeps anything there.
    {"a video of the user's at the earlier output's place",
     {{"talk.mp4", "the recording"}, {".talk_r.mp4.earlier", MP4_START + "mine"}},
     "talk_r.mp4"},
    // A copy of a whole folder that a killed run left: new files, whatever
    // the record says.
    {"a record copied with the files it names",
     {{"talk.mp4", "the recording"},
      {".desilence_run",
       "desilence run record 1\nrecord 1 2 - - .desilence_run\nscratch 1 3 - - part_0.mp4\n"},
      {"part_0.mp4", MP4_START}},
     "talk_r.mp4"},
};

INSTANTIATE_TEST_SUITE_P(Folders, PrintedAdvice, ::testing::ValuesIn(ADVICE_CASES),
                         testing::scenario_name<AdviceCase>);

// Runs desilence, then each command its failure's message gives, literally,
// as a user would (`after_each` looks at the folder after each), until a
// run completes. Each failure must come before any cut, and have its row in
// README's troubleshooting table.
ProgramRun FakeFfmpeg::follow_advice(const std::function<void(const std::string&)>& after_each) {
  ProgramRun run;
  for (int attempt = 0; attempt < 4; ++attempt) {
    run = run_desilence();
    if (run.exit_code == 0) break;
    EXPECT_EQ(testing::failed_run_problem(run, ""), "");
    EXPECT_FALSE(cut_anything()) << "refused only after the work: " << run.err;
    said.push_back(run.err);
    const Names commands = commands_in(run.err);
    EXPECT_FALSE(commands.empty()) << "nothing to do: " << run.err;
    for (const auto& command : commands) {
      testing::ProgramSetup in_work;
      in_work.cwd = work.path();
      testing::run_program({"sh", "-c", command}, in_work);
      if (after_each) after_each(command);
    }
  }
  return run;
}

// A run killed outright (SIGKILL, a power cut) leaves its scratch files and
// its record. The next run knows them by the record, says to remove them,
// and after that completes; a file the user put at one of those names
// since is not the one the record names, and is kept.
TEST_F(FakeFfmpeg, KilledRunsLeftoversAreKnownByItsRecord) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "part_0.mp4 replaced by the user's file" : "as the run left them");
    scenario("hang.part_1.mp4");
    fs::remove(fakes / "started");
    fs::remove(fakes / "release");
    {
      testing::Program killed({testing::desilence_binary()}, setup((fakes / "bin").string() + ":"));
      ASSERT_TRUE(hanging_run_started());
      ::kill(killed.pid(), SIGKILL);
      ::kill(std::stoi(read_file(fakes / "started")), SIGKILL);
      EXPECT_EQ(killed.wait().signal, SIGKILL);
    }
    fs::remove(fakes / "hang.part_1.mp4");
    ASSERT_EQ(folder(), (Names{".desilence_run", "part_0.mp4", "part_1.mp4", "talk.mp4"}));
    if (replaced) {
      fs::remove(work / "part_0.mp4");
      write_file(work / "part_0.mp4", MP4_START + "the user's");
    }
    said.clear();
    forget_runs();
    const ProgramRun run = follow_advice();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const Names left = replaced ? Names{"part_0.mp4.kept", "talk.mp4", "talk_r.mp4"}
                                : Names{"talk.mp4", "talk_r.mp4"};
    EXPECT_EQ(folder(), left);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(),
              replaced
                  ? "desilence: part_0.mp4 is in the way: desilence needs that name for its "
                    "scratch files, and no record of a desilence run names it as its own; rename "
                    "it (mv -n -- 'part_0.mp4' 'part_0.mp4.kept'). .desilence_run and part_1.mp4 "
                    "were made by a desilence run (its record .desilence_run names them) that was "
                    "killed; they are of no use now: remove them (rm -- '.desilence_run' "
                    "'part_1.mp4') and run desilence again\n"
                  : "desilence: .desilence_run, part_0.mp4 and part_1.mp4 were made by a "
                    "desilence run (its record .desilence_run names them) that was killed; they "
                    "are of no use now: remove them (rm -- '.desilence_run' 'part_0.mp4' "
                    "'part_1.mp4') and run desilence again\n");
    if (replaced) {
      EXPECT_EQ(read_file(work / "part_0.mp4.kept"), MP4_START + "the user's");
    }
    fs::remove(work / "talk_r.mp4");
    fs::remove(work / "part_0.mp4.kept");
    forget_runs();
  }
}

// On NFS or SMB the earlier output gets a second name while the result
// takes its place; a disk too full for that name is named as the cause.
TEST_F(FakeFfmpeg, AFullDiskAsTheEarlierOutputIsKeptAsideIsNamed) {
  write_file(work / "talk_r.mp4", "earlier output");
  auto full = setup((fakes / "bin").string() + ":");
  full.environment.push_back(std::string("LD_PRELOAD=") + NO_RENAME_FLAGS);
  full.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  full.environment.push_back("LINK_FAILS_WITH=" + std::to_string(ENOSPC));
  EXPECT_EQ(testing::failed_run_problem(
                testing::run_program({testing::desilence_binary()}, full),
                "cannot put the result in place of talk_r.mp4 (No space left on device); the disk "
                "is full (of data or of file entries): make room and run desilence again; "
                "talk_r.mp4 was left as it was"),
            "");
  EXPECT_EQ(folder(), (Names{"talk.mp4", "talk_r.mp4"}));
  EXPECT_EQ(read_file(work / "talk_r.mp4"), "earlier output");
}

// A run on a folder whose renames take no flags (FAT, NFS, SMB), killed
// outright as it puts its result in place of an earlier output: the next
// run says what each file is, by the record, and what it says to do loses
// neither output.
TEST_F(FakeFfmpeg, RunKilledAsItPutsTheResultInPlace) {
  const struct {
    const char* scenario;
    Names environment;
    std::string says;
    Names left;  // after the advice is followed and a run completes
  } cases[] = {
      {"FAT, after the result took the output's name",
       {"NO_HARD_LINKS=1", "KILL_AFTER_RENAME=2"},
       ".talk_r.mp4.earlier holds the earlier talk_r.mp4, kept aside by a desilence run that was "
       "killed as it put its result in place: the new talk_r.mp4 is in place; keep the earlier "
       "one under a name of its own (mv -n -- '.talk_r.mp4.earlier' 'talk_r.mp4.earlier'), or "
       "remove it (rm -- '.talk_r.mp4.earlier')",
       {"talk.mp4", "talk_r.mp4", "talk_r.mp4.earlier"}},
      {"FAT, after the earlier output was moved aside",
       {"NO_HARD_LINKS=1", "KILL_AFTER_RENAME=1"},
       ".talk_r.mp4.earlier holds the earlier talk_r.mp4, kept aside by a desilence run that was "
       "killed as it put its result in place: put it back (mv -n -- '.talk_r.mp4.earlier' "
       "'talk_r.mp4')",
       {"talk.mp4", "talk_r.mp4"}},
      {"NFS, after the earlier output got its second name",
       {"KILL_AFTER_LINK=1"},
       ".talk_r.mp4.earlier is a second name of talk_r.mp4, made by a desilence run that was "
       "killed as it put its result in place; talk_r.mp4 is the earlier output, as it was: remove "
       "the second name (rm -- '.talk_r.mp4.earlier')",
       {"talk.mp4", "talk_r.mp4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    for (const auto& name : folder()) {
      if (name != "talk.mp4") fs::remove(work / name);
    }
    write_file(work / "talk_r.mp4", "earlier output");
    auto killed = setup((fakes / "bin").string() + ":");
    killed.environment.push_back(std::string("LD_PRELOAD=") + NO_RENAME_FLAGS);
    killed.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    for (const auto& setting : c.environment) killed.environment.push_back(setting);
    ASSERT_EQ(testing::run_program({testing::desilence_binary()}, killed).signal, SIGKILL);
    said.clear();
    forget_runs();
    const ProgramRun run = follow_advice();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.front().find(c.says), std::string::npos) << said.front();
    EXPECT_EQ(folder(), c.left);
    EXPECT_TRUE(written_by_the_join(work / "talk_r.mp4"));
    if (fs::exists(work / "talk_r.mp4.earlier")) {
      EXPECT_EQ(read_file(work / "talk_r.mp4.earlier"), "earlier output");
    }
  }
}

// In a folder shared by several users (the sticky bit, as /tmp has) an
// output of another user's is never replaced, not even by root, and that is
// found out before the work; an output of one's own is replaced as anywhere.
TEST_F(FakeFfmpeg, AnotherUsersOutputInASharedFolderIsRefusedBeforeTheWork) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  fs::permissions(work.path(), fs::perms::all | fs::perms::sticky_bit);
  write_file(work / "talk_r.mp4", "another user's");
  ASSERT_EQ(::chown((work / "talk_r.mp4").c_str(), 12345, 12345), 0);
  EXPECT_EQ(testing::failed_run_problem(
                run_desilence(),
                "talk_r.mp4 belongs to another user (uid 12345) in a folder shared by several "
                "users (sticky, as /tmp is), and desilence replaces no one else's file; shorten a "
                "copy in a folder of your own (mkdir -p ~/desilence && cp -n -- 'talk.mp4' "
                "~/desilence/ && cd ~/desilence && desilence)"),
            "");
  EXPECT_EQ(runs(), Runs{});
  EXPECT_EQ(read_file(work / "talk_r.mp4"), "another user's");
  ASSERT_EQ(::chown((work / "talk_r.mp4").c_str(), 0, 0), 0);
  EXPECT_EQ(testing::completed_run_problem(run_desilence(), work.path(), "talk.mp4", "talk_r.mp4"),
            "");
}

// A folder the user may not write in is found out before any FFmpeg run
// (the scan of an hour's recording takes minutes), with a copy that works.
TEST_F(FakeFfmpeg, AFolderTheUserCannotWriteInIsRefusedBeforeTheWork) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run desilence as another user";
  fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  fs::permissions(work / "talk.mp4", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
  auto as_nobody = setup((fakes / "bin").string() + ":");
  const ProgramRun run = testing::run_program(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", testing::desilence_binary()},
      as_nobody);
  EXPECT_EQ(testing::failed_run_problem(
                run, "cannot write in the folder " + work.path().string() +
                         " (Permission denied); desilence writes its scratch files and the output "
                         "beside the recording: copy the recording into a folder you may write in "
                         "and run desilence there (mkdir -p ~/desilence && cp -n -- 'talk.mp4' "
                         "~/desilence/ && cd ~/desilence && desilence)"),
            "");
  EXPECT_EQ(runs(), Runs{});
}

TEST_F(FakeFfmpeg, InterruptStopsTheChildRemovesScratchAndDiesByTheSignal) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    scenario("hang.part_1.mp4");
    fs::remove(fakes / "started");
    testing::Program desilence({testing::desilence_binary()},
                               setup((fakes / "bin").string() + ":"));
    ASSERT_TRUE(hanging_run_started());
    ASSERT_TRUE(fs::exists(work / "part_1.mp4"));
    const pid_t child = std::stoi(read_file(fakes / "started"));
    ::kill(desilence.pid(), signal_number);
    const ProgramRun run = desilence.wait();
    EXPECT_EQ(run.signal, signal_number) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("desilence: interrupted")) << run.err;
    EXPECT_EQ(folder(), (Names{"talk.mp4"}));
    EXPECT_NE(::kill(child, 0), 0) << "the cutting run was left running";
  }
}

// Another program removes the whole folder during the run: the message
// says so, instead of blaming ffmpeg for the parts it could not read.
TEST_F(FakeFfmpeg, FolderRemovedDuringTheRunIsNamedAsTheCause) {
  for (const char* role : {"join", "part_1.mp4"}) {
    SCOPED_TRACE(role);
    fs::create_directories(work.path());
    write_file(work / "talk.mp4", "the recording");
    scenario(std::string("before.") + role, "rm -rf \"$PWD\"");
    // The join is told the list is gone; a cut ends well, its part gone.
    if (role == std::string("join")) scenario("fail.join", "list.txt: No such file or directory\n");
    EXPECT_EQ(testing::failed_run_problem(run_desilence(),
                                          "the folder desilence works in was removed while it ran"),
              "");
    fs::remove(fakes / (std::string("before.") + role));
  }
}

// A job runner that starts desilence with the interrupts blocked: SIGTERM
// still stops it, cleans up and ends it by that signal.
TEST_F(FakeFfmpeg, InterruptStopsARunStartedWithTheInterruptsBlocked) {
  scenario("hang.part_1.mp4");
  testing::Program desilence({"perl", "-MPOSIX", "-e",
                              "sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGINT, SIGTERM, SIGHUP));"
                              "exec @ARGV or die",
                              testing::desilence_binary()},
                             setup((fakes / "bin").string() + ":"));
  ASSERT_TRUE(hanging_run_started());
  ::kill(desilence.pid(), SIGTERM);
  // A signal that never arrives leaves the run hanging.
  const ProgramRun run = wait_releasing(desilence, std::chrono::seconds(5));
  EXPECT_EQ(run.signal, SIGTERM) << run.err;
  EXPECT_EQ(folder(), (Names{"talk.mp4"}));
}

// An interrupt at the very end, as the output is put in place: the output
// stays, the message says so, and the run still ends by the signal, so a
// loop around it stops.
TEST_F(FakeFfmpeg, InterruptAtTheLastMomentStillEndsByTheSignal) {
  auto preloaded = setup((fakes / "bin").string() + ":");
  preloaded.environment.push_back(std::string("LD_PRELOAD=") + INTERRUPT_AT_RENAME);
  // A sanitized build wants its runtime first; the preloaded library comes first here.
  preloaded.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  const ProgramRun run = testing::run_program({testing::desilence_binary()}, preloaded);
  EXPECT_EQ(run.signal, SIGINT) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "desilence: interrupted by SIGINT; talk_r.mp4 was written and this run's scratch "
            "files were removed\n");
  EXPECT_EQ(folder(), (Names{"talk.mp4", "talk_r.mp4"}));
  EXPECT_TRUE(written_by_the_join(work / "talk_r.mp4"));
}

// Another program puts a link in the joined file's place after the last
// check, just before the rename: the output is never that link, the
// earlier output and the decoy stay as they were, and the run fails.
TEST_F(FakeFfmpeg, JoinedFileSwappedJustBeforeTheRenameLeavesTheEarlierOutput) {
  write_file(work / "decoy.txt", "someone else's");
  write_file(work / "talk_r.mp4", "earlier output");
  auto preloaded = setup((fakes / "bin").string() + ":");
  preloaded.environment.push_back(std::string("LD_PRELOAD=") + SWAP_AT_RENAME);
  preloaded.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  const ProgramRun run = testing::run_program({testing::desilence_binary()}, preloaded);
  EXPECT_EQ(testing::failed_run_problem(run,
                                        "was replaced just as desilence put it in place of "
                                        "talk_r.mp4"),
            "");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(work / "talk_r.mp4")));
  EXPECT_EQ(read_file(work / "talk_r.mp4"), "earlier output");
  EXPECT_EQ(read_file(work / "decoy.txt"), "someone else's");
  // The link in the joined file's place is not this run's to remove.
  EXPECT_EQ(folder(), (Names{".talk_r.mp4", "decoy.txt", "talk.mp4", "talk_r.mp4"}));
}

// Ctrl-C reaches the whole foreground process group: the loop, desilence and
// its ffmpeg. The loop must stop at the folder it was in.
TEST_F(FakeFfmpeg, InterruptStopsAShellLoopAroundIt) {
  for (const char* name : {"a", "b", "c"}) {
    fs::create_directory(work / name);
    write_file(work / name / "talk.mp4", "the recording");
  }
  fs::remove(work / "talk.mp4");
  scenario("hang.part_1.mp4");
  const std::string loop = "for d in a b c; do (cd \"$d\" && exec '" + testing::desilence_binary() +
                           "'); echo \"after $d: $?\" >> '" + (fakes / "loop").string() + "'; done";
  // setsid puts the loop in a process group of its own, as a shell's job is.
  testing::Program shell({"setsid", "bash", "-c", loop}, setup((fakes / "bin").string() + ":"));
  ASSERT_TRUE(hanging_run_started());
  ::kill(-shell.pid(), SIGINT);
  // A loop that goes on would hang in the next folder.
  const ProgramRun run = wait_releasing(shell, std::chrono::seconds(10));
  EXPECT_EQ(run.signal, SIGINT) << run.err;
  EXPECT_FALSE(fs::exists(fakes / "loop")) << read_file(fakes / "loop");
  EXPECT_EQ(testing::folder_names(work / "a"), (Names{"talk.mp4"}));
  EXPECT_EQ(testing::folder_names(work / "b"), (Names{"talk.mp4"}));
}

}  // namespace
}  // namespace desilence
