#include "analysis/keyframe_probe.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "common/failure.h"
#include "common/seconds.h"
#include "ffmpeg/reports.h"
#include "ffmpeg/runs.h"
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

constexpr std::size_t MAX_UNDECODED = 256;

}  // namespace

void read_keyframe_line(KeyframeReport& report, std::string_view line, const std::string& input) {
  const auto fields = csv_fields(line);
  if (fields.front() == "packet") {
    if (fields.size() < 4) report_unreadable(input);
    report.has_video = true;
    const auto shown = time_field(fields[1], input);
    const auto decoded = time_field(fields[2], input);
    if (!shown) return;  // a packet that cannot be placed
    auto& candidates = report.candidates;
    while (!report.open.empty() && candidates[report.open.back()].display_time > *shown) {
      candidates[report.open.back()].leading = true;
      report.open.pop_back();
    }
    if (fields[3].find('K') == std::string_view::npos) return;
    report.undecoded.emplace_back(*shown, candidates.size());
    // A picture comes out within a keyframe interval or two of its packet;
    // one that never does (intra refresh) need not be waited for forever.
    if (report.undecoded.size() > MAX_UNDECODED) report.undecoded.erase(report.undecoded.begin());
    report.open.push_back(candidates.size());
    candidates.push_back({*shown, decoded.value_or(*shown)});
  } else if (fields.front() == "frame") {
    if (fields.size() < 3) report_unreadable(input);
    const auto shown = time_field(fields[1], input);
    if (!shown || fields[2] != "I") return;
    auto& waiting = report.undecoded;
    const auto found = std::find_if(waiting.rbegin(), waiting.rend(),
                                    [&](const auto& entry) { return entry.first == *shown; });
    if (found == waiting.rend()) return;
    report.candidates[found->second].intra = true;
    waiting.erase(std::next(found).base());
  }
}

VideoKeyframes clean_keyframes(const KeyframeReport& report, double start_time) {
  VideoKeyframes video;
  video.has_video = report.has_video;
  for (const auto& candidate : report.candidates) {
    if (!candidate.intra || candidate.leading) {
      video.unclean_keys.push_back(candidate.decode_time - start_time);
      continue;
    }
    video.keyframes.push_back(
        {candidate.display_time - start_time, candidate.decode_time - start_time});
  }
  std::sort(video.unclean_keys.begin(), video.unclean_keys.end());
  return video;
}

VideoKeyframes read_keyframes(std::string_view text, const std::string& input, double start_time) {
  KeyframeReport report;
  TextLines lines(text);
  for (std::string_view line; lines.next(line);) read_keyframe_line(report, line, input);
  return clean_keyframes(report, start_time);
}

std::vector<double> unclean_keys_of(const std::vector<VideoKeyframes>& pictures) {
  std::vector<double> keys;
  for (const auto& picture : pictures) {
    keys.insert(keys.end(), picture.unclean_keys.begin(), picture.unclean_keys.end());
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

VideoKeyframes probe_keyframes(const Recording& input, double start_time, std::size_t track) {
  // "V" leaves out attached pictures: a cover image is no video to cut.
  // Decoding only the key packets tells which are whole pictures on their
  // own, at the cost of one picture per keyframe interval. The report, a
  // line per packet, is read as it comes and not kept.
  KeyframeReport report;
  run_probe(
      {.options = {"-v", "error", "-select_streams", "V:" + std::to_string(track), "-skip_frame",
                   "nokey", "-show_entries",
                   "packet=pts_time,dts_time,flags:frame=pts_time,pict_type", "-of", "csv"},
       .input = recording_input(),
       .hand_over = reading(input),
       .judged = true,
       .what = "list the keyframes of " + input.name,
       .each_line = [&](std::string_view line) { read_keyframe_line(report, line, input.name); }});
  return clean_keyframes(report, start_time);
}

}  // namespace desilence
