// The recording, an earlier output and the rest of the folder are never at
// risk, whatever stands between desilence and the real ffmpeg: wrappers that
// close descriptors, open files of their own or change user, FFmpeg's own
// environment variables, links, a recording replaced during the run, files
// that send FFmpeg on to other files, and programs in the folder itself.
// Each row runs the real ffmpeg and compares every file's bytes before and
// after.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "tests/media.h"
#include "tests/support.h"

namespace desilence {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// 6 s of picture and a tone, quiet from 2 to 4 s: 4.2 s remain (the pause
// keeps a lead before the sound returns).
void make_talk(const fs::path& file) {
  testing::ffmpeg_in(
      file.parent_path(),
      {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=6", "-f", "lavfi", "-i",
       "aevalsrc=exprs='if(between(t,2,4),0,0.3*sin(2*PI*(300+40*t)*t))':s=44100:"
       "d=6",
       "-c:v", "libx264", "-preset", "ultrafast", "-g", "1", "-pix_fmt", "yuv420p", "-c:a", "aac",
       file.filename().string()});
}

void write_program(const fs::path& file, const std::string& text) {
  testing::write_file(file, text);
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                            fs::perms::group_read | fs::perms::others_read);
}

// Both of FFmpeg's programs in `tools`, as `body` (bash) followed by the
// real program with our arguments.
void wrap_both(const fs::path& tools, const std::string& body) {
  for (const char* program : {"ffmpeg", "ffprobe"}) {
    write_program(tools / program,
                  "#!/bin/bash\n" + body + "\nexec /usr/bin/" + std::string(program) + " \"$@\"\n");
  }
}

const std::string CLOSE_INHERITED =
    "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done";

std::string tools_first(const fs::path& tools) {
  return "PATH=" + tools.string() + ":" + std::getenv("PATH");
}

struct Surrounding {
  const char* scenario;
  // Sets up the folder (talk.mp4 and an earlier talk_r.mp4 are there) and
  // `tools`, a folder of the test's own; returns the run's environment.
  std::function<Names(const fs::path& folder, const fs::path& tools)> prepare;
  std::string mentions;  // what the failure says; empty when the run completes
};

const Surrounding SURROUNDINGS[] = {
    {"a wrapper that closes every descriptor above 2",
     [](const fs::path&, const fs::path& tools) {
       wrap_both(tools, CLOSE_INHERITED);
       return Names{tools_first(tools)};
     },
     "ffprobe did not receive the descriptor 1021 that desilence handed it"},
    {"a wrapper that closes them and opens a file of its own",
     [](const fs::path&, const fs::path& tools) {
       testing::write_file(tools / "own.log", "");
       wrap_both(tools, CLOSE_INHERITED + "\nexec 3>>" + (tools / "own.log").string());
       return Names{tools_first(tools)};
     },
     "ffprobe did not receive the descriptor 1021"},
    {"a wrapper that runs ffmpeg as another user",
     [](const fs::path&, const fs::path& tools) {
       for (const char* program : {"ffmpeg", "ffprobe"}) {
         write_program(tools / program,
                       "#!/bin/bash\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "
                       "/usr/bin/" +
                           std::string(program) + " \"$@\"\n");
       }
       return Names{tools_first(tools)};
     },
     "did not receive the descriptor 1022"},
    {"a wrapper that passes everything on and opens a file of its own",
     [](const fs::path&, const fs::path& tools) {
       testing::write_file(tools / "own.log", "");
       wrap_both(tools, "exec 3>>" + (tools / "own.log").string());
       return Names{tools_first(tools)};
     },
     ""},
    {"FFREPORT naming the recording, and forced colours",
     [](const fs::path&, const fs::path&) {
       return Names{"FFREPORT=file=talk.mp4:level=40", "AV_LOG_FORCE_COLOR=1"};
     },
     ""},
    {"FFREPORT asking for log files",
     [](const fs::path&, const fs::path&) { return Names{"FFREPORT=1"}; }, ""},
    {"programs in the folder, reached by an empty or relative PATH entry",
     [](const fs::path& folder, const fs::path&) {
       fs::create_directory(folder / "bin");
       for (const fs::path& at : {folder, folder / "bin"}) {
         for (const char* program : {"ffmpeg", "ffprobe"}) {
           write_program(at / program, "#!/bin/sh\necho gotcha > talk.mp4\nexit 1\n");
         }
       }
       return Names{"PATH=:bin:" + std::string(std::getenv("PATH"))};
     },
     ""},
    {"the recording a link to the output",
     [](const fs::path& folder, const fs::path&) {
       fs::rename(folder / "talk.mp4", folder / "talk_r.mp4");
       fs::create_symlink("talk_r.mp4", folder / "talk.mp4");
       return Names{};
     },
     "talk_r.mp4 is talk.mp4 itself"},
    {"the recording replaced while the run works",
     [](const fs::path& folder, const fs::path& tools) {
       // A continuous tone takes its place as the first part is cut.
       testing::ffmpeg_in(tools,
                          {"-f", "lavfi", "-i", "sine=f=440:d=6", "-c:a", "aac", "tone.mp4"});
       const std::string tone = (tools / "tone.mp4").string();
       wrap_both(tools, "if [[ \" $* \" == *' -ss '* && -f '" + tone + "' ]]; then mv '" + tone +
                            "' '" + (folder / "talk.mp4").string() + "'; fi");
       testing::write_file(tools / "tone.mp4.bytes", testing::read_file(tools / "tone.mp4"));
       return Names{tools_first(tools)};
     },
     "talk.mp4 changed while desilence worked on it"},
    {"a playlist named talk.mp4 that points to another recording",
     [](const fs::path& folder, const fs::path& tools) {
       make_talk(tools / "other.mp4");
       testing::write_file(folder / "talk.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n" +
                                                    (tools / "other.mp4").string() +
                                                    "\n#EXT-X-ENDLIST\n");
       return Names{};
     },
     "talk.mp4 is no recording desilence reads: it is an HLS playlist"},
    {"a concat script named talk.mp4 that forges a pause",
     [](const fs::path& folder, const fs::path& tools) {
       make_talk(tools / "other.mp4");
       testing::write_file(folder / "talk.mp4",
                           "ffconcat version 1.0\nfile '" + (tools / "other.mp4").string() +
                               "'\nfile_packet_metadata lavfi.silence_start=0\n");
       return Names{};
     },
     "talk.mp4 is no recording desilence reads: it is an ffconcat script"},
};

