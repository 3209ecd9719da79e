/*
 * Builds the text that tells the user why pauses remain in the output, or an empty string when
 * none stayed or there was nothing to remove. The figures come from the caller; here they are
 * bounded, rounded and set into one sentence that ends in a command to run.
 */
#include "app/pauses_note.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "ffmpeg/runs.h"

namespace desilence {
namespace {

// `value` with one decimal: "81.0".
std::string one_decimal(double value) {
  // to_chars ignores the locale, so the decimal sign is a point everywhere. It writes no closing
  // null, hence the string is built from the range up to written.ptr.
  std::array<char, 32> text{};
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
  return {text.data(), written.ptr};
}

// Keyframes this close keep little of a pause: pauses that stay then mean
// keyframes that are no clean cut points (an open GOP).
constexpr double FREQUENT_KEYFRAMES = 1.5;

}  // namespace

std::string pauses_note(const PausesKept& kept, double went, double key_interval,
                        const std::string& input) {
  if (kept.stayed == 0 || kept.pauses <= 0.0) return "";
  // `went` is measured on the output, so it can fall slightly outside the pauses' total. Bounded,
  // 92.0 of 90.0 s reads as 90.0 s and 100 %. The check above keeps the total positive, which both
  // clamp and the division need.
  went = std::clamp(went, 0.0, kept.pauses);
  const long share = std::lround(100.0 * went / kept.pauses);
  return "note: " + one_decimal(went) + " s of the " + one_decimal(kept.pauses) +
         " s of pauses went (" + std::to_string(share) + " %); " + std::to_string(kept.stayed) +
         " of the " + std::to_string(kept.count) +
         " pauses stay, whole or in part, since a cut without re-encoding starts only at a "
         "keyframe no later picture depends on the pictures before, and " +
         input +
         (key_interval > FREQUENT_KEYFRAMES
              ? " has a keyframe only about every " + one_decimal(key_interval) + " s"
              : "'s keyframes (one about every " + one_decimal(key_interval) +
                    " s) are not such cut points") +
         ". To shorten it fully, make a copy whose picture has a keyframe every second (the "
         "sound copied as it is) and run desilence on that: " +
         copy_command("keyframes", input,
                      "-map 0:V -map 0:a -c:a copy -c:v libx264 -crf 18 -force_key_frames "
                      "'expr:gte(t,n_forced)'") +
         " && cd keyframes && desilence";
}

}  // namespace desilence
