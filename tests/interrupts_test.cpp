#include "process/interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "common/failure.h"
#include "process/run_tool.h"
#include "tests/support.h"

// Each case runs in a child process of its own (a death test): a caught
// interrupt stays pending for the rest of the process.
namespace desilence {
namespace {

namespace fs = std::filesystem;

// Ends the process the way main does with a Failure: message, then its status.
[[noreturn]] void exit_as_main_would(const Failure& failure) {
  std::cerr << failure.what() << std::flush;
  ::_exit(failure.exit_status);
}

// Gives the interrupts their default actions, as a shell gives a program
// it starts in the foreground: the test runner itself may have been
// started with SIGINT ignored (a background job, nohup).
void start_as_in_the_foreground() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    ::signal(signal_number, SIG_DFL);
}

TEST(Interrupts, SignalBeforeTheChildStartsRunsNoChild) {
  const testing::TempDir folder;
  const std::string marker = (folder / "started").string();
  EXPECT_EXIT(
      {
        // An ignored SIGTERM stays ignored in the child, so a child started
        // by mistake could not be stopped before it leaves its mark.
        start_as_in_the_foreground();
        ::signal(SIGTERM, SIG_IGN);
        watch_interrupts();
        ::raise(SIGINT);
        try {
          run_tool("touch", {marker},
                   Arrangement{.output = Stream::discard, .errors = Stream::capture});
        } catch (const Failure& failure) {
          exit_as_main_would(failure);
        }
        ::_exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGINT), "interrupted by SIGINT");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(Interrupts, SignalWhileTheChildRunsStopsAndReapsIt) {
  // The child interrupts us, then would sleep for a minute unless stopped.
  EXPECT_EXIT(
      {
        start_as_in_the_foreground();
        watch_interrupts();
        const auto begun = std::chrono::steady_clock::now();
        try {
          run_tool("bash", {"-c", "kill -TERM $PPID; exec sleep 60"},
                   Arrangement{.output = Stream::inherit, .errors = Stream::capture});
        } catch (const Failure& failure) {
          const bool prompt = std::chrono::steady_clock::now() - begun < std::chrono::seconds(20);
          const bool reaped = ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
          if (!prompt || !reaped) ::_exit(2);
          exit_as_main_would(failure);
        }
        ::_exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "interrupted by SIGTERM");
}

TEST(Interrupts, DieEndsByTheSameSignal) {
  EXPECT_EXIT(
      {
        start_as_in_the_foreground();
        watch_interrupts();
        ::raise(SIGHUP);
        die_if_interrupted();
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

TEST(Interrupts, IgnoredSignalStaysIgnored) {
  // Under nohup, a hang-up must not stop the run.
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        watch_interrupts();
        ::raise(SIGHUP);
        ::_exit(pending_interrupt() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace desilence
