#include "assembly/part_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/failure.h"
#include "common/unique_fd.h"

namespace desilence {
namespace {

// Reads exactly `size` bytes at `offset`; false at the end of the file.
bool read_at(int fd, std::uint64_t offset, unsigned char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::uint64_t big_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

void require_whole_part(const std::string& part, const std::string& what) {
  const auto broken = [&](const std::string& why) {
    return Failure("ffmpeg left " + part + " " + why + " when it cut " + what +
                   "; check that the folder has free space and that the recording plays to "
                   "its end");
  };
  const UniqueFd file(::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    throw Failure("cannot read " + part + " (" + std::strerror(errno) + ")");
  }
  const off_t end = ::lseek(file.get(), 0, SEEK_END);
  if (end < 0) throw Failure("cannot read " + part + " (" + std::strerror(errno) + ")");
  const auto size = static_cast<std::uint64_t>(end);
  bool has_index = false;
  bool has_media = false;
  for (std::uint64_t at = 0; at < size;) {
    std::array<unsigned char, 16> header{};
    if (size - at < 8 || !read_at(file.get(), at, header.data(), 8)) {
      throw broken("cut off inside a box");
    }
    std::uint64_t box_size = big_endian(header.data(), 4);
    std::uint64_t header_size = 8;
    if (box_size == 1) {
      if (size - at < 16 || !read_at(file.get(), at + 8, header.data() + 8, 8)) {
        throw broken("cut off inside a box");
      }
      box_size = big_endian(header.data() + 8, 8);
      header_size = 16;
    } else if (box_size == 0) {
      box_size = size - at;  // runs to the end of the file
    }
    if (box_size < header_size || box_size > size - at) throw broken("cut off inside a box");
    const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
    if (type == "moov") has_index = true;
    if (type == "mdat" && box_size > header_size) has_media = true;
    at += box_size;
  }
  if (!has_index) throw broken("without its index");
  if (!has_media) throw broken("without any picture or sound");
}

}  // namespace desilence
