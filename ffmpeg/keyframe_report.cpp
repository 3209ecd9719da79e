#include "ffmpeg/keyframe_report.h"

#include <charconv>

#include "common/failure.h"
#include "common/seconds.h"
#include "ffmpeg/reports.h"
#include "process/text_lines.h"

namespace desilence {
namespace {

[[noreturn]] void report_unreadable(const std::string& input) {
  throw Failure("ffprobe wrote an unreadable keyframe report for " + input +
                "; check that it is a complete, playable video file");
}

// A time field: "N/A" gives nothing (ffprobe's unknown time).
std::optional<double> time_field(std::string_view text, const std::string& input) {
  if (text == "N/A") return std::nullopt;
  const auto seconds = read_decimal(text);
  if (!seconds) report_unreadable(input);
  return seconds;
}

}  // namespace

KeyframeLine keyframe_line_of(std::string_view line, const std::string& input) {
  const auto fields = csv_fields(line);
  if (fields.front() == "packet") {
    if (fields.size() < 4) report_unreadable(input);
    return ReportedPacket{time_field(fields[1], input), time_field(fields[2], input),
                          fields[3].find('K') != std::string_view::npos};
  }
  if (fields.front() == "frame") {
    if (fields.size() < 3) report_unreadable(input);
    // FFmpeg 4 gives MPEG-4 Part 2 pictures a QP table, and its csv writer
    // runs the nested section's name on from the last field ("Iside_data,")
    // and puts the section on lines of its own ("side_data,"), which are
    // passed over as neither packet nor frame.
    const std::string_view type = fields[2];
    return ReportedPicture{time_field(fields[1], input), type.substr(0, type.find("side_data"))};
  }
  return std::monostate{};
}

namespace {

[[noreturn]] void packet_list_unreadable(const std::string& input) {
  throw Failure("ffmpeg wrote an unreadable list of the key packets of " + input +
                "; check the installed FFmpeg (ffmpeg -version)");
}

std::optional<std::int64_t> whole_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void read_idr_line(IdrReport& report, std::string_view line, const std::string& input) {
  constexpr std::string_view TIME_BASE = "#tb 0: ";
  if (line.starts_with(TIME_BASE)) {
    line.remove_prefix(TIME_BASE.size());
    const auto slash = line.find('/');
    const auto numerator = whole_number(line.substr(0, slash));
    const auto denominator =
        slash == std::string_view::npos ? std::nullopt : whole_number(line.substr(slash + 1));
    if (!numerator || !denominator || *numerator <= 0 || *denominator <= 0) {
      packet_list_unreadable(input);
    }
    report.time_base = {*numerator, *denominator};
    return;
  }
  if (line.empty() || line.front() == '#') return;
  const auto fields = csv_fields(line);
  if (fields.size() < 6 || !report.time_base) packet_list_unreadable(input);
  const auto decoded = whole_number(fields[1]);
  const auto size = whole_number(fields[4]);
  if (!decoded || !size || *size < 0) packet_list_unreadable(input);
  // A packet the filter emptied holds no IDR slice (some FFmpeg versions
  // may list it all the same).
  if (*size == 0) return;
  report.idr.push_back(static_cast<double>(*decoded) *
                       static_cast<double>(report.time_base->first) /
                       static_cast<double>(report.time_base->second));
}

std::vector<double> read_idr_keys(std::string_view packets, const std::string& input) {
  IdrReport report;
  TextLines lines(packets);
  for (std::string_view line; lines.next(line);) read_idr_line(report, line, input);
  return report.idr;
}

}  // namespace desilence
