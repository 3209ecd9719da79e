#pragma once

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

struct ToolRun {
  std::string output;       // captured standard output, as the child wrote it
  std::string diagnostics;  // captured standard error, as the child wrote it
  int wait_status = 0;      // as waitpid reports it
};

// Runs `program` (found through PATH) with `arguments`, no shell involved, and
// returns once the child has ended. Throws Failure when it cannot be started,
// and the interruption's Failure (after stopping the child) on an interrupt.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 Arrangement arrangement);

// "exit status 1" or "signal 9 (Killed)".
std::string describe_end(int wait_status);

// The last line of a program's diagnostics that says something: progress
// lines, "Last message repeated N times", the stream mapping block, "Error
// initializing output stream" and the closing "Conversion failed!" are
// passed over.
std::string last_meaningful_line(std::string_view diagnostics);

// Runs ffprobe with both its streams captured and returns its report (its
// standard output); its diagnostics never reach the console. Throws Failure,
// quoting ffprobe, unless it exited with status 0. `what` says what the
// probe was for ("list the keyframes of talk.mp4").
std::string run_probe_report(const std::vector<std::string>& arguments, std::string_view what);

// Throws Failure unless the run exited with status 0. `what` says what the
// run was doing ("cut part_1.mp4 from talk.mp4").
void require_success(const ToolRun& run, std::string_view program, std::string_view what);

}  // namespace desilence
