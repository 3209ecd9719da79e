// Runs the desilence binary with stand-ins for ffmpeg and ffprobe first on
// PATH: they record every argument vector and answer from scenario files, so
// these tests pin down exact command lines, the list file, what is left in the
// folder, and every failure path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "analysis/segment_plan.h"
#include "analysis/silence_scan.h"
#include "assembly/join.h"
#include "common/seconds.h"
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

// One script serves as both programs. A cut or join looks for files named
// after its role (the part name, or "join"): fail.ROLE (its text goes to
// stderr, exit 1), kill.ROLE (dies by SIGKILL), nofile.ROLE (writes nothing,
// exit 0), noindex.ROLE and headeronly.ROLE (a part without its index, or
// without media data; otherwise a part is the smallest whole MP4), hang.ROLE
// (writes its output, then waits for a file "release" or to be stopped),
// before.ROLE (run by bash before it writes anything), then.ROLE (run by bash after writing its
// output, in the work folder). The duration probe of the joined file answers from joined.json when
// there is one.
constexpr const char* FAKE_PROGRAM = R"SH(#!/bin/bash
name=$(basename "$0")
{ printf '%s' "$name"; printf '\x1f%s' "$@"; printf '\n'; } >> "$FAKE_DIR/runs"
readlink /proc/$$/fd/0 >> "$FAKE_DIR/stdin"
while read -r key value; do
  case $key in SigBlk:|SigIgn:) printf '%s %s\n' "$key" "$value" >> "$FAKE_DIR/signals" ;; esac
done < /proc/$$/status
last="${@: -1}"
case "$name $*" in
  "ffprobe "*-show_format*" .talk_r.mp4") cat "$FAKE_DIR/joined.json" 2>/dev/null || cat "$FAKE_DIR/duration.json"; exit 0 ;;
  "ffprobe "*-show_format*) cat "$FAKE_DIR/duration.json"; exit 0 ;;
  "ffprobe "*stream=index*) cat "$FAKE_DIR/audio.csv" 2>/dev/null || echo 1; exit 0 ;;
  "ffprobe "*-show_entries*)
    if [ -f "$FAKE_DIR/keyframes.fail" ]; then cat "$FAKE_DIR/keyframes.fail" >&2; echo '{ }'; exit 1; fi
    cat "$FAKE_DIR/keyframes.csv" 2>/dev/null; exit 0 ;;
  "ffmpeg "*" -filter_complex "*) cat "$FAKE_DIR/merged.report" >&3; exit 0 ;;
  "ffmpeg "*" -af "*)
    cat "$FAKE_DIR/scan.err" >&2 2>/dev/null; cat "$FAKE_DIR/scan.report" >&3
    exit "$(cat "$FAKE_DIR/scan.exit" 2>/dev/null || echo 0)" ;;
  "ffmpeg "*" concat "*) cp list.txt "$FAKE_DIR/list_at_join"; role=join ;;
  *) role=$(basename "$(readlink /proc/$$/fd/3)") ;;  # the part it was handed
esac
if [ -f "$FAKE_DIR/before.$role" ]; then bash "$FAKE_DIR/before.$role"; fi
if [ -f "$FAKE_DIR/fail.$role" ]; then cat "$FAKE_DIR/fail.$role" >&2; exit 1; fi
if [ -f "$FAKE_DIR/kill.$role" ]; then kill -9 $$; fi
if [ -f "$FAKE_DIR/nofile.$role" ]; then exit 0; fi
if [ "$role" = join ]; then
  echo "fake $role" > "${last#file:}"
elif [ -f "$FAKE_DIR/noindex.$role" ]; then  # the media data, no index: a trailer not written
  printf '\0\0\0\x0cmdatfake' > "$last"
