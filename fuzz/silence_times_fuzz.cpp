// Feeds arbitrary bytes to the silence-time reader as ffmpeg diagnostics.
// Every value it returns must survive the trip through seconds_text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analysis/silence_scan.h"
#include "common/failure.h"
#include "common/seconds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view diagnostics(reinterpret_cast<const char*>(data), size);
  for (const auto label : {desilence::SILENCE_START_LABEL, desilence::SILENCE_END_LABEL}) {
    try {
      for (const double seconds : desilence::read_silence_times(diagnostics, label)) {
        if (!std::isfinite(seconds)) std::abort();
        if (desilence::read_decimal(desilence::seconds_text(seconds)) != seconds) std::abort();
      }
    } catch (const desilence::Failure&) {
      // A value that is not a number ends a run; that is the expected outcome.
    }
  }
  return 0;
}
