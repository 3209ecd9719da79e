/*
 * Turns ffprobe's JSON report into a recording's start time, length and track spans. Both probes
 * run the same ffprobe command and pass the parsed reply through times_of, so their lengths are
 * measured alike. They part where a report has no usable duration: probe_duration throws Failure
 * through read_duration, while probe_written_duration returns nothing.
 */
#include "analysis/duration_probe.h"

#include <algorithm>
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

// White space goes first, then one plus sign: " +1.5" is read as "1.5". "+-1.5" keeps its plus,
// since dropping it would leave a well-formed negative number.
std::optional<double> read_seconds_text(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  // from_chars takes a leading "-" but not a "+".
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  return read_decimal(text);
}

// A seconds member of `object`: a finite number, or a string holding one.
std::optional<double> seconds_of(const nlohmann::json& object, const char* name) {
  // times_of hands over "format" unchecked, so a null or an array there counts as having no such
  // member.
  if (!object.is_object()) return std::nullopt;
  const auto value = object.find(name);
  if (value == object.end()) return std::nullopt;
  if (value->is_number()) {
    const double number = value->get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
  }
  if (value->is_string()) return read_seconds_text(value->get_ref<const std::string&>());
  return std::nullopt;
}

bool is_kept_track(const nlohmann::json& stream) {
  const auto type = stream.find("codec_type");
  if (type == stream.end() || !type->is_string()) return false;
  if (*type == "audio") return true;
  if (*type != "video") return false;
  // A cover picture is not copied, so it is no track of the output.
  const auto disposition = stream.find("disposition");
  // Without a disposition object nothing marks the video stream as a cover, so it counts as a
  // track.
  if (disposition == stream.end() || !disposition->is_object()) return true;
  const auto cover = disposition->find("attached_pic");
  return cover == disposition->end() || *cover != 1;
}

std::optional<RecordingTimes> times_of(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto format = reply.find("format");
  if (format == reply.end()) return std::nullopt;
  const auto format_duration = seconds_of(*format, "duration");
  // Required even though the tracks may replace it below: without a container duration the whole
  // report counts as having none.
  if (!format_duration) return std::nullopt;
  RecordingTimes times;
  times.start_time = seconds_of(*format, "start_time").value_or(0.0);
  times.duration = *format_duration;
  const auto streams = reply.find("streams");
  if (streams == reply.end() || !streams->is_array()) return times;
  for (const auto& stream : *streams) {
    if (!stream.is_object() || !is_kept_track(stream)) continue;
    const auto start = seconds_of(stream, "start_time");
    const auto length = seconds_of(stream, "duration");
    // A track missing either time is left out of the spans and so has no say in the length.
    if (!start || !length) continue;
    // Spans count from the container's start: with a start_time of 1.4, a track starting at 1.5
    // and lasting 10 spans 0.1 to 10.1.
    times.tracks.push_back({*start - times.start_time, *start + *length - times.start_time});
  }
  // The latest track end replaces the container's duration, which may also cover streams that are
  // not kept. Ends of 10.1 and 9.8 give 10.1, even if the container says 12.
  if (!times.tracks.empty()) {
    times.duration =
        std::max_element(times.tracks.begin(), times.tracks.end(),
                         [](const TrackSpan& a, const TrackSpan& b) { return a.end < b.end; })
            ->end;
  }
  return times;
}

ToolRun run_duration_probe(const std::string& file) {
  return run_tool("ffprobe",
                  {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams",
                   file_argument(file)},
                  Arrangement::capture_output_inherit_errors);
}

}  // namespace

RecordingTimes read_duration(std::string_view report, const std::string& input) {
  const auto times = times_of(parse_json_report(report, "ffprobe"));
  if (!times) {
    throw Failure("ffprobe reported no duration for " + input +
                  "; check that it is a complete, playable video file");
  }
  return *times;
}

RecordingTimes probe_duration(const std::string& input) {
  return read_duration(run_duration_probe(input).output, input);
}

std::optional<double> probe_written_duration(const std::string& file) {
  const auto reply = read_json_report(run_duration_probe(file).output);
  if (!reply) return std::nullopt;
  const auto times = times_of(*reply);
  return times ? std::optional<double>(times->duration) : std::nullopt;
}

}  // namespace desilence
