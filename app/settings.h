#pragma once

#include <string_view>

namespace desilence {

// Sound below this level counts as silence; handed to the filter verbatim.
inline constexpr std::string_view SILENCE_THRESHOLD = "-30dB";
// The shortest quiet stretch, in seconds, that counts as a silence.
inline constexpr double SILENCE_DURATION = 1.0;

}  // namespace desilence
