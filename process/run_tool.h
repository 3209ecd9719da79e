#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "process/handed_descriptors.h"

namespace desilence {

// What becomes of one of a child's standard streams: ours, captured into
// a string of its own (ToolRun::output, ToolRun::diagnostics), or the null
// device.
enum class Stream : std::uint8_t { inherit, capture, discard };

// Standard output handed to `take` a line at a time (TextLines' lines) as
// the child writes it, and not kept: a long report takes no memory of its
// own.
struct EachLine {
  std::function<void(std::string_view line)> take;
};

// Where a child's standard output and standard error go. Standard input is
// always the null device: children never read the input of the shell or
// script that ran us.
struct Arrangement {
  std::variant<Stream, EachLine> output = Stream::inherit;
  Stream errors = Stream::capture;
};

// What the child finds at the handed write number: nothing, a file of ours open for
// writing (one the run created), or a pipe whose contents the run captures
// into ToolRun::handed. One of the three, never two.
struct WrittenFile {
  int fd;
};
struct CapturedPipe {};
using HandOverOutput = std::variant<std::monostate, WrittenFile, CapturedPipe>;

// Besides the standard streams: a file the child reads under the handed
// read number, and what it writes under the write number (handed_numbers).
struct HandOver {
  int read_file = -1;  // ours, open for reading; -1 for none
  HandOverOutput output;
};

struct ToolRun {
  std::string output;       // captured standard output, as the child wrote it (not EachLine's)
  std::string diagnostics;  // captured standard error, as the child wrote it
  std::string report;       // what the child wrote to a CapturedPipe: its report
  int wait_status = 0;      // as waitpid reports it
};

// Runs `program` with `arguments`, no shell involved, and returns once the
// child has ended, whatever its exit status. The program is looked up in the
// absolute entries of PATH only (find_program). The child's environment is
// `environment` ("NAME=value" entries), or ours when that is empty. Throws Failure when it cannot
// be started, and the interruption's Failure (after stopping the child) on an interrupt.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 const Arrangement& arrangement, const HandOver& hand_over = {},
                 const std::vector<std::string>& environment = {});

// The first executable regular file named `program` in the entries of
// `search_path` (PATH's form, "/usr/local/bin:/usr/bin") that are absolute.
// Empty and relative entries ("", ".", "bin") are passed over: they name the
// working directory, the recording's folder, whose files may come from
// anywhere. "" when there is none.
std::string find_program(const std::string& program, std::string_view search_path);

// Our own environment, with the entries named in `removed` left out and
// `added` ("NAME=value") put after the rest.
std::vector<std::string> environment_without(const std::vector<std::string>& removed,
                                             const std::vector<std::string>& added);

// "exit status 1" or "signal 9 (Killed)".
std::string describe_end(int wait_status);

}  // namespace desilence
