/*
 * Gives the tests their scratch folders, file helpers, child processes and run checks. A Program
 * starts a child with its output sent to two files in its own temporary folder, and wait() polls
 * until the child ends, then reads those files into a ProgramRun. The check functions turn such a
 * run into a text of problems, empty when there are none, so a test compares with "" and sees what
 * differed. A failed run's message is also matched against the rows of README's troubleshooting
 * table. A Program can be waited for once, since wait() gives up the process id.
 */
#include "tests/support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "common/failure.h"

namespace desilence::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "desilence-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so `pattern` holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload that takes an error code keeps a failed removal from throwing out of a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

InFolder::InFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  // The earlier folder is already stored here. If this throws, the destructor does not run, and
  // the working directory has not changed.
  std::filesystem::current_path(folder);
}

InFolder::~InFolder() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives entries in no set order; callers compare this list directly with a
  // sorted one.
  std::sort(names.begin(), names.end());
  return names;
}

std::string fingerprint(const std::string& bytes) {
  // std::hash promises equal results only within one execution, so compare fingerprints made by
  // the same test process and never store them.
  return std::to_string(bytes.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>{}(bytes));
}

std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& name : folder_names(folder)) {
    const std::filesystem::path path = folder / name;
    // is_regular_file follows links, so a link to a file gets the fingerprint of its target, while
    // a folder or a dangling link gets the fixed text.
    entries[name] =
        std::filesystem::is_regular_file(path) ? fingerprint(read_file(path)) : "(not a file)";
    // symlink_status looks at the link itself. Without this mark, a file replaced by a link to
    // equal bytes would leave the snapshot unchanged.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path))) {
      entries[name] += " via a link";
    }
  }
  return entries;
}

