#include "ffmpeg/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace desilence {
namespace {

TEST(LastMeaningfulLine, SkipsProgressAndTheClosingLine) {
  EXPECT_EQ(last_meaningful_line(""), "");
  EXPECT_EQ(last_meaningful_line("a.mp4: No such file or directory\n"),
            "a.mp4: No such file or directory");
  EXPECT_EQ(last_meaningful_line("[mp4 @ 0x1] moov atom not found\n"
                                 "frame=  10 fps=0.0 q=-1.0 size=1kB time=00:00:00.40\r"
                                 "size=  1kB time=00:00:01.00\n"
                                 "Conversion failed!\n  \n"),
            "moov atom not found");
  EXPECT_EQ(last_meaningful_line("[mp4 @ 0x1] No space left on device\n"
                                 "    Last message repeated 3 times\n"),
            "No space left on device");
  EXPECT_EQ(last_meaningful_line("\terror: caf\xe9.mp4 busy  \r\n"), "error: caf\xe9.mp4 busy");
  // ffmpeg 5.1 follows the cause of a failed cut with a generic line and the
  // stream mapping: the cause is quoted.
  for (const char* cause :
       {"Could not write header for output file #0 (incorrect codec parameters ?): No space left "
        "on device",
        "Could not write header for output file #0 (incorrect codec parameters ?): Experimental "
        "feature"}) {
    EXPECT_EQ(last_meaningful_line(
                  std::string("[mp4 @ 0x1] track 1: codec frame size is not set\n") + cause +
                  "\nError initializing output stream 0:1 -- \n"
                  "Stream mapping:\n"
                  "  Stream #0:0 -> #0:0 (copy)\n"
                  "  Stream #0:1 -> #0:1 (copy)\n"
                  "    Last message repeated 1 times\n"),
              cause);
  }
}

// FFmpeg 6 and later name the component before each line and print their
// statistics after the cause; a failed open takes them three lines. The
// cause reads as FFmpeg 5 gives it.
TEST(LastMeaningfulLine, ReadsEveryVersionsForms) {
  EXPECT_EQ(last_meaningful_line(
                "[out#0/mp4 @ 0x56345ebb8ac0] Error writing trailer: No space left on device\n"
                "[out#0/mp4 @ 0x56345ebb8ac0] Error closing file: No space left on device\n"
                "[out#0/mp4 @ 0x56345ebb8ac0] video:426KiB audio:86KiB subtitle:0KiB other "
                "streams:0KiB global headers:0KiB muxing overhead: unknown\n"
                "frame=  125 fps=0.0 q=-1.0 Lsize=     217KiB time=00:00:04.92 bitrate= "
                "360.9kbits/s speed= 569x    \n"
                "Conversion failed!\n"),
            "Error closing file: No space left on device");
  EXPECT_EQ(last_meaningful_line("video:169kB audio:43kB subtitle:0kB other streams:0kB global "
                                 "headers:0kB muxing overhead: 2.588235%\n"),
            "");
  EXPECT_EQ(last_meaningful_line(
                "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x56331c329080] moov atom not found\n"
                "[in#0 @ 0x56331c328dc0] Error opening input: Invalid data found when processing "
                "input\n"
                "Error opening input file /dev/fd/1021.\n"
                "Error opening input files: Invalid data found when processing input\n"),
            "/dev/fd/1021: Invalid data found when processing input");
}

// The join's damaged-picture line is found in the form each version
// writes it, without the component that said it, and the rows of one
// meaning are looked for in the table's order, not the lines'.
TEST(FirstLineSaying, FindsAMeaningInEveryFormByTheTablesOrder) {
  const std::string join =
      "[mov,mp4 @ 0x1] Invalid data found when processing input\n"
      "  [h264 @ 0x55d4bcdae280] Invalid NAL unit size (0 > 1124).\r\n"
      "[out#0/mp4 @ 0x2] Error closing file: No space left on device\n";
  EXPECT_EQ(first_line_saying(join, Said::unreadable_picture), "Invalid NAL unit size (0 > 1124).");
  EXPECT_EQ(first_line_saying(join, Said::disk_full),
            "Error closing file: No space left on device");
  EXPECT_EQ(first_line_saying(join, Said::part_passed_over), "");
  EXPECT_EQ(
      first_line_saying("[concat @ 0x1] Impossible to open 'part_2.mp4'\n", Said::part_passed_over),
      "Impossible to open 'part_2.mp4'");
}

// The component's name is read from the raw line, which plain_diagnostics
// leaves without it.
TEST(ComponentSaying, NamesTheComponentOfTheFirstLineSayingIt) {
  const std::string whitelist = "Format not on whitelist 'mov,matroska,mpegts,avi'\n";
  EXPECT_EQ(component_saying("  [hls @ 0x55d4bcdae280] " + whitelist, Said::kind_not_allowed),
            "hls");
  EXPECT_EQ(component_saying(whitelist, Said::kind_not_allowed), "");
  EXPECT_EQ(component_saying("[hls] " + whitelist, Said::kind_not_allowed), "");
  EXPECT_EQ(component_saying("[mp4 @ 0x1] moov atom not found\n", Said::kind_not_allowed),
            std::nullopt);
}

TEST(SaysOf, ReadsWhatFollowsTheNameOnly) {
  EXPECT_TRUE(says_of("talk.mp4: End of file", "talk.mp4", Said::input_ends_early));
  EXPECT_FALSE(says_of("talk.mp4: End of file", "", Said::input_ends_early));
  EXPECT_FALSE(says_of("talk.mp4.part: End of file", "talk.mp4", Said::input_ends_early));
  EXPECT_FALSE(says_of("talk.mp4: End of file reached early", "talk.mp4", Said::input_ends_early));
  EXPECT_TRUE(says_of("/dev/fd/1021: Permission denied", "/dev/fd/1021", Said::cannot_open));
}

}  // namespace
}  // namespace desilence
