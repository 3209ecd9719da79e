#include "ffmpeg/runs.h"

#include <sys/wait.h>

#include <utility>

#include "common/failure.h"
#include "ffmpeg/file_argument.h"
#include "process/text_lines.h"

namespace desilence {

ToolRun run_ffmpeg(const std::vector<std::string>& arguments, std::string_view what,
                   Arrangement arrangement, const HandOver& hand_over) {
  ToolRun run = run_tool("ffmpeg", arguments, arrangement, hand_over);
  require_success(run, "ffmpeg", what);
  return run;
}

std::string run_probe(const Probe& probe) {
  std::vector<std::string> arguments = probe.options;
  arguments.push_back(file_argument(probe.file));
  HandOver line_by_line;
  line_by_line.each_output_line = probe.each_line;
  ToolRun run = run_tool("ffprobe", arguments,
                         probe.judged ? Arrangement::capture_output_and_errors
                                      : Arrangement::capture_output_inherit_errors,
                         line_by_line);
  if (probe.judged) require_success(run, "ffprobe", probe.what);
  return std::move(run.output);
}

std::string last_meaningful_line(std::string_view diagnostics) {
  std::string_view last;
  TextLines lines(diagnostics);
  for (std::string_view line; lines.next(line);) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // ffmpeg follows its cause with a generic line ("Error initializing
    // output stream 0:1 --") and the stream mapping block; they say nothing.
    if (line.empty() || line == "Conversion failed!" || line.starts_with("frame=") ||
        line.starts_with("size=") || line.starts_with("Last message repeated ") ||
        line == "Stream mapping:" || line.starts_with("Stream #") ||
        line.starts_with("Error initializing output stream")) {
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
  const std::string detail = last_meaningful_line(run.diagnostics);
  if (!detail.empty()) message += ": " + detail;
  throw Failure(message);
}

std::string first_line_with(std::string_view diagnostics, std::string_view text) {
  TextLines lines(diagnostics);
  for (std::string_view line; lines.next(line);) {
    if (line.find(text) != std::string_view::npos) return std::string(line);
  }
  return "";
}

std::string last_error_line(std::string_view diagnostics) {
  std::string found;
  TextLines lines(diagnostics);
  for (std::string_view line; lines.next(line);) {
    if (line.find("rror") != std::string_view::npos) found = last_meaningful_line(line);
  }
  return found;
}

}  // namespace desilence
