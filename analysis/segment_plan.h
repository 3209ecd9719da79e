#pragma once

#include <vector>

#include "analysis/keyframe_probe.h"
#include "common/segment.h"

namespace desilence {

// The stretches to keep, in order: everything outside the silences, which
// are paired by position (extra starts or ends are ignored).
//
// Without video every instant is a cut point: a kept stretch runs from one
// silence's end to the next silence's start. With video a stream copy can
// only begin at a keyframe, so each silence is cut at the keyframe displayed
// last inside it (after its start, at or before its end), and the next
// stretch is cut from that keyframe's decode time less KEYFRAME_CUT_LEAD. A
// silence without such a keyframe stays in the output; one that reaches the
// end of the input is dropped whole. The first stretch is cut from 0 or the
// first keyframe, whichever comes first, so sound before the picture stays.
std::vector<Segment> plan_segments(const std::vector<double>& silence_starts,
                                   const std::vector<double>& silence_ends, double duration,
                                   const VideoKeyframes& video = {});

// How far before a keyframe's decode time its stretch is cut from, so that
// the keyframe itself is kept although reported times are rounded.
inline constexpr double KEYFRAME_CUT_LEAD = 0.001;

}  // namespace desilence