else
  # The smallest whole MP4 part: an index whose movie header gives the cut's
  # length in milliseconds (half of it for short.ROLE), and some media data.
  while [ $# -gt 0 ] && [ "$1" != -ss ]; do shift; done
  ms=$(awk "BEGIN { printf \"%d\", ($4 - $2) * 1000 + 0.5 }")
  if [ -f "$FAKE_DIR/short.$role" ]; then ms=$((ms / 2)); fi
  be32() { printf "\\x%02x\\x%02x\\x%02x\\x%02x" $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
  media='\0\0\0\x0cmdatfake'
  if [ -f "$FAKE_DIR/headeronly.$role" ]; then media='\0\0\0\x08mdat'; fi
  printf "\0\0\0\x24moov\0\0\0\x1cmvhd\0\0\0\0\0\0\0\0\0\0\0\0$(be32 1000)$(be32 "$ms")$media" > "$last"
fi
if [ -f "$FAKE_DIR/then.$role" ]; then bash "$FAKE_DIR/then.$role"; fi
if [ -f "$FAKE_DIR/hang.$role" ]; then
  echo $$ > "$FAKE_DIR/started.tmp" && mv "$FAKE_DIR/started.tmp" "$FAKE_DIR/started"
  while [ ! -f "$FAKE_DIR/release" ]; do sleep 0.05; done
fi
exit 0
)SH";

// The silence filter's report as its metadata printer writes it to /dev/fd/3.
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

const std::string TYPICAL_SCAN = scan_report({{"3.5", "5.25"}, {"20", "22"}});

const Names SCAN = {"ffmpeg", "-i", "talk.mp4", "-af", silence_report_filter(), "-f", "null", "-"};
const Names PROBE = {"ffprobe", "-v",           "quiet",         "-print_format",
                     "json",    "-show_format", "-show_streams", "talk.mp4"};
const Names KEYFRAMES = {"ffprobe",
                         "-v",
                         "error",
                         "-select_streams",
                         "V:0",
                         "-skip_frame",
                         "nokey",
                         "-show_entries",
                         "packet=pts_time,dts_time,flags:frame=pts_time,pict_type",
                         "-of",
                         "csv",
                         "talk.mp4"};

const Names AUDIO_TRACKS = {
    "ffprobe",       "-v",           "error", "-select_streams", "a",
    "-show_entries", "stream=index", "-of",   "csv=p=0",         "talk.mp4"};
// The join's result checked before it becomes the output.
const Names CHECK = {"ffprobe", "-v",           "quiet",         "-print_format",
                     "json",    "-show_format", "-show_streams", ".talk_r.mp4"};

// A cut and the join write through the descriptor they were handed
// (/dev/fd/3), never through a name; the stand-in learns the part from it.
Names cut(const std::string& input, const std::string& from, const std::string& to) {
  return {"ffmpeg",  "-y",           "-i",   input,  "-ss",      from, "-to",
          to,        "-map",         "0:V?", "-map", "0:a?",     "-c", "copy",
          "-strict", "experimental", "-f",   "mp4",  "/dev/fd/3"};
}

Names join(const std::string& input) {
  return {"ffmpeg",
          "-y",
          "-f",
          "concat",
          "-safe",
          "0",
          "-i",
          "list.txt",
          "-i",
          input,
          "-map",
          "0:V?",
          "-map",
          "0:a?",
          "-map_metadata",
          "1",
          "-map_chapters",
          "-1",
          "-c",
          "copy",
          "-strict",
          "experimental",
          "-f",
          "mp4",
          "/dev/fd/3"};
}

class FakeFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(fakes / "bin");
    for (const char* program : {"ffmpeg", "ffprobe"}) {
      write_file(fakes / "bin" / program, FAKE_PROGRAM);
      fs::permissions(fakes / "bin" / program, fs::perms::owner_all);
    }
    scenario("scan.report", TYPICAL_SCAN);
    scenario("duration.json", R"({"format": {"filename": "talk.mp4", "duration": "30.000000"}})");
    write_file(work / "talk.mp4", "the recording");
  }

  void scenario(const std::string& name, const std::string& text = "") {
    write_file(fakes / name, text);
  }

  testing::ProgramSetup setup(const std::string& path_prefix) const {
    testing::ProgramSetup setup;
    setup.cwd = work.path();
    setup.environment = {"PATH=" + path_prefix + std::getenv("PATH"),
                         "FAKE_DIR=" + fakes.path().string()};
    return setup;
  }

  ProgramRun run_desilence() {
    return testing::run_program({testing::desilence_binary()},
                                setup((fakes / "bin").string() + ":"));
  }

  // Every recorded run, one argument vector each, program name first.
  Runs runs() const {
    Runs all;
    if (!fs::exists(fakes / "runs")) return all;
    const std::string log = read_file(fakes / "runs");
    std::size_t line_start = 0;
    for (std::size_t end; (end = log.find('\n', line_start)) != std::string::npos;
         line_start = end + 1) {
      Names run;
      std::size_t field_start = line_start;
      for (std::size_t cut; (cut = log.find('\x1f', field_start)) < end; field_start = cut + 1) {
        run.push_back(log.substr(field_start, cut - field_start));
      }
      run.push_back(log.substr(field_start, end - field_start));
      all.push_back(run);
    }
    return all;
  }

  Names folder() const { return testing::folder_names(work.path()); }

  // Waits up to 10 s for a run that hangs (hang.ROLE) to get there.
  bool hanging_run_started() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(fakes / "started") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(fakes / "started");
  }

  TempDir fakes;
  TempDir work;
};

