// Feeds arbitrary bytes to the keyframe reader as an ffprobe packet and frame report,
// and plans a few silences against whatever keyframes it finds.
#include <cstdint>
#include <string_view>

#include "analysis/keyframe_probe.h"
#include "analysis/segment_plan.h"
#include "common/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  try {
    const auto video = desilence::read_keyframes(report, "fuzz.mp4", 1.5);
    desilence::plan_segments({{0.0, 1.5}, {3.5, 5.25}, {20.0, 30.0}}, 30.0, video);
  } catch (const desilence::Failure&) {
    // An unreadable report ends a run; that is the expected outcome.
  }
  return 0;
}
