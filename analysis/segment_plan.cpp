#include "analysis/segment_plan.h"

#include <algorithm>
#include <optional>

namespace desilence {
namespace {

// Where the stretch being kept is seen to begin (a display time) and where
// its cut starts (with video, a decode time).
struct Cursor {
  double shown;
  double cut_from;
};

Cursor cursor_at(const Keyframe& keyframe) {
  return {keyframe.display_time, keyframe.decode_time - KEYFRAME_CUT_LEAD};
}

bool displayed_earlier(const Keyframe& a, const Keyframe& b) {
  return a.display_time < b.display_time;
}

}  // namespace

double resume_lead_for(double sound_reach) {
  return std::min(std::max(sound_reach, LONGEST_SOUND_PACKET), SILENCE_DURATION / 2.0);
}

std::vector<Segment> plan_segments(const Silences& silences, double duration,
                                   const VideoKeyframes& video, double resume_lead) {
  std::vector<Keyframe> keyframes = video.keyframes;
  std::stable_sort(keyframes.begin(), keyframes.end(), displayed_earlier);

  // Whether a key packet that is no clean cut point is shown from `from` to
  // just before `shown`: a copy from `from` would begin its picture there.
  const auto unclean_key_in = [&](double from, double shown) {
    const auto& unclean = video.unclean_keys;
    const auto first = std::lower_bound(unclean.begin(), unclean.end(), from);
    return first != unclean.end() && *first < shown;
  };

  // Where to resume after the silence from `start` to `silence_end`: with
  // video, the latest keyframe displayed by its end whose cut (from its
  // decode time, or the lead before the end when that comes first) starts at
  // or after `start`, with no unclean key packet shown between; nothing when
  // there is none.
  const auto cut_point_in = [&](double start, double silence_end) -> std::optional<Cursor> {
    if (silence_end >= duration) return Cursor{silence_end, silence_end};
    const double end = silence_end - resume_lead;
    if (end <= start) return std::nullopt;  // too short to cut: it stays
    if (!video.has_video) return Cursor{end, end};
    const Keyframe last_shown{silence_end + KEYFRAME_CUT_LEAD, silence_end + KEYFRAME_CUT_LEAD};
    for (auto after =
             std::upper_bound(keyframes.begin(), keyframes.end(), last_shown, displayed_earlier);
         after != keyframes.begin() && std::prev(after)->display_time > start; --after) {
      Cursor cursor = cursor_at(*std::prev(after));
      cursor.cut_from = std::min(cursor.cut_from, end);
      if (cursor.cut_from >= start && !unclean_key_in(cursor.cut_from, cursor.shown)) {
        return cursor;
      }
    }
    return std::nullopt;
  };

  // The first stretch starts at the first keyframe, or at 0 when the sound
  // begins before the picture: nothing before the first keyframe is lost.
  // Without video its cut starts the lead before 0, so that the sound
  // packets before the recording's start (an encoder's priming, from which
  // the first sound decodes) are kept; with video that lead would open a
  // hole at the first join, and cost the sync.
  Cursor cursor{0.0, -resume_lead};
  if (video.has_video) cursor.cut_from = 0.0;
  if (video.has_video && !keyframes.empty()) {
    const Cursor first = cursor_at(keyframes.front());
    cursor = {std::min(0.0, first.shown), std::min(0.0, first.cut_from)};
  }

  // A piece ends where a picture starts, when one starts soon after the
  // pause does (as every picture does where each is a keyframe): its last
  // picture then ends with its sound, and the next piece's sound can follow
  // on at once. Never past where the next piece resumes.
  const auto end_at_a_picture = [&](double end, double resume) {
    const auto next =
        std::lower_bound(keyframes.begin(), keyframes.end(), Keyframe{end, end}, displayed_earlier);
    if (next == keyframes.end() || next->display_time - PICTURE_END_MARGIN < end ||
        next->display_time > end + PICTURE_END_REACH || next->display_time > resume) {
      return end;
    }
    // Just before it: the times reported are rounded to the microsecond.
    return next->display_time - PICTURE_END_MARGIN;
  };

  std::vector<Segment> segments;
  for (const auto& silence : silences) {
    const auto next = cut_point_in(silence.start, silence.end);
    if (!next) continue;  // no keyframe to resume from: the silence stays
    if (cursor.shown < silence.start) {
      segments.push_back({cursor.cut_from, end_at_a_picture(silence.start, next->shown)});
    }
    cursor = *next;
  }
  if (cursor.shown < duration) segments.push_back({cursor.cut_from, duration});
  return segments;
}

std::vector<Segment> keep_every_track(const std::vector<Segment>& segments,
                                      const std::vector<TrackSpan>& tracks) {
  const auto misses_a_track = [&](const Segment& segment) {
    return std::any_of(tracks.begin(), tracks.end(), [&](const TrackSpan& track) {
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
