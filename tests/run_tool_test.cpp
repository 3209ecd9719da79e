#include "process/run_tool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "common/failure.h"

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

TEST(DescribeEnd, ExitStatusOrSignal) {
  EXPECT_EQ(describe_end(1 << 8), "exit status 1");
  EXPECT_EQ(describe_end(SIGKILL), "signal 9 (Killed)");
}

TEST(RunTool, CapturesTheArrangedStream) {
  // Any program found through PATH will do; these two are on every Debian machine.
  EXPECT_EQ(run_tool("printf", {"%s|%s", "a b", "'c'"}, Arrangement::capture_output_inherit_errors)
                .output,
            "a b|'c'");
  EXPECT_EQ(run_tool("printf", {"x"}, Arrangement::inherit_output_capture_errors).diagnostics, "");
  const ToolRun failed =
      run_tool("ls", {"/no/such/path"}, Arrangement::discard_output_capture_errors);
  EXPECT_EQ(failed.output, "");
  EXPECT_NE(failed.diagnostics.find("/no/such/path"), std::string::npos);
  // Both streams at once, each to its own text, even when one outgrows a pipe's buffer.
  const ToolRun both = run_tool("bash", {"-c", "head -c 200000 /dev/zero; echo oops >&2; exit 3"},
                                Arrangement::capture_output_and_errors);
  EXPECT_EQ(both.output, std::string(200000, '\0'));
  EXPECT_EQ(both.diagnostics, "oops\n");
  EXPECT_EQ(describe_end(both.wait_status), "exit status 3");
  EXPECT_THROW(require_success(failed, "ls", "list"), Failure);
  EXPECT_NO_THROW(require_success(run_tool("true", {}, Arrangement::discard_output_capture_errors),
                                  "true", "run"));
}

TEST(RunTool, ProgramThatCannotStartEndsTheRun) {
  try {
    run_tool("desilence-no-such-program", {}, Arrangement::inherit_output_capture_errors);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find("cannot start desilence-no-such-program"),
              std::string::npos)
        << failure.what();
  }
}

}  // namespace
}  // namespace desilence
