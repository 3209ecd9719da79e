#include "process/run_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/unique_fd.h"
#include "tests/support.h"

namespace desilence {
namespace {

namespace fs = std::filesystem;

TEST(DescribeEnd, ExitStatusOrSignal) {
  EXPECT_EQ(describe_end(1 << 8), "exit status 1");
  EXPECT_EQ(describe_end(SIGKILL), "signal 9 (Killed)");
}

TEST(RunTool, CapturesTheArrangedStream) {
  // Any program found through PATH will do; these two are on every Debian machine.
  EXPECT_EQ(run_tool("printf", {"%s|%s", "a b", "'c'"},
                     Arrangement{.output = Stream::capture, .errors = Stream::inherit})
                .output,
            "a b|'c'");
  EXPECT_EQ(
      run_tool("printf", {"x"}, Arrangement{.output = Stream::inherit, .errors = Stream::capture})
          .diagnostics,
      "");
  const ToolRun failed = run_tool(
      "ls", {"/no/such/path"}, Arrangement{.output = Stream::discard, .errors = Stream::capture});
  EXPECT_EQ(failed.output, "");
  EXPECT_NE(failed.diagnostics.find("/no/such/path"), std::string::npos);
  // Both streams at once, each to its own text, even when one outgrows a pipe's buffer.
  const ToolRun both = run_tool("bash", {"-c", "head -c 200000 /dev/zero; echo oops >&2; exit 3"},
                                Arrangement{.output = Stream::capture, .errors = Stream::capture});
  EXPECT_EQ(both.output, std::string(200000, '\0'));
  EXPECT_EQ(both.diagnostics, "oops\n");
  EXPECT_EQ(describe_end(both.wait_status), "exit status 3");
}

// Standard output taken line by line is handed over as it comes and not
// kept, the last line without its line break too, lines split as TextLines
// splits them.
TEST(RunTool, OutputLineByLine) {
  std::vector<std::string> lines;
  const ToolRun run = run_tool(
      "printf", {"one\ntwo\rthree"},
      Arrangement{.output = EachLine{[&](std::string_view line) { lines.emplace_back(line); }},
                  .errors = Stream::discard});
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(run.output, "");
}

TEST(RunTool, ProgramThatCannotStartEndsTheRun) {
  EXPECT_EQ(testing::failure_message([] {
              run_tool("desilence-no-such-program", {},
                       Arrangement{.output = Stream::inherit, .errors = Stream::capture});
            }),
            "cannot start desilence-no-such-program: it is not in any absolute folder of PATH (" +
                std::string(std::getenv("PATH")) +
                "); check that desilence-no-such-program is installed, and that PATH names its "
                "folder from the root (/usr/bin)");
}

// Only absolute entries of PATH count: an empty or relative one names the
// working directory, the recording's folder.
TEST(FindProgram, LooksInAbsoluteFoldersOnly) {
  testing::InFreshFolder here;
  fs::create_directories("bin");
  fs::create_directories("dir/tool");  // a folder is no program
  for (const char* program : {"tool", "bin/tool"}) {
    testing::write_file(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
  }
  testing::write_file("dir/plain", "");  // not executable
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(find_program("tool", ""), "");
  EXPECT_EQ(find_program("tool", ":bin:.:./bin"), "");
  EXPECT_EQ(find_program("tool", "bin:" + cwd + "/dir:" + cwd + "/bin/"), cwd + "/bin/tool");
  EXPECT_EQ(find_program("plain", cwd + "/dir"), "");
  EXPECT_EQ(find_program("bin/tool", cwd), "");
  EXPECT_EQ(find_program("ls", "/no/such/folder::/usr/bin"), "/usr/bin/ls");
}

TEST(EnvironmentWithout, LeavesOutTheNamedAndAddsTheGiven) {
  ::setenv("DESILENCE_TEST_GONE", "1", 1);
  ::setenv("DESILENCE_TEST_KEPT", "a=b", 1);
  const auto environment = environment_without({"DESILENCE_TEST_GONE"}, {"DESILENCE_TEST_NEW=2"});
  const auto has = [&](const std::string& entry) {
    return std::find(environment.begin(), environment.end(), entry) != environment.end();
  };
  EXPECT_FALSE(has("DESILENCE_TEST_GONE=1"));
  EXPECT_TRUE(has("DESILENCE_TEST_KEPT=a=b"));
  EXPECT_EQ(environment.back(), "DESILENCE_TEST_NEW=2");
  ::unsetenv("DESILENCE_TEST_GONE");
  ::unsetenv("DESILENCE_TEST_KEPT");
}

// The child finds the file to read and the one to write (or the pipe we
// read) under the handed numbers, whatever numbers they have here, and
// gets the environment it was given.
TEST(RunTool, HandsOverFilesAtTheirNumbersAndTheGivenEnvironment) {
  testing::InFreshFolder here;
  testing::write_file("in", "read me");
  const UniqueFd in(::open("in", O_RDONLY | O_CLOEXEC));
  const UniqueFd out(::open("out", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  HandOver files;
  files.read_file = in.get();
  files.output = WrittenFile{out.get()};
  run_tool("bash", {"-c", "{ cat /dev/fd/1021; echo \"$X\"; } >&1022"},
           Arrangement{.output = Stream::discard, .errors = Stream::capture}, files, {"X=given"});
  EXPECT_EQ(testing::read_file("out"), "read megiven\n");

  HandOver pipe;
  pipe.read_file = in.get();
  pipe.output = CapturedPipe{};
  EXPECT_EQ(run_tool("bash", {"-c", "cat <&1021 >&1022"},
                     Arrangement{.output = Stream::discard, .errors = Stream::capture}, pipe)
                .report,
            "read me");
}

}  // namespace
}  // namespace desilence
