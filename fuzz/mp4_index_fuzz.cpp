// Feeds arbitrary bytes to the MP4 index reader as a file: the one binary
// format desilence reads itself (each part and the joined result).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "assembly/mp4_index.h"
#include "common/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int file = ::memfd_create("mp4", MFD_CLOEXEC);
  if (file < 0 || ::ftruncate(file, 0) != 0) std::abort();
  for (std::size_t written = 0; written < size;) {
    const ssize_t got = ::pwrite(file, data + written, size - written, static_cast<off_t>(written));
    if (got <= 0) std::abort();
    written += static_cast<std::size_t>(got);
  }
  try {
    desilence::read_mp4_index(file, size);
  } catch (const desilence::Failure&) {
    // A file that cannot be read at all ends a run; that is the expected outcome.
  }
  return 0;
}