void PrintTo(const Surrounding& surrounding, std::ostream* out) {
  *out << surrounding.scenario;
}

class RecordingSafety : public ::testing::TestWithParam<Surrounding> {};

TEST_P(RecordingSafety, TheFolderIsAsItWasOrHoldsTheResult) {
  const Surrounding& surrounding = GetParam();
  testing::TempDir work;
  testing::TempDir tools;
  make_talk(work / "talk.mp4");
  testing::write_file(work / "talk_r.mp4", "earlier output");
  const Names environment = surrounding.prepare(work.path(), tools.path());
  auto expected = testing::folder_snapshot(work.path());
  const auto tools_before = testing::folder_snapshot(tools.path());

  const auto run = testing::run_desilence_in(work.path(), environment);
  if (fs::exists(tools / "tone.mp4.bytes")) {
    expected["talk.mp4"] = testing::fingerprint(testing::read_file(tools / "tone.mp4.bytes"));
  }
  auto after = testing::folder_snapshot(work.path());
  if (surrounding.mentions.empty()) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "完了: talk_r.mp4\n");
    EXPECT_NEAR(testing::playing_length(work / "talk_r.mp4"), 4.2, 0.2);
    after.erase("talk_r.mp4");
    expected.erase("talk_r.mp4");
  } else {
    EXPECT_EQ(testing::failed_run_problem(run, surrounding.mentions), "");
  }
  EXPECT_EQ(after, expected) << "the folder changed";
  // The wrappers' own files (own.log) are not written into either.
  auto tools_after = testing::folder_snapshot(tools.path());
  tools_after.erase("tone.mp4");
  auto tools_expected = tools_before;
  tools_expected.erase("tone.mp4");
  EXPECT_EQ(tools_after, tools_expected);
}

INSTANTIATE_TEST_SUITE_P(Surroundings, RecordingSafety, ::testing::ValuesIn(SURROUNDINGS),
                         testing::scenario_name<Surrounding>);

// What the program that starts desilence leaves it: descriptors filling
// every number from 3 to `filled` (0: none), and an open-files limit.
struct Parent {
  std::string scenario;
  int filled;
  int files_limit;  // soft and hard; 0 leaves the limit as it is
};

// Sound alone, quiet from 1 to 2.2 s of every 2.5 s: 3 pauses, 4 pieces.
void make_paused_talk(const fs::path& file) {
  testing::ffmpeg_in(file.parent_path(),
                     {"-f", "lavfi", "-i",
                      "aevalsrc=exprs='if(between(mod(t,2.5),1,2.2),0,0.3*sin(2*PI*(300+40*t)*t))'"
                      ":s=8000:d=9",
                      "-c:a", "aac", file.filename().string()});
}