// A failed run: one "desilence: " line naming what went wrong, no completion line.
void expect_failure(const ProgramRun& run, const std::string& mentions) {
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("desilence: ")) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find(mentions), std::string::npos) << run.err;
}

TEST_F(FakeFfmpeg, TypicalRunMakesExactlyTheseRunsAndLeavesOnlyTheOutput) {
  write_file(fakes / "stdin-source", "input a shell loop still needs\n");
  auto with_stdin = setup((fakes / "bin").string() + ":");
  with_stdin.stdin_path = fakes / "stdin-source";
  const ProgramRun run = testing::run_program({testing::desilence_binary(), "ignored"}, with_stdin);

  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "完了: talk_r.mp4\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(runs(),
            (Runs{SCAN, PROBE, KEYFRAMES, AUDIO_TRACKS,
                  // Each printed time moved by its rounding, toward the sound.
                  cut("talk.mp4", "0.0", "3.500005"), cut("talk.mp4", "5.249995", "20.00005"),
                  cut("talk.mp4", "21.99995", "30.0"), join("talk.mp4"), CHECK}));
  EXPECT_EQ(read_file(fakes / "list_at_join"),
            "file 'part_0.mp4'\nfile 'part_1.mp4'\nfile 'part_2.mp4'\n");
  EXPECT_EQ(folder(), (Names{"talk.mp4", "talk_r.mp4"}));
  EXPECT_EQ(read_file(work / "talk.mp4"), "the recording");
  EXPECT_EQ(read_file(work / "talk_r.mp4"), "fake join\n");
  // Children never read our standard input.
  std::string null_devices;
  for (int i = 0; i < 9; ++i) null_devices += "/dev/null\n";
  EXPECT_EQ(read_file(fakes / "stdin"), null_devices);
}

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
  int children = 0;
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
  EXPECT_EQ(children, 9);
}

TEST_F(FakeFfmpeg, TwoSoundTracksAreScannedMergedAndBothKept) {
  scenario("audio.csv", "1\n2\n");
  // The merged scan hears only the stretch where both tracks are quiet.
  scenario("merged.report", scan_report({{"10", "12.5"}}));
  const ProgramRun run = run_desilence();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const Runs made = runs();
  ASSERT_EQ(made.size(), 9u);
  EXPECT_EQ(made[4], (Names{"ffmpeg", "-i", "talk.mp4", "-vn", "-filter_complex",
                            merged_silence_filter({1, 2}), "-f", "null", "-"}));
  EXPECT_EQ(made[5], cut("talk.mp4", "0.0", "10.00005"));
  EXPECT_EQ(made[6], cut("talk.mp4", "12.49995", "30.0"));
}

