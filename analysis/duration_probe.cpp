#include "analysis/duration_probe.h"

#include <cmath>

#include "common/failure.h"
#include "common/file_argument.h"
#include "common/json_report.h"
#include "common/seconds.h"
#include "process/run_tool.h"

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

std::optional<double> duration_of(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto format = reply.find("format");
  if (format == reply.end() || !format->is_object()) return std::nullopt;
  const auto value = format->find("duration");
  if (value == format->end()) return std::nullopt;
  if (value->is_number()) {
    const double number = value->get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
  }
  if (value->is_string()) return read_duration_text(value->get_ref<const std::string&>());
  return std::nullopt;
}

ToolRun run_duration_probe(const std::string& file) {
  return run_tool("ffprobe",
                  {"-v", "quiet", "-print_format", "json", "-show_format", file_argument(file)},
                  Arrangement::capture_output_inherit_errors);
}

}  // namespace

double read_duration(std::string_view report, const std::string& input) {
  const auto duration = duration_of(parse_json_report(report, "ffprobe"));
  if (!duration) {
    throw Failure("ffprobe reported no duration for " + input +
                  "; check that it is a complete, playable video file");
  }
  return *duration;
}

double probe_duration(const std::string& input) {
  return read_duration(run_duration_probe(input).output, input);
}

std::optional<double> probe_written_duration(const std::string& file) {
  const auto reply = read_json_report(run_duration_probe(file).output);
  return reply ? duration_of(*reply) : std::nullopt;
}

}  // namespace desilence
