#include "ffmpeg/runs.h"

#include <gtest/gtest.h>

#include "tests/support.h"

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
            "[mp4 @ 0x1] moov atom not found");
  EXPECT_EQ(last_meaningful_line("[mp4 @ 0x1] No space left on device\n"
                                 "    Last message repeated 3 times\n"),
            "[mp4 @ 0x1] No space left on device");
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

TEST(RequireSuccess, QuotesTheCauseOfAFailedRun) {
  ToolRun failed;
  failed.wait_status = 1 << 8;
  failed.diagnostics = "talk.mp4: Invalid data found when processing input\nConversion failed!\n";
  EXPECT_EQ(testing::failure_message([&] { require_success(failed, "ffmpeg", "scan talk.mp4"); }),
            "ffmpeg could not scan talk.mp4 (exit status 1): talk.mp4: Invalid data found when "
            "processing input");
  EXPECT_EQ(testing::failure_message([] { require_success({}, "ffmpeg", "scan talk.mp4"); }),
            "(no failure)");
}

}  // namespace
}  // namespace desilence
