/*
 * Records the first interrupt signal and lets the run notice it at a moment of its choosing.
 * watch_interrupts makes a pipe and installs on_interrupt, which stores the signal's number and
 * writes a byte, so that a wait on interrupt_fd wakes up. The run then ends through
 * throw_if_interrupted, with a message, or die_if_interrupted, by the signal itself. The signals
 * found ignored at the start are remembered too, and decide what children inherit.
 */
#include "process/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "common/failure.h"
#include "common/unique_fd.h"
#include "process/handed_descriptors.h"

namespace desilence {
namespace {

// Zero until a signal arrives; later signals do not replace the first, and nothing sets it back.
volatile sig_atomic_t first_signal = 0;
UniqueFd wake_read;
UniqueFd wake_write;
int wake_write_raw = -1;  // the handler may only touch plain values

// The signals whose being ignored we pass on to children: nohup and
// background jobs ignore them on purpose.
constexpr int KEPT_IF_IGNORED[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};
sigset_t ignored_at_start;
bool start_known = false;
std::string interrupt_outcome;  // what the run says an interrupt leaves

bool is_ignored(int signal_number) {
  struct sigaction current = {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// sigabbrev_np gives the name without its prefix ("INT") and null for an unknown number, which
// becomes "SIG?".
std::string signal_name(int signal_number) {
  const char* abbreviation = sigabbrev_np(signal_number);
  return std::string("SIG") + (abbreviation ? abbreviation : "?");
}

void set_action(int signal_number, const struct sigaction& action, const char* purpose) {
  if (::sigaction(signal_number, &action, nullptr) != 0) {
    throw system_failure(std::string(purpose) + " " + signal_name(signal_number), errno);
  }
}

void on_interrupt(int signal_number) {
  // The handler can run between a failed call and the reading of its errno, so the write below
  // must not leave its own error there.
  const int saved_errno = errno;
  if (first_signal == 0) first_signal = signal_number;
  // The pipe does not block, so a full one fails the write instead of hanging the handler; its
  // read end is readable by then anyway.
  [[maybe_unused]] const auto written = ::write(wake_write_raw, "!", 1);
  errno = saved_errno;
}

}  // namespace

void watch_interrupts(std::string_view outcome) {
  // An open pipe marks the set-up as begun: a later call changes nothing, and its `outcome` is
  // dropped.
  if (wake_read.get() >= 0) return;
  interrupt_outcome = outcome;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    throw system_failure("create a pipe", error, error == EMFILE ? open_files_advice() : "");
  }
  wake_read.reset(fds[0]);
  wake_write.reset(fds[1]);
  // Must be set before the handlers are installed below, since on_interrupt writes to it.
  wake_write_raw = fds[1];

  sigemptyset(&ignored_at_start);
  for (const int signal_number : KEPT_IF_IGNORED) {
    if (is_ignored(signal_number)) sigaddset(&ignored_at_start, signal_number);
  }
  start_known = true;
  // A parent that ignores SIGCHLD (some job runners do) would have the
  // system reap our children before we can wait for them.
  struct sigaction child_default = {};
  child_default.sa_handler = SIG_DFL;
  sigemptyset(&child_default.sa_mask);
  set_action(SIGCHLD, child_default, "restore the default action of");

  // A job runner may start us with these blocked; they would never arrive.
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&handled, signal_number);
  if (::sigprocmask(SIG_UNBLOCK, &handled, nullptr) != 0) {
    throw system_failure("unblock the interrupt signals", errno);
  }
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current = {};
    if (::sigaction(signal_number, nullptr, &current) != 0) {
      throw system_failure("read the action of " + signal_name(signal_number), errno);
    }
    if (current.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup stays ignored
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked wait returns EINTR
    set_action(signal_number, action, "catch");
  }
}

// The signals a child should have at their default action. SIGKILL and SIGSTOP are left out
// because their action cannot be changed, and so are those ignored at the start: under nohup,
// SIGHUP stays ignored in the child. Before watch_interrupts has run, the current actions decide.
sigset_t child_default_signals() {
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  for (const int signal_number : KEPT_IF_IGNORED) {
    const bool ignored = start_known ? sigismember(&ignored_at_start, signal_number) == 1
                                     : is_ignored(signal_number);
    if (ignored) sigdelset(&defaults, signal_number);
  }
  return defaults;
}

bool children_start_apart() {
  return std::any_of(std::begin(KEPT_IF_IGNORED), std::end(KEPT_IF_IGNORED), [](int signal_number) {
    return start_known ? sigismember(&ignored_at_start, signal_number) == 1
                       : is_ignored(signal_number);
  });
}

int interrupt_fd() {
  return wake_read.get();
}

int pending_interrupt() {
  return first_signal;
}

// With `done` "one part is cut" and the outcome "nothing is saved", SIGINT gives "interrupted by
// SIGINT; one part is cut and nothing is saved". An empty text is skipped together with its joint.
// The status follows the shell's convention: 128 + 2 = 130.
void throw_if_interrupted(std::string_view done) {
  const int signal_number = first_signal;
  if (signal_number == 0) return;
  std::string message = "interrupted by " + signal_name(signal_number);
  const char* joint = "; ";
  for (const std::string_view said : {done, std::string_view(interrupt_outcome)}) {
    if (said.empty()) continue;
    message.append(joint).append(said);
    joint = " and ";
  }
  throw Failure(message, 128 + signal_number);
}

// Dying of the signal, rather than exiting, lets the parent see that a signal ended the run. The
// default action must be back first, or raise would only call on_interrupt again.
void die_if_interrupted() {
  const int signal_number = first_signal;
  if (signal_number == 0) return;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  set_action(signal_number, action, "restore the default action of");
  sigset_t only_this;
  sigemptyset(&only_this);
  // While blocked, the raised signal would stay pending and not end the process.
  sigaddset(&only_this, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);  // not reached unless the signal could not end us
}

}  // namespace desilence