TEST_F(FakeFfmpeg, SoundBeforePictureKeepsItsOrderInTheMaps) {
  scenario("audio.csv", "0\n");
  ASSERT_EQ(run_desilence().exit_code, 0);
  const Runs made = runs();
  ASSERT_EQ(made.size(), 9u);
  EXPECT_EQ(Names(made[4].begin() + 8, made[4].begin() + 12),
            (Names{"-map", "0:a?", "-map", "0:V?"}));
  EXPECT_EQ(Names(made[7].begin() + 10, made[7].begin() + 14),
            (Names{"-map", "0:a?", "-map", "0:V?"}));
}

TEST_F(FakeFfmpeg, CutsStartAtKeyframeDecodeTimes) {
  // Keyframes decoded 0.08 s before they show, on a file whose times start at 1.5 s.
  scenario("keyframes.csv",
           "packet,1.500000,1.420000,K_\n"
           "packet,1.580000,1.460000,__\n"
           "frame,1.500000,I\n"
           "packet,5.500000,5.420000,K_\n"
           "frame,5.500000,I\n"
           "packet,22.500000,22.420000,K_\n"
           "frame,22.500000,I\n"
           "packet,23.400000,23.320000,K_\n"
           "frame,23.400000,I\n");
  scenario("duration.json", R"({"format": {"start_time": "1.500000", "duration": "30.0"}})");
  const auto cut_from = [](double decode_time) {
    return seconds_text(decode_time - 1.5 - KEYFRAME_CUT_LEAD);
  };
  const ProgramRun run = run_desilence();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const Runs made = runs();
  ASSERT_EQ(made.size(), 9u);
  EXPECT_EQ(made[2], KEYFRAMES);  // between the duration probe and the first cut
  EXPECT_EQ(made[4], cut("talk.mp4", cut_from(1.42), "3.500005"));
  EXPECT_EQ(made[5], cut("talk.mp4", cut_from(5.42), "20.00005"));
  EXPECT_EQ(made[6], cut("talk.mp4", cut_from(23.32), "30.0"));
}

// Past 10,000 s ffmpeg prints silence times to a tenth of a second or
// worse: the cuts keep every moment that may hold sound.
TEST_F(FakeFfmpeg, RoundedSilenceTimesOfALongRecordingKeepTheSound) {
  scenario("duration.json", R"({"format": {"duration": "200000.0"}})");
  // 10005.037 to 10007.012 s, and a silence of a second at 123456 s.
  scenario("scan.report", scan_report({{"10005", "10007"}, {"123456", "123457"}}));
  ASSERT_EQ(run_desilence().exit_code, 0);
  const Runs made = runs();
  ASSERT_EQ(made.size(), 8u);  // the second silence may hold no silence at all: it stays
  EXPECT_EQ(made[4], cut("talk.mp4", "0.0", "10005.05"));
  EXPECT_EQ(made[5], cut("talk.mp4", "10006.95", "200000.0"));
}

TEST_F(FakeFfmpeg, NamesReachFfmpegAsLocalFilesByteForByte) {
  const struct {
    std::string input, input_argument, output, joined_argument;
  } cases[] = {
      {"caf\xe9.mp4", "caf\xe9.mp4", "caf\xe9_r.mp4", ".caf\xe9_r.mp4"},  // Latin-1, not UTF-8
      {"-talk.mp4", "file:-talk.mp4", "-talk_r.mp4", ".-talk_r.mp4"},
      {"concat:a.mp4|b.mp4", "file:concat:a.mp4|b.mp4", "concat:a_r.mp4", "file:.concat:a_r.mp4"},
  };
  for (const auto& c : cases) {
    fs::remove_all(work.path());
    fs::create_directory(work.path());
    fs::remove(fakes / "runs");
    write_file(work / c.input, "the recording");
    // ffmpeg echoes names raw, so its diagnostics and reports need not be UTF-8.
    scenario("scan.err", "Input #0, mov,mp4, from '" + c.input + "':\n");
    scenario("duration.json",
             "{\"format\": {\"filename\": \"" + c.input + "\", \"duration\": \"30.0\"}}");
    const ProgramRun run = run_desilence();
    EXPECT_EQ(run.exit_code, 0) << c.input << ": " << run.err;
    EXPECT_EQ(run.out, "完了: " + c.output + "\n");
    const Runs made = runs();
    ASSERT_EQ(made.size(), 9u) << c.input;
    EXPECT_EQ(made[0][2], c.input_argument);  // scan: ffmpeg -i INPUT ...
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(made[i].back(), c.input_argument);
    for (std::size_t i = 4; i < 7; ++i) EXPECT_EQ(made[i][3], c.input_argument);  // -y -i INPUT
    EXPECT_EQ(made[7][9], c.input_argument);       // the join takes the recording's tags
    EXPECT_EQ(made[8].back(), c.joined_argument);  // the check of the joined file
    EXPECT_EQ(folder(), (Names{c.input, c.output}));
  }
}

