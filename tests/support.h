#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace desilence::testing {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes `folder` the working directory while the object lives; the earlier
// working directory comes back when it goes.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// A fresh folder as the working directory while the object lives.
class InFreshFolder {
  TempDir folder_;
  InFolder inside_{folder_.path()};
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// The names in `folder`, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);
// A short stand-in for a file's bytes: their count and a hash.
std::string fingerprint(const std::string& bytes);
// Every entry of `folder` and, for files, a fingerprint of their bytes
// (through links), to compare a folder before and after a run.
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& folder);

struct ProgramRun {
  int exit_code = -1;  // 128 + the signal number when a signal ended it
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct ProgramSetup {
  std::filesystem::path cwd = ".";
  std::vector<std::string> environment;  // "NAME=value" entries put over ours
  std::filesystem::path stdin_path = "/dev/null";
};

// A started program whose output goes to files; wait() collects it. It
// starts with default signal actions and nothing blocked.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const ProgramSetup& setup = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  int pid() const { return pid_; }
  // Throws, after killing it, when it has not ended within `patience`: no
  // test waits forever.
  ProgramRun wait(std::chrono::seconds patience = std::chrono::seconds(300));

 private:
  int pid_ = -1;
  TempDir output_;
};

ProgramRun run_program(const std::vector<std::string>& argv, const ProgramSetup& setup = {});

// The desilence binary under test.
std::string desilence_binary();

// Runs desilence in `folder`, with `environment` ("NAME=value") put over ours.
ProgramRun run_desilence_in(const std::filesystem::path& folder,
                            const std::vector<std::string>& environment = {});

// Empty when `run` ended as a run that worked must: exit status 0, the
// completion line naming `output`, nothing on standard error but a note of
// pauses that stayed ("desilence: note: …"), and `folder` holding `input`
// and `output` alone; otherwise what is wrong.
std::string completed_run_problem(const ProgramRun& run, const std::filesystem::path& folder,
                                  const std::string& input, const std::string& output);

// Empty when `run` failed as a run must: exit status 1, nothing on standard
// output, one "desilence: " line that holds `mentions` and that README's
// troubleshooting table has a row for; otherwise what is wrong.
std::string failed_run_problem(const ProgramRun& run, const std::string& mentions);

// Empty when README's troubleshooting table has a row for `message` (a
// failure's line after "desilence: "): one of the messages its first column
// quotes, each "…" in it standing for any text; otherwise what is missing.
// Every failure a test meets is checked so (failed_run_problem), so the
// table and the program stay in step.
std::string troubleshooting_problem(const std::string& message);

// The message of the Failure that `action` throws; "(no failure)" when it
// throws none.
std::string failure_message(const std::function<void()>& action);

// Names a table's case in test listings by its `scenario`, each character
// but letters and digits made "_".
template <typename Case>
std::string scenario_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.scenario;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Whether `actual` holds as many items as `expected`, each with its
// `first` and `second` times within `tolerance` of the expected item's;
// the message names the first item that differs.
template <typename Item>
using TimeOf = double Item::*;

template <typename Item>
::testing::AssertionResult times_near(const std::vector<Item>& actual,
                                      const std::vector<Item>& expected, TimeOf<Item> first,
                                      TimeOf<Item> second, double tolerance = 1e-9) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " items, not " << expected.size();
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    for (const TimeOf<Item> time : {first, second}) {
      if (std::abs(actual[i].*time - expected[i].*time) > tolerance) {
        return ::testing::AssertionFailure()
               << "item " << i << " is (" << actual[i].*first << ", " << actual[i].*second
               << "), not (" << expected[i].*first << ", " << expected[i].*second << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace desilence::testing
