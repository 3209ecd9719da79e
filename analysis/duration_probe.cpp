#include "analysis/duration_probe.h"

#include <cmath>

#include "app/run_tool.h"
#include "common/failure.h"
#include "common/file_argument.h"
#include "common/json_report.h"
#include "common/seconds.h"

namespace desilence {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<double> read_duration_text(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  // from_chars takes a leading "-" but not a "+".
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  return read_decimal(text);
}

}  // namespace

double read_duration(std::string_view report, const std::string& input) {
  const nlohmann::json reply = parse_json_report(report, "ffprobe");
  std::optional<double> duration;
  if (reply.is_object()) {
    const auto format = reply.find("format");
    if (format != reply.end() && format->is_object()) {
      const auto value = format->find("duration");
      if (value != format->end() && value->is_number()) {
        const double number = value->get<double>();
        if (std::isfinite(number)) duration = number;
      } else if (value != format->end() && value->is_string()) {
        duration = read_duration_text(value->get_ref<const std::string&>());
      }
    }
  }
  if (!duration) {
    throw Failure("ffprobe reported no duration for " + input +
                  "; check that it is a complete, playable video file");
  }
  return *duration;
}

double probe_duration(const std::string& input) {
  const ToolRun run = run_tool(
      "ffprobe", {"-v", "quiet", "-print_format", "json", "-show_format", file_argument(input)},
      Arrangement::probe);
  return read_duration(run.captured, input);
}

}  // namespace desilence