// Names as long as the folder allows (255 bytes): the hidden joined name
// must fit too, and an output name that cannot fit is said so at once.
TEST_F(FakeFfmpeg, LongestNames) {
  fs::remove(work / "talk.mp4");
  const std::string fits(249, 'a');  // input 253 bytes, output 255
  write_file(work / (fits + ".mp4"), "the recording");
  const ProgramRun run = run_desilence();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(runs().at(8).back(), LONG_JOINED_NAME);  // the check of the joined file
  EXPECT_EQ(folder(), (Names{fits + ".mp4", fits + "_r.mp4"}));

  fs::remove_all(work.path());
  fs::create_directory(work.path());
  fs::remove(fakes / "runs");
  const std::string too_long(251, 'b');  // input 255 bytes, output 257
  write_file(work / (too_long + ".mp4"), "the recording");
  expect_failure(run_desilence(), "would be 257 bytes long, more than this folder allows (255)");
  EXPECT_EQ(runs(), Runs{});
  EXPECT_EQ(folder(), (Names{too_long + ".mp4"}));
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
    fs::remove(fakes / "runs");
    if (c.directory) {
      fs::create_directory(work / c.name);
    } else {
      write_file(work / c.name, "keep me");
    }
    const Names before = folder();
    const ProgramRun run = run_desilence();
    expect_failure(run, c.name);
    EXPECT_NE(run.err.find("another desilence run may be working"), std::string::npos);
    EXPECT_EQ(runs().size(), 4u) << c.name;  // scanned and probed, nothing cut or joined
    EXPECT_EQ(folder(), before) << c.name;
    if (!c.directory) {
      EXPECT_EQ(read_file(work / c.name), "keep me");
    }
    fs::remove(work / c.name);
  }
  // A dangling link is an entry too.
  fs::create_symlink("nowhere", work / "part_1.mp4");
  expect_failure(run_desilence(), "part_1.mp4");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work / "part_1.mp4")));
}

TEST_F(FakeFfmpeg, InputNamedLikeAPartIsNeverOverwritten) {
  fs::rename(work / "talk.mp4", work / "part_0.mp4");
  expect_failure(run_desilence(), "part_0.mp4");
  EXPECT_EQ(folder(), (Names{"part_0.mp4"}));
  EXPECT_EQ(read_file(work / "part_0.mp4"), "the recording");
}

TEST_F(FakeFfmpeg, ScratchNameTakenDuringTheRunIsNeverWrittenThroughOrRemoved) {
  write_file(fakes / "outside", "not yours");
  // While part_0 is cut, something plants a link where part_1 will go.
  scenario("then.part_0.mp4", "ln -s '" + (fakes / "outside").string() + "' part_1.mp4\n");
  expect_failure(run_desilence(), "part_1.mp4");
  EXPECT_EQ(read_file(fakes / "outside"), "not yours");
  EXPECT_EQ(folder(), (Names{"part_1.mp4", "talk.mp4"}));  // the link stays; part_0 went
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work / "part_1.mp4")));
}

