#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembly/mp4_index.h"
#include "common/span.h"

namespace desilence {

// Where a part's first picture track and first sound track begin and end,
// in seconds from the part's own start; nothing for a kind the part does
// not hold. Any further picture track (a second camera) is held to the same
// rules.
struct PartTimes {
  std::optional<Span> picture;
  std::optional<Span> sound;
  std::vector<Span> other_pictures{};  // the picture tracks after the first, in order
  bool operator==(const PartTimes&) const = default;
};

// Where a part's picture tracks and first sound track begin and end, from
// its own index (read_mp4_index's tracks, with where each is shown),
// counted from its earliest track.
PartTimes part_times_of(const std::vector<Mp4Track>& tracks);

// How long each part but the last lasts on the joined timeline: where the
// join places the next one. The next part's sound starts where this part's
// ends, so a player that plays sound packets back to back (as Chromium does)
// hears no hole and keeps the picture in sync; but its first picture never
// comes before this part's last one has been shown its full time, so
// picture times only increase. Parts are cut so that the two agree
// (cut_parts); where they do not, the sound waits. One value per part but
// the last.
std::vector<double> join_durations(const std::vector<PartTimes>& pieces);

// Spacing kept between one part's last picture and the next part's first,
// beyond the last one's own length: timestamps are rounded on the joined
// timeline, and two pictures must never fall on one frame.
inline constexpr double PICTURE_SPACING_MARGIN = 0.0001;

// How far `piece`'s picture runs past its sound (a picture decoded before
// the cut and shown after it, with B-frames), in the picture track where
// that is longest; 0 without either.
double picture_overrun(const PartTimes& piece);

// How long after its first sound `piece`'s first picture is shown, in the
// picture track where that is soonest; the
// next part needs at least the previous part's overrun of it, so that its
// sound can follow on at once while the picture before holds.
double picture_lead(const PartTimes& piece);

}  // namespace desilence
