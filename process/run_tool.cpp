#include "process/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/failure.h"
#include "common/shell_word.h"
#include "common/unique_fd.h"
#include "process/interrupts.h"
#include "process/text_lines.h"

namespace desilence {
namespace {

// One of posix_spawn's objects (its file actions, its attributes), owned:
// destroyed whatever happens after it was made.
template <typename Object, int (*Init)(Object*), int (*Destroy)(Object*)>
class SpawnOwned {
 public:
  explicit SpawnOwned(const std::string& program) {
    if (const int error = Init(&object_); error != 0) {
      throw system_failure("prepare the start of " + program, error);
    }
  }
  ~SpawnOwned() { Destroy(&object_); }
  SpawnOwned(const SpawnOwned&) = delete;
  SpawnOwned& operator=(const SpawnOwned&) = delete;
  Object* get() { return &object_; }

 private:
  Object object_{};
};
using FileActions = SpawnOwned<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                               posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnOwned<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Owns posix_spawn's file actions and attributes. Every action is checked
// as it is added: a child started without one would read or write where it
// must not.
class SpawnSetup {
 public:
  // Children start with an empty signal mask and default signal actions,
  // whatever we inherited, but for the interrupts that were ignored on
  // purpose (child_default_signals); then, in a process group of their own
  // (children_start_apart).
  explicit SpawnSetup(const std::string& program)
      : program_(program), actions_(program), attributes_(program) {
    sigset_t none;
    sigemptyset(&none);
    const sigset_t defaults = child_default_signals();
    require(posix_spawnattr_setsigmask(attributes_.get(), &none));
    require(posix_spawnattr_setsigdefault(attributes_.get(), &defaults));
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (children_start_apart()) {
      require(posix_spawnattr_setpgroup(attributes_.get(), 0));
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    require(posix_spawnattr_setflags(attributes_.get(), flags));
  }

  void open(int child_fd, const char* path, int flags) {
    require(posix_spawn_file_actions_addopen(actions_.get(), child_fd, path, flags, 0));
  }
  void duplicate(int our_fd, int child_fd) {
    require(posix_spawn_file_actions_adddup2(actions_.get(), our_fd, child_fd));
  }
  const posix_spawn_file_actions_t* actions() { return actions_.get(); }
  const posix_spawnattr_t* attributes() { return attributes_.get(); }

 private:
  void require(int error) const {
    if (error != 0) throw system_failure("prepare the start of " + program_, error);
  }

  const std::string& program_;
  FileActions actions_;
  SpawnAttributes attributes_;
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
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) throw system_failure("wait for a child process", errno);
      if (pending_interrupt() != 0) return false;
    }
    pid_ = -1;
    return true;
  }

  // Asks the child to end, and ends it for good when it does not in time.
  void stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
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
  pid_t pid_;
};

// A pipe whose write end goes to one of the child's streams. What comes
// through is kept in `into`, or handed line by line to `each_line`.
struct Capture {
  UniqueFd read_end;
  UniqueFd write_end;
  std::string* into = nullptr;
  const std::function<void(std::string_view)>* each_line = nullptr;
  std::string partial_line;
};

Capture open_capture(const std::string& program, std::string& into) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    const int error = errno;
    const bool too_many = error == EMFILE || error == ENFILE;
    throw system_failure("create a pipe for " + program, error,
                         too_many ? open_files_advice() : "run desilence again");
  }
  return {UniqueFd(fds[0]), UniqueFd(fds[1]), &into, nullptr, {}};
}

// Takes in what the child wrote; at the end (`finished`), the last line
// without its line break too.
void take(Capture& capture, std::string_view chunk, bool finished) {
  if (capture.each_line == nullptr) {
    capture.into->append(chunk);
    return;
  }
  capture.partial_line.append(chunk);
  // Whole lines go now; what follows the last line break waits for the rest.
  std::size_t last_end = capture.partial_line.size();
  if (!finished) {
    const std::size_t last_break = capture.partial_line.find_last_of("\r\n");
    last_end = last_break == std::string::npos ? 0 : last_break + 1;
  }
  TextLines lines(std::string_view(capture.partial_line).substr(0, last_end));
  for (std::string_view line; lines.next(line);) (*capture.each_line)(line);
  capture.partial_line.erase(0, last_end);
}

// Reads what each capture that `watched` (its entries in the same order)
// says is ready holds; one whose writer has closed is taken off `watched`.
// Returns how many closed.
std::size_t read_ready(std::vector<Capture>& captures, std::vector<pollfd>& watched) {
  std::array<char, 65536> chunk;
  std::size_t closed = 0;
  for (std::size_t i = 0; i < captures.size(); ++i) {
    if (watched[i].fd < 0 || watched[i].revents == 0) continue;
    const ssize_t got = ::read(watched[i].fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw system_failure("read a child's output", errno);
    }
    if (got == 0) {
      watched[i].fd = -1;  // poll passes over negative descriptors
      ++closed;
      take(captures[i], {}, true);
      continue;
    }
    take(captures[i], std::string_view(chunk.data(), static_cast<std::size_t>(got)), false);
  }
  return closed;
}

// Reads every capture until its writer closes it. Returns false when an
// interrupt came first.
bool read_all(std::vector<Capture>& captures) {
  std::vector<pollfd> watched;
  watched.reserve(captures.size() + 1);
  for (const auto& capture : captures) watched.push_back({capture.read_end.get(), POLLIN, 0});
  watched.push_back({interrupt_fd(), POLLIN, 0});
  for (std::size_t open = captures.size(); open > 0;) {
    if (pending_interrupt() != 0) return false;
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw system_failure("read a child's output", errno);
    }
    if (watched.back().revents != 0) return false;
    open -= read_ready(captures, watched);
  }
  return true;
}