// Between the claim of a part and its cut, something puts a link to another
// file in the part's place: the cut still writes only into the file the run
// created, and the run stops.
TEST_F(FakeFfmpeg, PartSwappedForALinkBeforeItsCutIsNeverWrittenThrough) {
  write_file(fakes / "outside", "not yours");
  scenario("before.part_1.mp4",
           "rm part_1.mp4 && ln -s '" + (fakes / "outside").string() + "' part_1.mp4\n");
  expect_failure(run_desilence(), "part_1.mp4 was removed or replaced");
  EXPECT_EQ(read_file(fakes / "outside"), "not yours");
  EXPECT_EQ(folder(), (Names{"part_1.mp4", "talk.mp4"}));  // the link stays; part_0 went
}

TEST_F(FakeFfmpeg, ScratchReplacedDuringTheRunIsLeftAndTheJoinNeverRuns) {
  const struct {
    const char* scenario;
    const char* then;
    Names left;
  } cases[] = {
      {"a part replaced", "echo theirs > other; mv other part_0.mp4\n", {"part_0.mp4", "talk.mp4"}},
      {"a part removed", "rm part_0.mp4\n", {"talk.mp4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    fs::remove(fakes / "runs");
    scenario("then.part_2.mp4", c.then);
    expect_failure(run_desilence(), "part_0.mp4 was removed or replaced");
    EXPECT_EQ(runs().size(), 7u);  // no join
    EXPECT_EQ(folder(), c.left);
    if (fs::exists(work / "part_0.mp4")) {
      EXPECT_EQ(read_file(work / "part_0.mp4"), "theirs\n");
      fs::remove(work / "part_0.mp4");
    }
  }
}

TEST_F(FakeFfmpeg, OutputLinkedToTheRecordingIsReplacedNotWrittenThrough) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    fs::remove(work / "talk_r.mp4");
    if (symbolic) {
      fs::create_symlink("talk.mp4", work / "talk_r.mp4");
    } else {
      fs::create_hard_link(work / "talk.mp4", work / "talk_r.mp4");
    }
    const ProgramRun run = run_desilence();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(work / "talk.mp4"), "the recording");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(work / "talk_r.mp4")));
    EXPECT_EQ(read_file(work / "talk_r.mp4"), "fake join\n");
    EXPECT_EQ(folder(), (Names{"talk.mp4", "talk_r.mp4"}));
  }
}

TEST_F(FakeFfmpeg, SecondRunInTheFolderFailsAtOnceAndTheFirstCompletes) {
  scenario("hang.part_1.mp4");
  testing::Program first({testing::desilence_binary()}, setup((fakes / "bin").string() + ":"));
  ASSERT_TRUE(hanging_run_started());
  const ProgramRun second = run_desilence();
  expect_failure(second, "another desilence run may be working in this folder");
  scenario("release");
  const ProgramRun run = first.wait();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "完了: talk_r.mp4\n");
  EXPECT_EQ(folder(), (Names{"talk.mp4", "talk_r.mp4"}));
  EXPECT_EQ(read_file(work / "talk_r.mp4"), "fake join\n");
}

struct FailureCase {
  const char* scenario;
  std::vector<std::pair<std::string, std::string>> files;
  std::string mentions;
  std::size_t runs_made;
};

// Names the case in test listings, in place of its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.scenario;
}

class FakeFfmpegFailure : public FakeFfmpeg, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FakeFfmpegFailure, EndsTheRunAndLeavesNoScratchAndTheEarlierOutput) {
  const FailureCase& c = GetParam();
  write_file(work / "talk_r.mp4", "earlier output");
  for (const auto& [name, text] : c.files) scenario(name, text);
  expect_failure(run_desilence(), c.mentions);
  EXPECT_EQ(runs().size(), c.runs_made);
  EXPECT_EQ(folder(), (Names{"talk.mp4", "talk_r.mp4"}));
  EXPECT_EQ(read_file(work / "talk_r.mp4"), "earlier output");
}

