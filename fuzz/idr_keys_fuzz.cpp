// Feeds arbitrary bytes to the H.264 key packet reader: what comes before
// the first blank line as ffmpeg's framecrc packet list, the rest as the
// packets themselves.
#include <cstdint>
#include <string_view>

#include "analysis/keyframe_probe.h"
#include "common/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto blank = input.find("\n\n");
  const std::string_view packets = input.substr(0, blank);
  const std::string_view stream =
      blank == std::string_view::npos ? std::string_view() : input.substr(blank + 2);
  try {
    desilence::read_idr_keys(packets, stream, "fuzz.mp4");
  } catch (const desilence::Failure&) {
    // An unreadable list ends a run; that is the expected outcome.
  }
  return 0;
}
