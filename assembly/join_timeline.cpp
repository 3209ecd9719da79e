/*
 * Turns the track spans of cut parts into the offsets at which the join places them. Spans are
 * first shifted to a zero of the part's own, and neighbouring parts are then compared pair by
 * pair. Overrun and lead come from the same shifted spans, and cut_parts weighs one against the
 * other to decide how much earlier to cut. Nothing is kept between calls, so a part cut again is
 * simply measured again.
 */
#include "assembly/join_timeline.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace desilence {
PartTimes part_times_of(const std::vector<Mp4Track>& tracks) {
  std::optional<double> part_start;
  for (const auto& track : tracks) {
    // A track with no positive span must not pull the origin; tracks of every kind count here,
    // even those left out below.
    if (track.end > track.start)
      part_start = std::min(part_start.value_or(track.start), track.start);
  }
  const double origin = part_start.value_or(0.0);
  PartTimes times;
  for (const auto& track : tracks) {
    if (track.end <= track.start) continue;
    const Span span{track.start - origin, track.end - origin};
    if (track.kind == TrackKind::sound && !times.sound) times.sound = span;
    if (track.kind == TrackKind::picture) {
      if (times.picture) {
        times.other_pictures.push_back(span);
      } else {
        times.picture = span;
      }
    }
  }
  return times;
}

std::vector<double> join_durations(const std::vector<PartTimes>& pieces) {
  std::vector<double> durations;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const PartTimes& piece = pieces[i];
    const PartTimes& next = pieces[i + 1];
    // Stays 0 when the two parts share no kind, and list_file_text then writes no duration line.
    double duration = 0.0;
    if (piece.sound && next.sound) duration = piece.sound->end - next.sound->start;
    // With sound ending at 3.00, picture at 3.04, and the next part's sound at 0 and picture at
    // 0.02, this raises 3.00 to 3.0201.
    if (piece.picture && next.picture) {
      duration =
          std::max(duration, piece.picture->end - next.picture->start + PICTURE_SPACING_MARGIN);
    }
    // Tracks are paired by position, so both parts must list them in the same order.
    for (std::size_t t = 0; t < piece.other_pictures.size() && t < next.other_pictures.size();
         ++t) {
      duration = std::max(duration, piece.other_pictures[t].end - next.other_pictures[t].start +
                                        PICTURE_SPACING_MARGIN);
    }
    durations.push_back(duration);
  }
  return durations;
}

double picture_overrun(const PartTimes& piece) {
  if (!piece.picture || !piece.sound) return 0.0;
  double overrun = piece.picture->end - piece.sound->end;
  for (const auto& other : piece.other_pictures) {
    overrun = std::max(overrun, other.end - piece.sound->end);
  }
  return std::max(overrun, 0.0);
}

double picture_lead(const PartTimes& piece) {
  if (!piece.picture || !piece.sound) return 0.0;
  double lead = piece.picture->start - piece.sound->start;
  for (const auto& other : piece.other_pictures) {
    lead = std::min(lead, other.start - piece.sound->start);
  }
  // Not clamped, unlike the overrun: a picture that starts before the sound gives a negative lead,
  // which adds to the shortfall cut_parts computes.
  return lead;
}

}  // namespace desilence
