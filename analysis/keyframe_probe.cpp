#include "analysis/keyframe_probe.h"

#include <optional>

#include "common/failure.h"
#include "common/file_argument.h"
#include "common/json_report.h"
#include "common/seconds.h"
#include "process/run_tool.h"

namespace desilence {
namespace {

[[noreturn]] void report_unreadable(const std::string& input) {
  throw Failure("ffprobe wrote an unreadable keyframe report for " + input +
                "; check that it is a complete, playable video file");
}

// A time member: absent gives nothing (ffprobe leaves out unknown times); a
// number or a numeric string gives its value; anything else is unreadable.
std::optional<double> read_time(const nlohmann::json& object, const char* name,
                                const std::string& input) {
  const auto value = object.find(name);
  if (value == object.end()) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (!value->is_string()) report_unreadable(input);
  const auto seconds = read_decimal(value->get_ref<const std::string&>());
  if (!seconds) report_unreadable(input);
  return seconds;
}

bool is_keyframe(const nlohmann::json& packet, const std::string& input) {
  const auto flags = packet.find("flags");
  if (flags == packet.end()) return false;
  if (!flags->is_string()) report_unreadable(input);
  return flags->get_ref<const std::string&>().find('K') != std::string::npos;
}

VideoKeyframes read_report(const nlohmann::json& reply, const std::string& input) {
  if (!reply.is_object()) report_unreadable(input);
  double start_time = 0.0;
  if (const auto format = reply.find("format"); format != reply.end()) {
    if (!format->is_object()) report_unreadable(input);
    start_time = read_time(*format, "start_time", input).value_or(0.0);
  }
  VideoKeyframes video;
  const auto packets = reply.find("packets");
  if (packets == reply.end()) return video;
  if (!packets->is_array()) report_unreadable(input);
  video.has_video = !packets->empty();
  for (const auto& packet : *packets) {
    if (!packet.is_object()) report_unreadable(input);
    if (!is_keyframe(packet, input)) continue;
    const auto display_time = read_time(packet, "pts_time", input);
    if (!display_time) continue;  // a keyframe that cannot be placed cannot be a cut point
    const double decode_time = read_time(packet, "dts_time", input).value_or(*display_time);
    video.keyframes.push_back({*display_time - start_time, decode_time - start_time});
  }
  return video;
}

}  // namespace

VideoKeyframes read_keyframes(std::string_view report, const std::string& input) {
  return read_report(parse_json_report(report, "ffprobe"), input);
}

VideoKeyframes probe_keyframes(const std::string& input) {
  // "V" leaves out attached pictures: a cover image is no video to cut.
  return read_keyframes(run_probe_report({"-v", "error", "-select_streams", "V:0", "-show_entries",
                                          "packet=pts_time,dts_time,flags:format=start_time", "-of",
                                          "json", file_argument(input)},
                                         "list the keyframes of " + input),
                        input);
}

}  // namespace desilence
