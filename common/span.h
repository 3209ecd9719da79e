#pragma once

namespace desilence {

// A stretch of time, in seconds from a start the holder names: where a
// track has packets, or where key packets are looked at (a keyframe
// window). A stretch to keep is a Segment; a quiet one, a Silence.
struct Span {
  double start;
  double end;
  bool operator==(const Span&) const = default;
};

}  // namespace desilence
