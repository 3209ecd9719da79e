// Feeds arbitrary bytes to the H.264 IDR pass reader, as ffmpeg's framecrc
// list of the key packets that hold an IDR slice.
#include <cstdint>
#include <string_view>

#include "analysis/keyframe_probe.h"
#include "common/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    desilence::read_idr_keys(input, "fuzz.mp4");
  } catch (const desilence::Failure&) {
    // An unreadable list ends a run; that is the expected outcome.
  }
  return 0;
}