std::string find_on_path(const std::string& program) {
  const char* search_path = std::getenv("PATH");
  std::string found = find_program(program, search_path ? search_path : "");
  if (found.empty()) {
    throw Failure("cannot start " + program + ": it is not in any absolute folder of PATH (" +
                  (search_path ? search_path : "") + "); check that " + program +
                  " is installed, and that PATH names its folder from the root (/usr/bin)");
  }
  return found;
}

// Standard input from /dev/null; standard output and errors as
// `arrangement` says, each captured one through a pipe of `captures` into
// `run`.
void wire_standard_streams(SpawnSetup& setup, std::vector<Capture>& captures, ToolRun& run,
                           const std::string& program, const Arrangement& arrangement) {
  setup.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  const auto wire = [&](Stream stream, int fd, std::string& into) {
    if (stream == Stream::capture) {
      captures.push_back(open_capture(program, into));
      setup.duplicate(captures.back().write_end.get(), fd);
    } else if (stream == Stream::discard) {
      setup.open(fd, "/dev/null", O_WRONLY);
    }
  };
  if (const auto* lines = std::get_if<EachLine>(&arrangement.output)) {
    wire(Stream::capture, STDOUT_FILENO, run.output);
    captures.back().each_line = &lines->take;
  } else {
    wire(std::get<Stream>(arrangement.output), STDOUT_FILENO, run.output);
  }
  wire(arrangement.errors, STDERR_FILENO, run.diagnostics);
}

// The handed files under the handed numbers. No file of ours is ever open
// under a handed or standard number (settle_descriptors), so no copy the
// child makes can land on a file that a later copy takes as its source.
void wire_handed_files(SpawnSetup& setup, std::vector<Capture>& captures, ToolRun& run,
                       const std::string& program, const HandOver& hand_over) {
  const HandOverNumbers numbers = handed_numbers();
  const auto hand = [&](int ours, int theirs) {
    if (ours <= STDERR_FILENO || ours == numbers.read || ours == numbers.write) {
      throw Failure("desilence was about to hand " + program + " the descriptor " +
                    std::to_string(ours) +
                    ", a number a child is handed files under; this is a "
                    "fault of desilence: report it");
    }
    setup.duplicate(ours, theirs);
  };
  if (hand_over.read_file >= 0) hand(hand_over.read_file, numbers.read);
  if (std::holds_alternative<CapturedPipe>(hand_over.output)) {
    captures.push_back(open_capture(program, run.report));
    hand(captures.back().write_end.get(), numbers.write);
  } else if (const auto* file = std::get_if<WrittenFile>(&hand_over.output)) {
    hand(file->fd, numbers.write);
  }
}

// Starts `program` (found on PATH) with `arguments` and `environment` (ours
// when empty); returns its process id.
pid_t spawn(SpawnSetup& setup, const std::string& program,
            const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // The full path found here, so the spawn itself searches nothing (a
  // name holding a "/" is not looked up).
  const std::string path = find_on_path(program);
  pid_t pid = 0;
  const int spawn_error = ::posix_spawnp(&pid, path.c_str(), setup.actions(), setup.attributes(),
                                         argv.data(), environment.empty() ? environ : envp.data());
  if (spawn_error != 0) {
    throw system_failure("start " + path, spawn_error,
                         "check that it is a program you may run (ls -l " + shell_word(path) + ")");
  }
  return pid;
}

}  // namespace

std::string find_program(const std::string& program, std::string_view search_path) {
  if (program.empty() || program.find('/') != std::string::npos) return "";
  while (true) {
    const std::size_t colon = search_path.find(':');
    const std::string_view folder = search_path.substr(0, colon);
    if (folder.starts_with('/')) {
      std::string candidate(folder);
      if (!candidate.ends_with('/')) candidate += '/';
      candidate += program;
      struct stat entry = {};
      if (::stat(candidate.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return "";
    search_path.remove_prefix(colon + 1);
  }
}

std::vector<std::string> environment_without(const std::vector<std::string>& removed,
                                             const std::vector<std::string>& added) {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(removed.begin(), removed.end(), name) == removed.end()) {
      kept.emplace_back(text);
    }
  }
  kept.insert(kept.end(), added.begin(), added.end());
  return kept;
}

ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 const Arrangement& arrangement, const HandOver& hand_over,
                 const std::vector<std::string>& environment) {
  throw_if_interrupted();
  settle_descriptors();
  ToolRun run;
  std::vector<Capture> captures;
  SpawnSetup setup(program);
  wire_standard_streams(setup, captures, run, program, arrangement);
  wire_handed_files(setup, captures, run, program, hand_over);
  Child child(spawn(setup, program, arguments, environment));
  // The child holds the only writers now, so its exit ends our reads.
  for (auto& capture : captures) capture.write_end.reset();

  if (!read_all(captures) || !child.wait(run.wait_status)) {
    child.stop();
    throw_if_interrupted();
    // Only an interrupt stops the reading or the wait early; should anything
    // else, the run has no result to report.
    throw Failure("cannot read " + program + " to its end; run desilence again");
  }
  throw_if_interrupted();  // the child may have ended from the same terminal interrupt
  return run;
}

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

}  // namespace desilence
