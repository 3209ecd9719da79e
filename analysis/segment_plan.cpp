#include "analysis/segment_plan.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

namespace desilence {
namespace {

// Where the stretch being kept is seen to begin (a display time) and where
// its cut starts (with video, a decode time).
struct Cursor {
  double shown;
  double cut_from;
};

bool displayed_earlier(const Keyframe& a, const Keyframe& b) {
  return a.display_time < b.display_time;
}

// A key packet of one picture track, clean or not.
struct KeyPacket {
  double decoded;
  double shown;  // unknown (0) for an unclean one: it is never cut at
  bool clean;
};

// Every key packet of `video`, in decode order.
std::vector<KeyPacket> key_packets(const VideoKeyframes& video) {
  std::vector<KeyPacket> packets;
  packets.reserve(video.keyframes.size() + video.unclean_keys.size());
  for (const auto& key : video.keyframes)
    packets.push_back({key.decode_time, key.display_time, true});
  for (const double decoded : video.unclean_keys) packets.push_back({decoded, 0.0, false});
  std::stable_sort(packets.begin(), packets.end(),
                   [](const KeyPacket& a, const KeyPacket& b) { return a.decoded < b.decoded; });
  return packets;
}

// The first of `packets` (in decode order) decoded at or after `time`.
std::vector<KeyPacket>::const_iterator first_decoded_from(const std::vector<KeyPacket>& packets,
                                                          double time) {
  return std::lower_bound(packets.begin(), packets.end(), time,
                          [](const KeyPacket& packet, double t) { return packet.decoded < t; });
}

// The picture tracks as the plan sees them: the first track's clean
// keyframes in display order, and every track's key packets in decode
// order; nothing without video.
struct PlanPictures {
  bool has_video = false;
  std::vector<Keyframe> keyframes;
  std::vector<std::vector<KeyPacket>> tracks;
};

PlanPictures plan_pictures(const std::vector<VideoKeyframes>& pictures) {
  PlanPictures plan;
  plan.has_video = !pictures.empty() && pictures.front().has_video;
  if (!plan.has_video) return plan;
  plan.keyframes = pictures.front().keyframes;
  std::stable_sort(plan.keyframes.begin(), plan.keyframes.end(), displayed_earlier);
  for (const auto& picture : pictures) plan.tracks.push_back(key_packets(picture));
  return plan;
}

// Where every picture track begins when cut from `cut_from`, each at its
// first key packet decoded then or later: the earliest display time of
// those, or nothing when one is unclean, missing or shown after `by`.
std::optional<double> pictures_from(const PlanPictures& pictures, double cut_from, double by) {
  std::optional<double> shown;
  for (const auto& track : pictures.tracks) {
    const auto first = first_decoded_from(track, cut_from);
    if (first == track.end() || !first->clean || first->shown > by) return std::nullopt;
    shown = std::min(shown.value_or(first->shown), first->shown);
  }
  return shown;
}

// Where to resume after the silence from `start` to `silence_end`: with
// video, from the latest moment at or after `start` from which every
// picture track begins at a clean keyframe shown by the silence's end
// (each keyframe's decode time, or the lead before the end when that comes
// first); nothing when there is none.
std::optional<Cursor> cut_point_in(const PlanPictures& pictures, double start, double silence_end,
                                   double duration, double resume_lead, double end_slack) {
  if (silence_end >= duration) return Cursor{silence_end, silence_end};
  const double end = silence_end - resume_lead;
  if (end <= start) return std::nullopt;  // too short to cut: it stays
  if (!pictures.has_video) return Cursor{end, end};
  const double by = silence_end + end_slack;
  std::vector<double> cuts;
  for (const auto& track : pictures.tracks) {
    // Decoded before the start, a keyframe's cut would start too early.
    for (auto packet = first_decoded_from(track, start);
         packet != track.end() && packet->decoded <= by; ++packet) {
      if (packet->clean && packet->shown > start && packet->shown <= by) {
        cuts.push_back(std::min(packet->decoded - KEYFRAME_CUT_LEAD, end));
      }
    }
  }
  std::sort(cuts.begin(), cuts.end(), std::greater<>());
  for (const double cut_from : cuts) {
    if (cut_from < start) break;
    if (const auto shown = pictures_from(pictures, cut_from, by)) return Cursor{*shown, cut_from};
  }
  return std::nullopt;
}

// Where the first stretch starts: at the first keyframe, or at 0 when the
// sound begins before the picture, so nothing before the first keyframe is
// lost. Without video its cut starts the lead before 0, so that the sound
// packets before the recording's start (an encoder's priming, from which
// the first sound decodes) are kept; with video that lead would open a
// hole at the first join, and cost the sync. Every picture track begins
// at its first keyframe. A stretch that starts at or before 0 is copied
// from the recording's very start, so what its edit lists hide (priming,
// the pictures a trim left before its first shown one) stays hidden.
Cursor first_cursor(const PlanPictures& pictures, double resume_lead) {
  Cursor cursor{0.0, -resume_lead};
  if (!pictures.has_video) return cursor;
  cursor.cut_from = 0.0;
  if (!pictures.keyframes.empty()) {
    cursor.shown = std::min(0.0, pictures.keyframes.front().display_time);
  }
  for (const auto& track : pictures.tracks) {
    if (!track.empty()) {
      cursor.cut_from = std::min(cursor.cut_from, track.front().decoded - KEYFRAME_CUT_LEAD);
    }
  }
  return cursor;
}

// Where a piece that reaches a pause at `end` ends: where a picture starts,
// when one starts soon after the pause does (as every picture does where
// each is a keyframe), so that its last picture ends with its sound and the
// next piece's sound can follow on at once. Never past where the next piece
// resumes (`resume`).
double end_at_a_picture(const std::vector<Keyframe>& keyframes, double end, double resume) {
  const auto next =
      std::lower_bound(keyframes.begin(), keyframes.end(), Keyframe{end, end}, displayed_earlier);
  if (next == keyframes.end() || next->display_time - PICTURE_END_MARGIN < end ||
      next->display_time > end + PICTURE_END_REACH || next->display_time > resume) {
    return end;
  }
  // Just before it: the times reported are rounded to the microsecond.
  return next->display_time - PICTURE_END_MARGIN;
}

}  // namespace

double end_slack_for(double sound_packet) {
  return std::clamp(sound_packet, KEYFRAME_CUT_LEAD, LONGEST_SOUND_PACKET);
}

double resume_lead_for(double sound_reach) {
  return std::min(std::max(sound_reach, LONGEST_SOUND_PACKET), SILENCE_DURATION / 2.0);
}

std::vector<Segment> plan_segments(const Silences& silences, double duration,
                                   const VideoKeyframes& video, double resume_lead,
                                   double end_slack) {
  return plan_segments(silences, duration, std::vector<VideoKeyframes>{video}, resume_lead,
                       end_slack);
}

std::vector<Segment> plan_segments(const Silences& silences, double duration,
                                   const std::vector<VideoKeyframes>& pictures, double resume_lead,
                                   double end_slack) {
  const PlanPictures plan = plan_pictures(pictures);
  Cursor cursor = first_cursor(plan, resume_lead);
  std::vector<Segment> segments;
  for (const auto& silence : silences) {
    const auto next =
        cut_point_in(plan, silence.start, silence.end, duration, resume_lead, end_slack);
    if (!next) continue;  // no keyframe to resume from: the silence stays
    if (cursor.shown < silence.start) {
      segments.push_back(
          {cursor.cut_from, end_at_a_picture(plan.keyframes, silence.start, next->shown)});
    }
    cursor = *next;
  }
  if (cursor.shown < duration) segments.push_back({cursor.cut_from, duration});
  return segments;
}

std::vector<Span> keyframe_windows(const Silences& silences) {
  // Before the start: where the first stretch may begin.
  std::vector<Span> windows = {{-std::numeric_limits<double>::infinity(), KEYFRAME_WINDOW_MARGIN}};
  Silences sorted = silences;
  std::sort(sorted.begin(), sorted.end(),
            [](const Silence& a, const Silence& b) { return a.start < b.start; });
  for (const auto& silence : sorted) {
    // A piece may end at a picture shown up to PICTURE_END_REACH past the
    // silence's start, however short the silence.
    const Span around = {
        silence.start - KEYFRAME_WINDOW_MARGIN,
        std::max(silence.end, silence.start + PICTURE_END_REACH) + KEYFRAME_WINDOW_MARGIN};
    if (around.start <= windows.back().end) {
      windows.back().end = std::max(windows.back().end, around.end);
    } else {
      windows.push_back(around);
    }
  }
  return windows;
}

double kept_pause_allowance(double resume_lead, double end_slack) {
  // Keyframes once a second keep at most a second of a pause, besides the
  // lead, the slack, and the end of the piece before at a picture.
  constexpr double KEYFRAME_EVERY_SECOND = 1.0;
  return resume_lead + end_slack + PICTURE_END_REACH + KEYFRAME_EVERY_SECOND;
}

PausesKept pauses_kept(const Silences& silences, const std::vector<Segment>& segments,
                       double duration, double allowance) {
  // A pause kept whole may be shorter than the allowance: kept to within
  // this much, it stayed.
  constexpr double WHOLE = 0.01;
  PausesKept kept;
  for (const auto& silence : silences) {
    const double start = std::max(silence.start, 0.0);
    const double end = std::min(silence.end, duration);
    if (end <= start) continue;
    double held = 0.0;
    for (const auto& segment : segments) {
      held += std::max(0.0, std::min(end, segment.end) - std::max(start, segment.start));
    }
    kept.pauses += end - start;
    ++kept.count;
    if (held > allowance || held >= end - start - WHOLE) ++kept.stayed;
  }
  return kept;
}

std::vector<Segment> keep_every_track(const std::vector<Segment>& segments,
                                      const std::vector<Span>& tracks) {
  const auto misses_a_track = [&](const Segment& segment) {
    return std::any_of(tracks.begin(), tracks.end(), [&](const Span& track) {
      return segment.end <= track.start || segment.start >= track.end;
    });
  };
  std::vector<Segment> joined;
  for (const auto& segment : segments) {
    if (!joined.empty() && misses_a_track(joined.back())) {
      joined.back().end = segment.end;
    } else {
      joined.push_back(segment);
    }
  }
  while (joined.size() > 1 && misses_a_track(joined.back())) {
    const double end = joined.back().end;
    joined.pop_back();
    joined.back().end = end;
  }
  return joined;
}

}  // namespace desilence
