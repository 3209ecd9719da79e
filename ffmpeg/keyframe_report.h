#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace desilence {

// The keyframe probe's report (ffmpeg/commands.h: keyframe_probe_command),
// read a line at a time: a CSV line for each packet of the picture track,
// and one for each picture decoded.

// "packet,PTS,DTS,FLAGS": times in seconds from the report's own zero,
// none when ffprobe prints "N/A".
struct ReportedPacket {
  std::optional<double> shown;
  std::optional<double> decoded;
  bool key = false;  // flagged "K"
};

// "frame,PTS,PICT_TYPE,...": its display time and picture type ("I", "P",
// "B", ...), which lives as long as the line.
struct ReportedPicture {
  std::optional<double> shown;
  std::string_view type;
};

// Nothing (a line of neither kind, passed over), a packet or a picture.
using KeyframeLine = std::variant<std::monostate, ReportedPacket, ReportedPicture>;

// What one line of the report says. Throws Failure, naming `input`, on a
// line of either kind with too few fields or a time that is no number.
KeyframeLine keyframe_line_of(std::string_view line, const std::string& input);

// What the H.264 IDR pass lists, read a line at a time: ffmpeg's framecrc
// list of the key packets that hold a slice of an IDR picture ("#tb 0:
// 1/15360", then "0, DTS, PTS, DURATION, SIZE, CRC"); its bitstream filter
// drops every other packet (one listed empty is passed over).
struct IdrReport {
  std::optional<std::pair<std::int64_t, std::int64_t>> time_base{};  // seconds per tick
  std::vector<double> idr{};  // each listed packet's decode time, in seconds, in order
};

// Takes in one line of that list. Throws Failure, naming `input`, on an
// unreadable one.
void read_idr_line(IdrReport& report, std::string_view line, const std::string& input);

// The decode times the whole list `packets` gives, in order.
std::vector<double> read_idr_keys(std::string_view packets, const std::string& input);

}  // namespace desilence
