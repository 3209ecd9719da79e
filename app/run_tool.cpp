/*
 * Runs an outside program to its end, captures one of its output streams, and puts the way it
 * ended into words. run_tool reads the pipe until it closes and only then waits for the child,
 * since a child with much to say would block on a full pipe. An interrupt breaks off either step,
 * and the child is stopped and reaped before the exception leaves. A bad exit status is no failure
 * to run_tool itself: it is handed back in ToolRun, and require_success turns it into one.
 */
#include "app/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "app/interrupts.h"
#include "common/failure.h"
#include "common/unique_fd.h"

extern char** environ;

namespace desilence {
namespace {

std::string error_text(int error) {
  return std::strerror(error);
}

// Owns posix_spawn's two setup objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  SpawnSetup() { posix_spawn_file_actions_init(&actions); }
  ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Owns a started child: whatever path leaves the run, the child is stopped
// and reaped, so no child outlives its run and none is left a zombie.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) stop();
  }

  // Waits for the end; returns false when an interrupt came first.
  bool wait(int& status) {
    // A signal that is no interrupt can also end waitpid with EINTR, and then the wait goes on.
    // When false is returned pid_ is kept, so stop() can still end the child.
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) throw Failure("cannot wait for a child process: " + error_text(errno));
      if (pending_interrupt() != 0) return false;
    }
    pid_ = -1;
    return true;
  }

  // Asks the child to end, and ends it for good when it does not in time.
  void stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // 50 tries 100 ms apart give the child about five seconds after SIGTERM. With WNOHANG, waitpid
    // returns 0 while the child still runs; an error other than EINTR means there is no child left
    // to reap.
    for (int tries = 0; tries < 50; ++tries) {
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_ || (ended < 0 && errno != EINTR)) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  // Positive while the child is not yet reaped, -1 afterwards, so the destructor never signals a
  // process id the system may have given to another process.
  pid_t pid_;
};

// Reads `fd` until the writer closes it. Returns false when an interrupt came
// first.
bool read_all(int fd, std::string& into) {
  std::array<char, 65536> chunk;
  // poll waits without a time limit, so the interrupt descriptor is watched beside the pipe: an
  // interrupt that arrives between the check in the loop and poll can still wake it.
  std::array<pollfd, 2> watched{{{fd, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}}};
  for (;;) {
    if (pending_interrupt() != 0) return false;
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot read a child's output: " + error_text(errno));
    }
    if (watched[1].revents != 0) return false;
    // Any event leads to the read, not POLLIN alone: a closed, empty pipe may report only POLLHUP,
    // and the read must then return 0 to end the loop.
    if (watched[0].revents == 0) continue;
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw Failure("cannot read a child's output: " + error_text(errno));
    }
    into.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 Arrangement arrangement) {
  throw_if_interrupted();

  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 makes for
  // the captured stream does not carry the flag and stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw Failure("cannot create a pipe for " + program + ": " + error_text(errno));
  }
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);

  // A probe's answer is its standard output, while its diagnostics go to our own standard error.
  // Otherwise the diagnostics are captured, and standard output is inherited unless the
  // arrangement discards it.
  const int captured_stream = arrangement == Arrangement::probe ? STDOUT_FILENO : STDERR_FILENO;
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), captured_stream);
  if (arrangement == Arrangement::discard) {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }

  std::vector<char*> argv;
  // Two more slots hold the program's name and the closing null. The pointers borrow from
  // `program` and `arguments`, which outlive the spawn.
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  const int spawn_error =
      ::posix_spawnp(&pid, program.c_str(), &setup.actions, nullptr, argv.data(), environ);
  if (spawn_error != 0) {
    throw Failure("cannot start " + program + ": " + error_text(spawn_error) +
                  "; install FFmpeg (apt-get install ffmpeg) and check that " + program +
                  " is on PATH");
  }
  Child child(pid);
  write_end.reset();  // the child holds the only writer now, so its exit ends our read

  ToolRun run;
  if (!read_all(read_end.get(), run.captured) || !child.wait(run.wait_status)) {
    child.stop();
    throw_if_interrupted();
  }
  throw_if_interrupted();  // the child may have ended from the same terminal interrupt
  return run;
}

// For example "exit status 1", or "signal 9 (Killed)"; sigdescr_np gives null for a number it does
// not know.
std::string describe_end(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int signal_number = WTERMSIG(wait_status);
    const char* description = sigdescr_np(signal_number);
    return "signal " + std::to_string(signal_number) + " (" +
           (description ? description : "unknown") + ")";
  }
  return "wait status " + std::to_string(wait_status);
}

// Progress lines end in a carriage return, so both line ends split the text: "frame=10\rNo space
// left\nConversion failed!\n" gives "No space left". The result is empty when nothing but blanks,
// progress and that closing line was said.
std::string last_meaningful_line(std::string_view diagnostics) {
  std::string_view last;
  while (!diagnostics.empty()) {
    const std::size_t cut = diagnostics.find_first_of("\r\n");
    std::string_view line = diagnostics.substr(0, cut);
    // Without a further line end the rest must be emptied by hand: npos + 1 wraps to 0, and
    // substr(0) would return the same text forever.
    diagnostics = cut == std::string_view::npos ? std::string_view{} : diagnostics.substr(cut + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line == "Conversion failed!" || line.starts_with("frame=") ||
        line.starts_with("size=")) {
      continue;
    }
    last = line;
  }
  return std::string(last);
}

void require_success(const ToolRun& run, std::string_view program, std::string_view what) {
  if (WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0) return;
  std::string message = std::string(program) + " could not " + std::string(what) + " (" +
                        describe_end(run.wait_status) + ")";
  const std::string detail = last_meaningful_line(run.captured);
  if (!detail.empty()) message += ": " + detail;
  throw Failure(message);
}

}  // namespace desilence
