#include "process/run_tool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support.h"

namespace desilence {
namespace {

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
}

TEST(RunTool, ProgramThatCannotStartEndsTheRun) {
  EXPECT_EQ(testing::failure_message([] {
              run_tool("desilence-no-such-program", {}, Arrangement::inherit_output_capture_errors);
            }),
            "cannot start desilence-no-such-program: No such file or directory; check that "
            "desilence-no-such-program is installed and on PATH");
}

}  // namespace
}  // namespace desilence
