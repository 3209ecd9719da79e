#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace desilence {

// Where a child's standard streams go. Standard input is always the null
// device: children never read the input of the shell or script that ran us.
enum class Arrangement {
  inherit_output_capture_errors,
  capture_output_inherit_errors,
  capture_output_and_errors,      // each into a string of its own
  discard_output_capture_errors,  // standard output to the null device
};

// The descriptor number under which a child gets a channel of the run's own
// (HandOver), and the name by which it can open it.
inline constexpr int HANDED_FD = 3;
inline constexpr std::string_view HANDED_PATH = "/dev/fd/3";

// Besides the standard streams: a descriptor the child gets as HANDED_FD,
// either one of ours (a file the run created, to write into) or a pipe whose
// text the run captures; and standard output read line by line.
struct HandOver {
  int file = -1;              // ours, open for writing; -1 for none
  bool capture_pipe = false;  // a pipe at HANDED_FD, captured into ToolRun::handed
  // When set, each line of a captured standard output goes here, and the
  // output is not kept: a long report takes no memory of its own.
  std::function<void(std::string_view line)> each_output_line;
};

struct ToolRun {
  std::string output;       // captured standard output, as the child wrote it
  std::string diagnostics;  // captured standard error, as the child wrote it
  std::string handed;       // what the child wrote to a captured HANDED_FD
  int wait_status = 0;      // as waitpid reports it
};

// Runs `program` (found through PATH) with `arguments`, no shell involved, and
// returns once the child has ended, whatever its exit status. Throws Failure
// when it cannot be started, and the interruption's Failure (after stopping
// the child) on an interrupt.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 Arrangement arrangement, const HandOver& hand_over = {});

// "exit status 1" or "signal 9 (Killed)".
std::string describe_end(int wait_status);

}  // namespace desilence
