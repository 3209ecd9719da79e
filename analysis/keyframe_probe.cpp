#include "analysis/keyframe_probe.h"

#include <map>
#include <optional>

#include "common/failure.h"
#include "common/file_argument.h"
#include "common/seconds.h"
#include "process/run_tool.h"
#include "process/text_lines.h"

namespace desilence {
namespace {

[[noreturn]] void report_unreadable(const std::string& input) {
  throw Failure("ffprobe wrote an unreadable keyframe report for " + input +
                "; check that it is a complete, playable video file");
}

// The comma-separated fields of a report line (no field of ours is quoted).
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t comma; (comma = line.find(',')) != std::string_view::npos;) {
    fields.push_back(line.substr(0, comma));
    line.remove_prefix(comma + 1);
  }
  fields.push_back(line);
  return fields;
}

// A time field: "N/A" gives nothing (ffprobe's unknown time).
std::optional<double> time_field(std::string_view text, const std::string& input) {
  if (text == "N/A") return std::nullopt;
  const auto seconds = read_decimal(text);
  if (!seconds) report_unreadable(input);
  return seconds;
}

struct Candidate {
  double display_time;
  double decode_time;
  bool intra = false;    // decoded alone to an I picture
  bool leading = false;  // a later packet is shown before it
};

}  // namespace

VideoKeyframes read_keyframes(std::string_view report, const std::string& input,
                              double start_time) {
  VideoKeyframes video;
  std::vector<Candidate> candidates;
  // Candidates not yet passed by a packet shown earlier, display times rising.
  std::vector<std::size_t> open;
  // Candidates still waiting for their decoded picture, by display time.
  std::map<double, std::size_t> undecoded;

  TextLines lines(report);
  for (std::string_view line; lines.next(line);) {
    const auto fields = fields_of(line);
    if (fields.front() == "packet") {
      if (fields.size() < 4) report_unreadable(input);
      video.has_video = true;
      const auto shown = time_field(fields[1], input);
      const auto decoded = time_field(fields[2], input);
      if (!shown) continue;  // a packet that cannot be placed
      while (!open.empty() && candidates[open.back()].display_time > *shown) {
        candidates[open.back()].leading = true;
        open.pop_back();
      }
      if (fields[3].find('K') == std::string_view::npos) continue;
      undecoded[*shown] = candidates.size();
      open.push_back(candidates.size());
      candidates.push_back({*shown, decoded.value_or(*shown)});
    } else if (fields.front() == "frame") {
      if (fields.size() < 3) report_unreadable(input);
      const auto shown = time_field(fields[1], input);
      if (!shown || fields[2] != "I") continue;
      if (const auto found = undecoded.find(*shown); found != undecoded.end()) {
        candidates[found->second].intra = true;
        undecoded.erase(found);
      }
    }
  }
  for (const auto& candidate : candidates) {
    if (!candidate.intra || candidate.leading) continue;
    video.keyframes.push_back(
        {candidate.display_time - start_time, candidate.decode_time - start_time});
  }
  return video;
}

VideoKeyframes probe_keyframes(const std::string& input, double start_time) {
  // "V" leaves out attached pictures: a cover image is no video to cut.
  // Decoding only the key packets tells which are whole pictures on their
  // own, at the cost of one picture per keyframe interval.
  return read_keyframes(
      run_probe_report({"-v", "error", "-select_streams", "V:0", "-skip_frame", "nokey",
                        "-show_entries", "packet=pts_time,dts_time,flags:frame=pts_time,pict_type",
                        "-of", "csv", file_argument(input)},
                       "list the keyframes of " + input),
      input, start_time);
}

}  // namespace desilence
