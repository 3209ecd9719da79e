// Feeds arbitrary bytes to the times reader as an ffprobe format and stream report.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analysis/recording_probe.h"
#include "common/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  try {
    const auto facts = desilence::facts_of(desilence::read_streams_report(report), "fuzz.mp4");
    if (!std::isfinite(facts.duration) || !std::isfinite(facts.start_time)) std::abort();
  } catch (const desilence::Failure&) {
    // An unreadable report ends a run; that is the expected outcome.
  }
  return 0;
}
