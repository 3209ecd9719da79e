#pragma once

#include <string>

#include "analysis/segment_plan.h"

namespace desilence {

// What the user is told after the completion line when pauses stay in the
// output, whole or in part (a cut without re-encoding starts only at a
// keyframe): how much of the pauses went (`went` seconds, measured on the
// output), how far apart the recording's keyframes are (`key_interval`
// seconds), and the command that makes a copy of `input` desilence
// shortens fully. Empty when every pause went.
std::string pauses_note(const PausesKept& kept, double went, double key_interval,
                        const std::string& input);

}  // namespace desilence
