/*
 * Reads values out of the text reports FFmpeg's programs write: JSON documents, times in seconds
 * inside them, and lines of CSV. The optional results leave a missing or unreadable value to the
 * caller; only parse_json_report turns one into a Failure.
 */
#include "ffmpeg/reports.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/failure.h"
#include "common/seconds.h"

namespace desilence {
namespace {

// Where char is signed, a byte such as 0xC3 is negative and would pass as below 0x80 without the
// cast.
bool is_ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The "+" stays on when a "-" follows, so "+-5" is not passed on as "-5".
std::optional<double> read_seconds_text(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  // from_chars takes a leading "-" but not a "+".
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  return read_decimal(text);
}

}  // namespace

std::optional<nlohmann::json> read_json_report(std::string_view report) {
  auto reply = nlohmann::json::parse(report, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded() && !std::all_of(report.begin(), report.end(), is_ascii)) {
    std::string ascii(report);
    const auto not_ascii = [](char c) { return !is_ascii(c); };
    std::replace_if(ascii.begin(), ascii.end(), not_ascii, '?');
    reply = nlohmann::json::parse(ascii, nullptr, /*allow_exceptions=*/false);
  }
  if (reply.is_discarded()) return std::nullopt;
  return reply;
}

nlohmann::json parse_json_report(std::string_view report) {
  auto reply = read_json_report(report);
  if (!reply) {
    throw Failure(
        "ffprobe did not write a readable JSON report; check that FFmpeg is installed "
        "properly (ffprobe -version)");
  }
  return *std::move(reply);
}

std::optional<double> json_seconds(const nlohmann::json& object, const char* name) {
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

// The result holds at least one field, as an empty line gives one empty field, so front() is valid
// on it. "a,,b" gives "a", "" and "b". The fields are views into the line's text and last only as
// long as it does.
std::vector<std::string_view> csv_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t comma; (comma = line.find(',')) != std::string_view::npos;) {
    fields.push_back(line.substr(0, comma));
    line.remove_prefix(comma + 1);
  }
  fields.push_back(line);
  return fields;
}

}  // namespace desilence