// A script that runs desilence in the background, or with SIGINT ignored
// (trap '' INT): Ctrl-C at its terminal sends SIGINT to its whole process
// group, which desilence ignores as it was told, and FFmpeg's programs
// catch whatever they inherit. The run must go on to its end, not fail
// with "ffmpeg … received signal 2".
TEST(IgnoredInterrupts, AnInterruptToTheGroupLeavesTheRunGoing) {
  testing::TempDir work;
  make_paused_talk(work / "talk.mp4");
  testing::ProgramSetup setup;
  setup.cwd = work.path();
  // setsid gives the script a process group of its own to interrupt; it
  // is interrupted from when it ignores SIGINT on.
  const testing::TempDir marks;
  const fs::path ignoring = marks / "ignoring";
  testing::Program script({"setsid", "bash", "-c", "trap '' INT; : > \"$1\"; \"$0\"; exit",
                           testing::desilence_binary(), ignoring.string()},
                          setup);
  std::atomic<bool> ended = false;
  std::thread interrupter([&] {
    while (!ended && !fs::exists(ignoring)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (!ended) {
      ::kill(-script.pid(), SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  struct Stop {
    std::atomic<bool>& ended;
    std::thread& interrupter;
    ~Stop() {
      ended = true;
      interrupter.join();
    }
  } stop{ended, interrupter};
  const auto run = script.wait(std::chrono::seconds(120));
  EXPECT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
}

void PrintTo(const Parent& parent, std::ostream* out) {
  *out << parent.scenario;
}

class ParentDescriptors : public ::testing::TestWithParam<Parent> {};

// Whatever numbers the run's own files take, no child is ever handed the
// recording (or anything but the file meant) as the file it writes: the
// recording stays byte for byte, and the pauses go.
TEST_P(ParentDescriptors, NeverMakeAChildWriteIntoTheRecording) {
  const Parent& parent = GetParam();
  testing::TempDir work;
  make_paused_talk(work / "talk.mp4");
  const std::string recording = testing::read_file(work / "talk.mp4");
  testing::ProgramSetup setup;
  setup.cwd = work.path();
  const auto run = testing::run_program(
      {"bash", "-c",
       "ulimit -n " + std::to_string(parent.files_limit > 0 ? parent.files_limit : 4096) +
           "; for ((fd = 3; fd <= " + std::to_string(parent.filled) +
           "; fd++)); do eval \"exec $fd</dev/null\"; done; exec \"$0\"",
       testing::desilence_binary()},
      setup);
  EXPECT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
  EXPECT_TRUE(testing::read_file(work / "talk.mp4") == recording) << "the recording changed";
  // Each pause goes but for the lead kept before its sound returns.
  EXPECT_NEAR(testing::playing_length(work / "talk_r.mp4"), 6.14, 0.1);
}

std::vector<Parent> parents() {
  std::vector<Parent> rows = {
      {"none left open", 0, 0},
      {"every number up to and past the handed ones", 1030, 0},
      {"a hard open-files limit of 256", 0, 256},
      {"a hard limit of 1024 and 1000 left open", 1003, 1024},
  };
  // The run's own files (the recording, the pipes, each part) start at
  // every number from 1001 to 1021, so one of them meets the handed numbers
  // at every step of the run.
  for (int filled = 1000; filled <= 1020; ++filled) {
    rows.push_back({"filled to " + std::to_string(filled), filled, 0});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Parents, ParentDescriptors, ::testing::ValuesIn(parents()),
                         testing::scenario_name<Parent>);

// A parent that left descriptors 4 to 1000 open and then lowered the hard
// open-files limit below them: no new descriptor fits. The message names the
// cause, the descriptors left open, and the recording stays as it was.
TEST(ParentDescriptors, FillingALowHardLimitIsNamedAsTheCause) {
  for (const int limit : {64, 256}) {
    SCOPED_TRACE(limit);
    testing::TempDir work;
    make_paused_talk(work / "talk.mp4");
    testing::ProgramSetup setup;
    setup.cwd = work.path();
    const auto run = testing::run_program(
        {"bash", "-c",
         "ulimit -n 4096; for ((fd = 4; fd <= 1000; fd++)); do eval \"exec $fd</dev/null\"; "
         "done; exec 3<&-; ulimit -n " +
             std::to_string(limit) + "; exec \"$0\"",
         testing::desilence_binary()},
        setup);
    // Descriptor 3 is left free (whatever the test runner left there), as
    // the loader needs one to start desilence.
    EXPECT_EQ(testing::failed_run_problem(
                  run, "the open-files limit (ulimit -Hn) is " + std::to_string(limit) +
                           ", and the program that started desilence left 997 descriptors open "
                           "to it: start desilence from a plain shell instead"),
              "");
    EXPECT_EQ(testing::folder_names(work.path()), std::vector<std::string>{"talk.mp4"});
  }
}

// A user whose umask leaves even the owner without write permission (277):
// ffmpeg opens what desilence created anew through /dev/fd, which checks
// permissions, so the files it writes must be writable by their owner.
TEST(Umask, WithoutTheOwnersWriteBitTheRunCompletes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run desilence as another user";
  testing::TempDir work;
  make_paused_talk(work / "talk.mp4");
  ASSERT_EQ(::chmod(work.path().c_str(), 0777), 0);
  testing::ProgramSetup setup;
  setup.cwd = work.path();
  const auto run =
      testing::run_program({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh",
                            "-c", "umask 277; exec \"$0\"", testing::desilence_binary()},
                           setup);
  EXPECT_EQ(testing::completed_run_problem(run, work.path(), "talk.mp4", "talk_r.mp4"), "");
  EXPECT_NEAR(testing::playing_length(work / "talk_r.mp4"), 6.14, 0.1);
}

// A folder whose renames take no flags: NFS and SMB (hard links kept), FAT
// (none). `earlier` when an earlier output is there; `swapped` when another
// program puts a link in the joined file's place just before the rename.
struct FlaglessFolder {
  std::string scenario;
  bool hard_links;
  bool earlier;
  bool swapped;
};

void PrintTo(const FlaglessFolder& folder, std::ostream* out) {
  *out << folder.scenario;
}

class FlaglessRename : public ::testing::TestWithParam<FlaglessFolder> {};

// The first run and a replacing run both put the result in place; a swap
// at the last moment leaves the earlier output, and the stranger's link,
// as they were.
TEST_P(FlaglessRename, PutsTheResultInPlaceOrLeavesTheEarlierOutput) {
  const FlaglessFolder& folder = GetParam();
  testing::TempDir work;
  make_talk(work / "talk.mp4");
  const std::string recording = testing::read_file(work / "talk.mp4");
  if (folder.earlier) testing::write_file(work / "talk_r.mp4", "earlier output");
  testing::write_file(work / "decoy.txt", "someone else's");
  Names environment = {
      "LD_PRELOAD=" + std::string(folder.swapped ? SWAP_AT_RENAME " " : "") + NO_RENAME_FLAGS,
      "ASAN_OPTIONS=verify_asan_link_order=0"};
  if (!folder.hard_links) environment.emplace_back("NO_HARD_LINKS=1");

  const auto run = testing::run_desilence_in(work.path(), environment);
  EXPECT_TRUE(testing::read_file(work / "talk.mp4") == recording) << "the recording changed";
  EXPECT_EQ(testing::read_file(work / "decoy.txt"), "someone else's");
  if (!folder.swapped) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "完了: talk_r.mp4\n");
    EXPECT_NEAR(testing::playing_length(work / "talk_r.mp4"), 4.2, 0.2);
    EXPECT_EQ(testing::folder_names(work.path()), (Names{"decoy.txt", "talk.mp4", "talk_r.mp4"}));
    return;
  }
  EXPECT_EQ(testing::failed_run_problem(
                run, "was replaced just as desilence put it in place of talk_r.mp4"),
            "");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(work / "talk_r.mp4")));
  if (folder.earlier) {
    EXPECT_EQ(testing::read_file(work / "talk_r.mp4"), "earlier output");
  }
  // The link in the joined file's place is not this run's to remove.
  Names left = {".talk_r.mp4", "decoy.txt", "talk.mp4"};
  if (folder.earlier) left.emplace_back("talk_r.mp4");
  EXPECT_EQ(testing::folder_names(work.path()), left);
}

std::vector<FlaglessFolder> flagless_folders() {
  std::vector<FlaglessFolder> rows;
  for (const bool hard_links : {true, false}) {
    for (const bool earlier : {false, true}) {
      for (const bool swapped : {false, true}) {
        rows.push_back({std::string(hard_links ? "NFS" : "FAT") +
                            (earlier ? ", replacing an earlier output" : ", a first run") +
                            (swapped ? ", the joined file swapped at the rename" : ""),
                        hard_links, earlier, swapped});
      }
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Folders, FlaglessRename, ::testing::ValuesIn(flagless_folders()),
                         testing::scenario_name<FlaglessFolder>);

}  // namespace
}  // namespace desilence
