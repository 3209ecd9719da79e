// Feeds arbitrary bytes to the silence reader as the filter's report. Every
// time it returns must survive the trip through seconds_text, and what is
// left of the silences must lie within the recording.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analysis/silence_scan.h"
#include "common/failure.h"
#include "common/seconds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  const auto survives = [](double seconds) {
    return std::isfinite(seconds) &&
           desilence::read_decimal(desilence::seconds_text(seconds)) == seconds;
  };
  try {
    const auto silences = desilence::read_silences(report);
    for (const auto& silence : silences) {
      if (!survives(silence.start)) std::abort();
      if (silence.end != desilence::TO_THE_END && !survives(silence.end)) std::abort();
    }
    for (const auto& silence : desilence::certain_silences(silences, 30.0)) {
      if (!(silence.start < silence.end) || std::isinf(silence.end)) std::abort();
    }
  } catch (const desilence::Failure&) {
    // A value that is not a number ends a run; that is the expected outcome.
  }
  return 0;
}
