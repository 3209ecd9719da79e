/*
 * Parses the report as it stands first, so valid UTF-8 keeps its characters, and only after a
 * failure tries again on an ASCII copy. One reader gives nothing when both fail; the other is
 * built on it and throws.
 */
#include "common/json_report.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/failure.h"

namespace desilence {
namespace {

// Where char is signed, byte 0xC3 would be negative and pass as below 0x80 without the cast.
bool is_ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

}  // namespace

std::optional<nlohmann::json> read_json_report(std::string_view report) {
  auto reply = nlohmann::json::parse(report, nullptr, /*allow_exceptions=*/false);
  // A pure ASCII report would fail the same way again, so it gets no second parse.
  if (reply.is_discarded() && !std::all_of(report.begin(), report.end(), is_ascii)) {
    std::string ascii(report);
    std::replace_if(
        ascii.begin(), ascii.end(), [](char c) { return !is_ascii(c); }, '?');
    reply = nlohmann::json::parse(ascii, nullptr, /*allow_exceptions=*/false);
  }
  if (reply.is_discarded()) return std::nullopt;
  return reply;
}

nlohmann::json parse_json_report(std::string_view report, std::string_view program) {
  auto reply = read_json_report(report);
  if (!reply) {
    throw Failure(std::string(program) +
                  " did not write a readable JSON report; check that FFmpeg is installed "
                  "properly (ffprobe -version)");
  }
  return *std::move(reply);
}

}  // namespace desilence