Program::Program(const std::vector<std::string>& argv, const ProgramSetup& setup) {
  // Keyed by name with the whole "NAME=value" as the value, so an entry from `setup` replaces the
  // inherited one instead of standing beside it as a duplicate.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    variables[text.substr(0, equals)] = text;
  }
  for (const auto& text : setup.environment) variables[text.substr(0, text.find('='))] = text;
  std::vector<std::string> environment_texts;
  environment_texts.reserve(variables.size());
  for (const auto& [name, text] : variables) environment_texts.push_back(text);

  // These arrays only point into `argv` and `environment_texts`, which must stay unchanged until
  // the spawn call. Both end in a null pointer, as posix_spawnp requires.
  std::vector<char*> child_argv;
  child_argv.reserve(argv.size() + 1);
  for (const auto& argument : argv) child_argv.push_back(const_cast<char*>(argument.c_str()));
  child_argv.push_back(nullptr);
  std::vector<char*> child_environment;
  child_environment.reserve(environment_texts.size() + 1);
  for (const auto& text : environment_texts)
    child_environment.push_back(const_cast<char*>(text.c_str()));
  child_environment.push_back(nullptr);

  const std::string out_path = (output_ / "out").string();
  const std::string err_path = (output_ / "err").string();
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    throw std::runtime_error("cannot prepare the start of " + argv.front());
  }
  // File actions run in the order added, so a relative `stdin_path` is looked up in `setup.cwd`.
  // From here on `error` keeps the first failure and the later steps are skipped.
  int error = posix_spawn_file_actions_addchdir_np(&actions, setup.cwd.c_str());
  if (error == 0) {
    error = posix_spawn_file_actions_addopen(&actions, 0, setup.stdin_path.c_str(), O_RDONLY, 0);
  }
  // Files rather than pipes: a child that writes a lot cannot block on a full pipe while wait()
  // merely polls.
  for (const auto& [fd, path] : {std::pair{1, &out_path}, std::pair{2, &err_path}}) {
    if (error == 0) {
      error = posix_spawn_file_actions_addopen(&actions, fd, path->c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  }
  // The program starts with default signal actions and nothing blocked,
  // whatever the test runner was started with (a background job ignores
  // SIGINT): a test that wants a signal ignored says so in its command.
  posix_spawnattr_t attributes;
  if (error == 0) error = posix_spawnattr_init(&attributes);
  if (error == 0) {
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    // The actions of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set to
    // reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0) {
      // The signal set and mask stored above take effect only when these flags are set.
      error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    pid_t pid = 0;
    if (error == 0) {
      error = ::posix_spawnp(&pid, child_argv[0], &actions, &attributes, child_argv.data(),
                             child_environment.data());
    }
    posix_spawnattr_destroy(&attributes);
    if (error == 0) pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The posix_spawn functions return the error number instead of setting errno, hence
  // strerror(error). Both spawn objects are released before the throw.
  if (error != 0) {
    throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(error));
  }
}

Program::~Program() {
  // Reached with a live id only if wait() did not collect the child. The child is killed and
  // reaped before `output_` is removed, as members are destroyed after this body.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

ProgramRun Program::wait(std::chrono::seconds patience) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // WNOHANG returns 0 while the child runs. The end is tested before the deadline, so a child
    // that has just finished is still collected.
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended < 0 && errno != EINTR) throw std::runtime_error("cannot wait for a started program");
    if (ended == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      throw std::runtime_error("a started program did not end within " +
                               std::to_string(patience.count()) + " s; it was killed");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once reaped, the id may be reused by another process, so the destructor must not signal it.
  pid_ = -1;
  ProgramRun run;
  // A child killed by SIGINT (2) gets 130. One that exits with 130 by itself gets the same code,
  // but its `signal` stays 0.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.out = read_file(output_ / "out");
  run.err = read_file(output_ / "err");
  return run;
}

ProgramRun run_program(const std::vector<std::string>& argv, const ProgramSetup& setup) {
  // The temporary Program lives until the full expression ends, so its output folder still exists
  // while wait() reads it.
  return Program(argv, setup).wait();
}

std::string desilence_binary() {
  return DESILENCE_BINARY;
}

ProgramRun run_desilence_in(const std::filesystem::path& folder,
                            const std::vector<std::string>& environment) {
  ProgramSetup setup;
  setup.cwd = folder;
  setup.environment = environment;
  return run_program({desilence_binary()}, setup);
}

std::string completed_run_problem(const ProgramRun& run, const std::filesystem::path& folder,
                                  const std::string& input, const std::string& output) {
  std::string problem;
  if (run.exit_code != 0) problem += "exit status " + std::to_string(run.exit_code) + "; ";
  if (run.out != "完了: " + output + "\n") problem += "standard output \"" + run.out + "\"; ";
  // One note may follow, of pauses that stayed (the tests that make such
  // pauses look at it).
  const bool note_alone =
      run.err.starts_with("desilence: note: ") && run.err.find('\n') == run.err.size() - 1;
  // A note counts as alone when its first newline is its last byte; a second line, or a missing
  // newline, is reported.
  if (!run.err.empty() && !note_alone) problem += "standard error \"" + run.err + "\"; ";
  std::vector<std::string> left = {input, output};
  std::sort(left.begin(), left.end());
  if (folder_names(folder) != left) {
    problem += "the folder holds";
    for (const auto& name : folder_names(folder)) problem += " " + name;
    problem += "; ";
  }
  return problem;
}

std::string failed_run_problem(const ProgramRun& run, const std::string& mentions) {
  std::string problem;
  if (run.exit_code != 1) problem += "exit status " + std::to_string(run.exit_code) + "; ";
  if (!run.out.empty()) problem += "standard output \"" + run.out + "\"; ";
  // With empty text both sides of the second test are npos and agree; the prefix test is what
  // reports that case.
  if (!run.err.starts_with("desilence: ") || run.err.find('\n') != run.err.size() - 1) {
    problem += "not one \"desilence: \" line; ";
  }
  if (run.err.find(mentions) == std::string::npos) problem += "no \"" + mentions + "\"; ";
  if (run.err.starts_with("desilence: ") && run.err.ends_with('\n')) {
    // 12 is the 11 bytes of "desilence: " plus the final newline: "desilence: x\n" has 13 bytes
    // and leaves "x". The condition above keeps the subtraction from wrapping.
    const std::string missing = troubleshooting_problem(
        run.err.substr(std::string_view("desilence: ").size(), run.err.size() - 12));
    if (!missing.empty()) problem += missing + "; ";
  }
  return problem.empty() ? "" : problem + "standard error: " + run.err;
}

namespace {

// Whether `message` reads as `quoted`, where each "…" stands for any text.
bool reads_as(std::string_view message, std::string_view quoted) {
  static constexpr std::string_view ANY = "…";
  std::vector<std::string_view> pieces;
  // Cuts `quoted` at each gap, so n gaps give n + 1 pieces, some perhaps empty: "no … in …"
  // becomes "no ", " in " and "".
  for (std::size_t gap; (gap = quoted.find(ANY)) != std::string_view::npos;) {
    pieces.push_back(quoted.substr(0, gap));
    quoted.remove_prefix(gap + ANY.size());
  }
  pieces.push_back(quoted);
  if (pieces.size() == 1) return message == pieces.front();
  if (!message.starts_with(pieces.front())) return false;
  std::size_t at = pieces.front().size();
  // Taking the earliest match of each middle piece leaves the most text for the pieces after it,
  // so no backtracking is needed.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const std::size_t found = message.find(pieces[i], at);
    if (found == std::string_view::npos) return false;
    at = found + pieces[i].size();
  }
  // The last piece may not overlap text already matched: "ab…ba" rejects "aba", where 3 - 2 = 1
  // lies before `at` = 2. ends_with comes first, so the subtraction cannot wrap.
  return message.ends_with(pieces.back()) && message.size() - pieces.back().size() >= at;
}

}  // namespace

std::string troubleshooting_problem(const std::string& message) {
  std::istringstream readme(read_file(DESILENCE_README));
  bool in_table = false;
  for (std::string line; std::getline(readme, line);) {
    // Each "## " heading switches the flag on or off; a "### " heading leaves it alone.
    if (line.starts_with("## ")) in_table = line == "## Troubleshooting";
    if (!in_table || !line.starts_with("| `")) continue;
    // The first column: each message it quotes, between backticks.
    const std::string first = line.substr(0, line.find(" | ", 2));
    // Backticks are taken in pairs, so "| `a` or `b`" tries "a", then "b". An unpaired one ends
    // the search in this row.
    for (std::size_t open = first.find('`'); open != std::string::npos;) {
      const std::size_t close = first.find('`', open + 1);
      if (close == std::string::npos) break;
      if (reads_as(message, std::string_view(first).substr(open + 1, close - open - 1))) return "";
      open = first.find('`', close + 1);
    }
  }
  return "README's troubleshooting table has no row for this message";
}

std::string failure_message(const std::function<void()>& action) {
  // Only a Failure is turned into text; another exception passes through to the test.
  try {
    action();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "(no failure)";
}

}  // namespace desilence::testing
