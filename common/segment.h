#pragma once

namespace desilence {

// One stretch of the input to keep, in seconds from the input's beginning.
struct Segment {
  double start;
  double end;
  bool operator==(const Segment&) const = default;
};

}  // namespace desilence
