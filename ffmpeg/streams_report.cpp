/*
 * Turns ffprobe's JSON report into plain values, and a version text into two numbers.
 * read_streams_report parses the text, then takes each part when it is there and of the expected
 * kind, handing each object in the stream list to stream_of. What is missing or odd keeps its
 * default, so callers must expect empty fields rather than a failure.
 */
#include "ffmpeg/streams_report.h"

#include <charconv>

#include "ffmpeg/reports.h"

namespace desilence {
namespace {

std::string text_member(const nlohmann::json& object, const char* name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

ProbedStream stream_of(const nlohmann::json& stream) {
  ProbedStream probed;
  probed.kind = text_member(stream, "codec_type");
  probed.codec = text_member(stream, "codec_name");
  const auto index = stream.find("index");
  // The range is checked on the JSON number before it becomes an int, so a huge index is left
  // empty instead of being narrowed to a wrong one; a negative index is not unsigned and is left
  // empty too.
  if (index != stream.end() && index->is_number_unsigned() && *index <= 1'000'000) {
    probed.index = index->get<int>();
  }
  const auto disposition = stream.find("disposition");
  if (disposition != stream.end() && disposition->is_object()) {
    const auto cover = disposition->find("attached_pic");
    probed.cover = cover != disposition->end() && *cover == 1;
  }
  probed.start = json_seconds(stream, "start_time");
  probed.length = json_seconds(stream, "duration");
  probed.packets = json_seconds(stream, "nb_frames");
  const auto channels = stream.find("channels");
  if (channels != stream.end() && channels->is_number_integer() && *channels > 0 &&
      *channels <= 1'000'000) {
    probed.channels = channels->get<int>();
  }
  return probed;
}

}  // namespace

StreamsReport read_streams_report(std::string_view text) {
  const nlohmann::json reply = parse_json_report(text);
  StreamsReport report;
  if (!reply.is_object()) return report;
  if (const auto program = reply.find("program_version");
      program != reply.end() && program->is_object()) {
    report.version = text_member(*program, "version");
  }
  if (const auto format = reply.find("format"); format != reply.end()) {
    report.start_time = json_seconds(*format, "start_time");
    report.duration = json_seconds(*format, "duration");
  }
  const auto streams = reply.find("streams");
  // Tells an empty list from none: "streams": [] gives true with no entries, a missing or
  // non-array member gives false.
  report.lists_streams = streams != reply.end() && streams->is_array();
  if (!report.lists_streams) return report;
  for (const auto& stream : *streams) {
    // An entry that is no object is no stream: passed over.
    if (stream.is_object()) report.streams.push_back(stream_of(stream));
  }
  return report;
}

std::optional<FfmpegVersion> version_of(std::string_view digits) {
  if (digits.starts_with('n')) digits.remove_prefix(1);
  FfmpegVersion found;
  const char* const last = digits.data() + digits.size();
  // Reading stops at the first character that is no digit: "n4.3.7" loses its "n", gives major 4
  // and stops at the point, then minor 3, and the rest is ignored. "N-112233" fails here, as a
  // capital N is not removed.
  const auto [dot, error] = std::from_chars(digits.data(), last, found.major);
  if (error != std::errc() || dot == last || *dot != '.') return std::nullopt;
  if (std::from_chars(dot + 1, last, found.minor).ec != std::errc()) return std::nullopt;
  return found;
}

}  // namespace desilence