const FailureCase FAILURE_CASES[] = {
    {"scan fails",
     {{"scan.exit", "1"}, {"scan.err", "talk.mp4: Invalid data found when processing input\n"}},
     "talk.mp4: Invalid data found when processing input",
     1},
    {"cut fails",
     {{"fail.part_1.mp4",
       "[mp4 @ 0x1] Could not write header\n    Last message repeated 1 times\n"
       "Conversion failed!\n"}},
     "Could not write header",
     6},
    {"cut dies by a signal", {{"kill.part_0.mp4", ""}}, "signal 9", 5},
    {"join fails",
     {{"fail.join", "list.txt: Invalid data found when processing input\n"}},
     "list.txt: Invalid data found",
     8},
    {"cut writes nothing", {{"nofile.part_1.mp4", ""}}, "wrote nothing to part_1.mp4", 6},
    {"cut leaves no index", {{"noindex.part_2.mp4", ""}}, "part_2.mp4 without its index", 7},
    {"a part holds less than planned, in a damaged recording",
     {{"short.part_1.mp4", ""}},
     "talk.mp4 is damaged: from 5.250 s to 20.000 s it holds 7.375 s",
     7},
    {"cut leaves only a header",
     {{"headeronly.part_0.mp4", ""}},
     "part_0.mp4 without any picture or sound",
     5},
    {"join passes over a part",
     {{"then.join", "echo \"[concat @ 0x1] Impossible to open 'part_1.mp4'\" >&2"}},
     "Impossible to open 'part_1.mp4'",
     8},
    {"joined file has no index",
     {{"joined.json", R"({"format": {"filename": ".talk_r.mp4"}})"}},
     "incomplete",
     9},
    {"joined file too short",
     {{"joined.json", R"({"format": {"duration": "25.5"}})"}},
     "lasts 25.500 s, not the 26.250 s of its parts",
     9},
    {"all silent", {{"scan.report", scan_report({{"0", ""}})}}, "nothing to write", 4},
    {"duration report unreadable", {{"duration.json", "{\"format\": {}}"}}, "no duration", 2},
    {"keyframe report unreadable",
     {{"keyframes.csv", "packet,soon,1.0,K_\n"}},
     "keyframe report",
     3},
    {"keyframe probe fails",
     {{"keyframes.fail", "talk.mp4: Invalid data found when processing input\n"}},
     "ffprobe could not list the keyframes of talk.mp4 (exit status 1): talk.mp4: Invalid data",
     3},
    {"audio track list unreadable", {{"audio.csv", "1\nstream 2\n"}}, "audio tracks", 4},
    {"silence time not a number", {{"scan.report", "lavfi.silence_start=12.5.\n"}}, "12.5.", 1},
};

INSTANTIATE_TEST_SUITE_P(Stages, FakeFfmpegFailure, ::testing::ValuesIn(FAILURE_CASES),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           std::string name = info.param.scenario;
                           for (char& c : name)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST_F(FakeFfmpeg, MissingFfmpegEndsTheRun) {
  const ProgramRun run = testing::run_program({testing::desilence_binary()}, [&] {
    auto no_ffmpeg = setup("");
    no_ffmpeg.environment[0] = "PATH=" + (work / "no-such-folder").string();
    return no_ffmpeg;
  }());
  expect_failure(run, "cannot start ffmpeg");
}

TEST_F(FakeFfmpeg, NoRecordingFailsAtOnceNamingTheFolder) {
  fs::remove(work / "talk.mp4");
  write_file(work / "TALK.MP4", "");
  fs::create_directory(work / "backup.mp4");
  ASSERT_EQ(::mkfifo((work / "x.mp4").c_str(), 0644), 0);
  expect_failure(run_desilence(), work.path().string());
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
  EXPECT_EQ(read_file(work / "talk_r.mp4"), "fake join\n");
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
  // A loop that goes on would hang in the next folder: release it after a while.
  std::atomic<bool> ended = false;
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !ended; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!ended) scenario("release");
  });
  const ProgramRun run = shell.wait();
  ended = true;
  watchdog.join();
  EXPECT_EQ(run.signal, SIGINT) << run.err;
  EXPECT_FALSE(fs::exists(fakes / "loop")) << read_file(fakes / "loop");
  EXPECT_EQ(testing::folder_names(work / "a"), (Names{"talk.mp4"}));
  EXPECT_EQ(testing::folder_names(work / "b"), (Names{"talk.mp4"}));
}

}  // namespace
}  // namespace desilence
