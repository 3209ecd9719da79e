#include "analysis/keyframe_probe.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "ffmpeg/commands.h"
#include "ffmpeg/keyframe_report.h"
#include "ffmpeg/runs.h"
#include "process/text_lines.h"

namespace desilence {
namespace {

constexpr std::size_t MAX_UNDECODED = 256;

// Whether `time` lies in one of the sorted windows `windows`.
bool within(const std::vector<Span>& windows, double time) {
  const auto after = std::upper_bound(windows.begin(), windows.end(), time,
                                      [](double t, const Span& s) { return t < s.start; });
  return after != windows.begin() && std::prev(after)->end >= time;
}

// `windows`, `by` seconds later.
std::vector<Span> shifted(std::vector<Span> windows, double by) {
  for (auto& stretch : windows) stretch = {stretch.start + by, stretch.end + by};
  return windows;
}

}  // namespace

void read_keyframe_line(KeyframeReport& report, std::string_view line, const std::string& input) {
  const KeyframeLine read = keyframe_line_of(line, input);
  if (const auto* packet = std::get_if<ReportedPacket>(&read)) {
    report.has_video = true;
    if (!packet->shown) return;  // a packet that cannot be placed
    const double shown = *packet->shown;
    auto& candidates = report.candidates;
    while (!report.open.empty() && candidates[report.open.back()].display_time > shown) {
      candidates[report.open.back()].leading = true;
      report.open.pop_back();
    }
    if (!packet->key) return;
    if (report.key_packets++ == 0) report.first_key = shown;
    report.last_key = std::max(report.last_key, shown);
    const double decoded = packet->decoded.value_or(shown);
    // Only the key packets kept need be followed: whether one is leading
    // or intra depends on later lines alone.
    if (report.windows && !within(*report.windows, shown) && !within(*report.windows, decoded))
      return;
    report.undecoded.emplace_back(shown, candidates.size());
    // A picture comes out within a keyframe interval or two of its packet;
    // one that never does (intra refresh) need not be waited for forever.
    if (report.undecoded.size() > MAX_UNDECODED) report.undecoded.erase(report.undecoded.begin());
    report.open.push_back(candidates.size());
    candidates.push_back({shown, decoded});
  } else if (const auto* picture = std::get_if<ReportedPicture>(&read)) {
    const bool after_b = report.previous_picture == "B";
    report.previous_picture = std::string(picture->type);
    if (!picture->shown || picture->type != "I") return;
    auto& waiting = report.undecoded;
    const auto found = std::find_if(waiting.rbegin(), waiting.rend(), [&](const auto& entry) {
      return entry.first == *picture->shown;
    });
    if (found == waiting.rend()) return;
    auto& candidate = report.candidates[found->second];
    candidate.intra = true;
    // The B picture shown before it was decoded after it, from it and from
    // the pictures before the cut (an open GOP the container does not show).
    if (report.b_before_key_is_open && after_b) candidate.leading = true;
    waiting.erase(std::next(found).base());
  }
}

VideoKeyframes clean_keyframes(const KeyframeReport& report, double start_time) {
  VideoKeyframes video;
  video.has_video = report.has_video;
  video.key_packets = report.key_packets;
  video.first_key = report.first_key - start_time;
  video.last_key = report.last_key - start_time;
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

double key_interval(const VideoKeyframes& video, double duration) {
  if (video.key_packets < 2) return duration;
  return (video.last_key - video.first_key) / static_cast<double>(video.key_packets - 1);
}

VideoKeyframes read_keyframes(std::string_view text, const std::string& input, double start_time,
                              const std::optional<std::vector<Span>>& windows) {
  KeyframeReport report;
  if (windows) report.windows = shifted(*windows, start_time);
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

namespace {

// Marks which of `candidates` (key packets of picture track `track` of
// `input`, H.264) hold an IDR picture. A bitstream filter keeps only the
// IDR slices of each key packet and drops a packet left empty, so ffmpeg
// lists just those packets, and no picture data reaches us at all: the list
// is read a line at a time as it comes, and only the times of `candidates`
// are held. No text of the input reaches the list.
void mark_idr_keys(const Recording& recording, std::size_t track,
                   std::vector<KeyCandidate>& candidates) {
  // The list gives exact ticks of the track's time base, the keyframe report
  // times printed to the microsecond: within 10 microseconds is one packet
  // (no two packets of a picture track lie that close).
  constexpr double SAME = 1e-5;
  std::vector<double> ours;
  ours.reserve(candidates.size());
  for (const auto& candidate : candidates) ours.push_back(candidate.decode_time);
  std::sort(ours.begin(), ours.end());
  const auto among = [](const std::vector<double>& times, double time) {
    const auto found = std::lower_bound(times.begin(), times.end(), time - SAME);
    return found != times.end() && std::fabs(*found - time) < SAME;
  };
  std::vector<double> idr;
  IdrReport report;
  const EachLine each_line{[&](std::string_view line) {
    read_idr_line(report, line, recording.name);
    for (const double decoded : report.idr) {
      if (among(ours, decoded)) idr.push_back(decoded);
    }
    report.idr.clear();
  }};
  run_ffmpeg(idr_list_command(recording, track), "list the key pictures of " + recording.name,
             Arrangement{.output = each_line, .errors = Stream::capture});
  std::sort(idr.begin(), idr.end());
  for (auto& candidate : candidates) candidate.intra = among(idr, candidate.decode_time);
}

// The clean cut points of picture track `track` (coded as `codec`).
VideoKeyframes probe_track_keyframes(const Recording& recording, double start_time,
                                     std::size_t track, const std::string& codec,
                                     const std::vector<Span>& windows) {
  // The report, a line per packet, is read as it comes and not kept.
  KeyframeReport report;
  report.windows = shifted(windows, start_time);
  // MPEG-4 Part 2 files may store every packet with pts = dts, showing no
  // picture before a key packet; which key pictures open a GOP then shows
  // only in the order the pictures are decoded to, so all are decoded.
  report.b_before_key_is_open = codec == "mpeg4";
  run_probe({.command = keyframe_probe_command(recording, track, report.b_before_key_is_open),
             .what = "list the keyframes of " + recording.name,
             .each_line = [&](std::string_view line) {
               read_keyframe_line(report, line, recording.name);
             }});
  // An H.264 key packet is a clean cut point only when it holds an IDR
  // picture: an I picture of an open GOP (even one no later picture is shown
  // before) leaves the pictures of the piece before it in the decoder's
  // reference lists, and the pictures after the join may decode from them.
  if (codec == "h264" && !report.candidates.empty())
    mark_idr_keys(recording, track, report.candidates);
  return clean_keyframes(report, start_time);
}

}  // namespace

std::vector<VideoKeyframes> probe_keyframes(const Recording& recording, const RecordingFacts& facts,
                                            const std::vector<Span>& windows) {
  const auto& codecs = facts.picture_codecs;
  std::vector<VideoKeyframes> pictures = {probe_track_keyframes(
      recording, facts.start_time, 0, codecs.empty() ? "" : codecs[0], windows)};
  for (std::size_t track = 1; track < codecs.size(); ++track) {
    pictures.push_back(
        probe_track_keyframes(recording, facts.start_time, track, codecs[track], windows));
  }
  return pictures;
}

}  // namespace desilence
