/*
 * Checks how a finished ffmpeg or ffprobe run is turned into a message for the user, and what
 * environment those tools get. The tests fill in a ToolRun by hand with a wait status and the
 * tool's error text, and pass it to require_success together with the RunFiles that tell which
 * files were handed over. failure_message catches the failure and gives back its text, which is
 * compared with the expected one. The last test checks the helper that compares messages with the
 * README's table.
 */
#include "ffmpeg/runs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/unique_fd.h"
#include "tests/support.h"

namespace desilence {
namespace {

// Each failed run's message: the cause ffmpeg gave, with the handed files
// named as the user knows them (ffmpeg names them by their descriptor
// paths), a handed file that never arrived named as the cause, and what to
// do, also when ffmpeg gave no cause of its own. A `message` ending in "…"
// is the message's start.
TEST(RequireSuccess, QuotesTheCauseAndSaysWhatToDo) {
  RunFiles handed;
  // 7 and 8 are the descriptors on our side. The tool knows the same files as 1021 and 1022, so it
  // is those numbers that the texts below contain and that are turned back into talk.mp4 and
  // part_1.mp4.
  handed.hand_over.read_file = 7;
  handed.read_name = "talk.mp4";
  handed.hand_over.output = WrittenFile{8};
  handed.written_name = "part_1.mp4";
  const RunFiles nothing_handed;
  // A wait status as waitpid gives it: the exit status sits in the second byte, a signal in the
  // low bits. So 1 << 8 is exit status 1, while plain SIGKILL means killed by signal 9.
  constexpr int EXIT_1 = 1 << 8;
  // The quoted cause is not simply the last line: "Conversion failed!" is passed over for the line
  // before it, and a prefix such as "[mp4 @ 0x1]" is dropped. FFmpeg 6 spreads the cause and the
  // path over two lines; "No such file or directory" and "/dev/fd/1021" are then put together as
  // "/dev/fd/1021: No such file or directory".
  const struct {
    const char* scenario;
    // A reference, so the RunFiles above have to outlive the table.
    const RunFiles& run_files;
    int wait_status;
    std::string diagnostics;
    std::string message;
  } cases[] = {
      {"exited 0", nothing_handed, 0, "", "(no failure)"},
      {"its cause quoted", nothing_handed, EXIT_1,
       "talk.mp4: Invalid data found when processing input\nConversion failed!\n",
       "ffmpeg could not cut (exit status 1): talk.mp4: Invalid data found when processing input"},
      {"a handed file named", handed, EXIT_1,
       "[mp4 @ 0x1] Error closing file /dev/fd/1022: No space left on device\n",
       "ffmpeg could not cut (exit status 1): Error closing file part_1.mp4: No space left on "
       "device; the disk is full: make room (the parts and the result take up to twice the "
       "recording's size) and run desilence again"},
      {"the recording not received", handed, EXIT_1, "/dev/fd/1021: No such file or directory\n",
       "ffmpeg did not receive the descriptor 1021 that desilence handed it (/dev/fd/1021: No such "
       "file or directory); is ffmpeg on PATH a wrapper that closes descriptors…"},
      {"the report not received", handed, EXIT_1,
       "[Parsed_ametadata_1 @ 0x1] Could not open /dev/fd/1022: Permission denied\n",
       "ffmpeg did not receive the descriptor 1022…"},
      {"the recording not received, as FFmpeg 6 says it", handed, EXIT_1,
       "[in#0 @ 0x5] Error opening input: No such file or directory\n"
       "Error opening input file /dev/fd/1021.\n"
       "Error opening input files: No such file or directory\n",
       "ffmpeg did not receive the descriptor 1021 that desilence handed it (/dev/fd/1021: No such "
       "file or directory)…"},
      {"the part not received, as FFmpeg 6 says it", handed, EXIT_1,
       "[out#0/mp4 @ 0x5] Error opening output /dev/fd/1022: No such file or directory\n"
       "Error opening output file /dev/fd/1022.\n"
       "Error opening output files: No such file or directory\n",
       "ffmpeg did not receive the descriptor 1022…"},
      {"the recording unreadable, as FFmpeg 6 says it", handed, EXIT_1,
       "[in#0 @ 0x5] Error opening input: Invalid data found when processing input\n"
       "Error opening input file /dev/fd/1021.\n"
       "Error opening input files: Invalid data found when processing input\n",
       "talk.mp4 is no MP4 recording (FFmpeg says: Invalid data found when processing input;…"},
      {"a playlist", handed, EXIT_1,
       "[hls @ 0x55d4] Format not on whitelist 'mov,matroska,mpegts,avi'\n"
       "/dev/fd/1021: Invalid argument\n",
       "talk.mp4 is no recording desilence reads: FFmpeg reads it as hls, not as MP4/MOV, "
       "Matroska, MPEG-TS or AVI (playlists and scripts, which send FFmpeg on to other files, are "
       "refused); run desilence on the recording itself"},
      {"killed", handed, SIGKILL, "",
       "ffmpeg could not cut (signal 9 (Killed)); something stopped it (the system does when "
       "memory runs short): run desilence again"},
      {"only its own line", handed, EXIT_1,
       "Cannot find a matching stream for unlabeled input pad 0 on filter\n",
       "ffmpeg could not cut (exit status 1): Cannot find a matching stream for unlabeled input "
       "pad 0 on filter; check that the recording plays through (ffmpeg -v error -i 'talk.mp4' "
       "-f null -) and that the folder is writable, and run desilence again"},
  };
  for (const auto& c : cases) {
    ToolRun run;
    run.wait_status = c.wait_status;
    run.diagnostics = c.diagnostics;
    // When require_success returns normally, failure_message gives "(no failure)", which is what
    // the case that exited 0 expects.
    const std::string message =
        testing::failure_message([&] { require_success(run, "ffmpeg", "cut", c.run_files); });
    if (c.message.ends_with("…")) {
      // "…" takes more than one byte in UTF-8, so its size is measured rather than taken as 1.
      const std::string start = c.message.substr(0, c.message.size() - std::string("…").size());
      EXPECT_TRUE(message.starts_with(start)) << c.scenario << ": " << message;
    } else {
      EXPECT_EQ(message, c.message) << c.scenario;
    }
  }
}

// A recording FFmpeg cannot read at all, told by what FFmpeg says and how
// it begins: empty, no MP4, an MP4 without its index (cut off before its
// recorder finished it), or one cut off inside its index (a copy that
// stopped early).
TEST(RequireSuccess, SaysWhatToDoWithARecordingFfmpegCannotRead) {
  // The length is given because a plain C string would end at the first zero byte. An MP4 box
  // starts with its size in four bytes, highest first, then its type: this ftyp box claims 0x18 =
  // 24 bytes. With "mdat" added the file has only 16, so no index can be found in it.
  const std::string mp4_start = std::string("\0\0\0\x18", 4) + "ftypisom";
  // The case with moov has a whole ftyp box of 0x10 = 16 bytes, so the next box starts at byte 16.
  // That one claims 0x3e8 = 1000 bytes, but only 108 follow (4 + 4 + 100), which shows that the
  // file was cut off inside its index. The last case has the same bytes as the third; there "End
  // of file" alone makes the difference.
  const struct {
    std::string bytes;
    std::string said;
    std::string message;
  } cases[] = {
      {"", "Invalid data found when processing input",
       "my talk.mp4 is empty (0 bytes): it holds no recording; check that it was saved or "
       "copied whole, and run desilence on the recording itself"},
      {"hello, world", "Invalid data found when processing input",
       "my talk.mp4 is no MP4 recording (FFmpeg says: Invalid data found when processing input; "
       "it does not begin as an MP4 file does): check that it is the recording, not a file of "
       "another kind given its name, and run desilence on the recording itself"},
      {mp4_start + "mdat", "Invalid data found when processing input",
       "my talk.mp4 has no index FFmpeg can read (FFmpeg says: Invalid data found when "
       "processing input); a recording cut off before its recorder finished it has none, which "
       "no copy can mend. Check that it plays (ffmpeg -v error -i 'my talk.mp4' -f null -); "
       "record it again, or record to MKV, which survives a cut-off, and make an MP4 of that "
       "(ffmpeg -i talk.mkv -c copy talk.mp4)"},
      // FFmpeg 7 says "Invalid data" of an index cut off: the index's box
      // tells.
      {std::string("\0\0\0\x10", 4) + std::string("ftypisom\0\0\0\0", 12) +
           std::string("\0\0\x03\xe8", 4) + "moov" + std::string(100, 'x'),
       "Invalid data found when processing input",
       "my talk.mp4 ends before its index does (FFmpeg says: Invalid data found when processing "
       "input): the file was cut off, as a copy or download that stopped early leaves it; copy it "
       "again from its source, whole (compare its size with the original's: ls -l 'my "
       "talk.mp4'), and run desilence again"},
      {mp4_start + "mdat", "End of file",
       "my talk.mp4 ends before its index does (FFmpeg says: End of file): the file was cut off, "
       "as a copy or download that stopped early leaves it; copy it again from its source, "
       "whole (compare its size with the original's: ls -l 'my talk.mp4'), and run desilence "
       "again"},
  };
  for (const auto& c : cases) {
    // A real descriptor is needed, since the messages depend on the file's first bytes and its
    // size, not only on what FFmpeg said.
    const UniqueFd file(::memfd_create("talk", MFD_CLOEXEC));
    // The write leaves the file offset at the end, so require_success must not count on it
    // standing at the start.
    ASSERT_EQ(::write(file.get(), c.bytes.data(), c.bytes.size()),
              static_cast<ssize_t>(c.bytes.size()));
    RunFiles handed;
    handed.hand_over.read_file = file.get();
    handed.read_name = "my talk.mp4";
    ToolRun failed;
    failed.wait_status = 1 << 8;
    // The path has the number the tool sees, whatever number the memfd has here.
    failed.diagnostics = "/dev/fd/1021: " + c.said + "\n";
    EXPECT_EQ(testing::failure_message([&] {
                // The step's name is in none of the expected messages: a recording that cannot be
                // read is reported by its file name instead.
                require_success(failed, "ffprobe", "read the times of my talk.mp4", handed);
              }),
              c.message);
  }
}

TEST(FfmpegEnvironment, HasNoneOfFfmpegsOwnLoggingVariablesButNoColour) {
  ::setenv("FFREPORT", "file=talk.mp4", 1);
  ::setenv("AV_LOG_FORCE_COLOR", "1", 1);
  // Called after both variables are set, or their absence would prove nothing. FFREPORT makes
  // FFmpeg write a log file, and forced colour would put escape codes into the error text that
  // require_success reads.
  const auto environment = ffmpeg_environment();
  for (const auto& entry : environment) {
    EXPECT_FALSE(entry.starts_with("FFREPORT=") || entry.starts_with("AV_LOG_FORCE_COLOR="))
        << entry;
  }
  // A count of exactly 1 rules out a missing entry as well as a doubled one.
  EXPECT_EQ(std::count(environment.begin(), environment.end(), "AV_LOG_FORCE_NOCOLOR=1"), 1);
  ::unsetenv("FFREPORT");
  ::unsetenv("AV_LOG_FORCE_COLOR");
}

}  // namespace
}  // namespace desilence

namespace desilence {
namespace {

// README's troubleshooting table, which every failed run in the tests is
// held to: "…" stands for what varies, and nothing else does.
}  // namespace
}  // namespace desilence

namespace desilence {
namespace {

// README's troubleshooting table, which every failed run in the tests is
// held to: "…" stands for what varies, and nothing else does.
TEST(Troubleshooting, RowsStandForTheMessagesTheyQuote) {
  // An empty answer means that a row covers the message; the times and the name fill the places of
  // "…".
  EXPECT_EQ(testing::troubleshooting_problem(
                "talk.mp4 is damaged: from 0.000 s to 3.500 s it holds 1.750 s, less than its "
                "index declares; check that it plays through, or record it again"),
            "");
  EXPECT_EQ(testing::troubleshooting_problem("all of talk.mp4 is silent, so there is nothing to "
                                             "write; check the recording's sound"),
            "");
  EXPECT_NE(testing::troubleshooting_problem("a message no row quotes"), "");
  // The start of a known message is not enough: a row has to match the text as a whole.
  EXPECT_NE(testing::troubleshooting_problem("talk.mp4 is damaged"), "");
}

}  // namespace
}  // namespace desilence
