#include "assembly/part_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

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

struct Box {
  std::string type;    // four characters: "moov", "mdat", ...
  std::uint64_t body;  // where its contents start
  std::uint64_t end;   // where the next box starts
};

// The box at `at`, which must end by `limit`; nothing when it does not.
std::optional<Box> box_at(int fd, std::uint64_t at, std::uint64_t limit) {
  std::array<unsigned char, 16> header{};
  if (limit - at < 8 || !read_at(fd, at, header.data(), 8)) return std::nullopt;
  std::uint64_t size = big_endian(header.data(), 4);
  std::uint64_t header_size = 8;
  if (size == 1) {
    if (limit - at < 16 || !read_at(fd, at + 8, header.data() + 8, 8)) return std::nullopt;
    size = big_endian(header.data() + 8, 8);
    header_size = 16;
  } else if (size == 0) {
    size = limit - at;  // runs to the end
  }
  if (size < header_size || size > limit - at) return std::nullopt;
  return Box{std::string(header.begin() + 4, header.begin() + 8), at + header_size, at + size};
}

// The movie's length from the "mvhd" box inside `moov`, if it can be read.
std::optional<double> movie_length(int fd, const Box& moov) {
  for (std::uint64_t at = moov.body; at < moov.end;) {
    const auto child = box_at(fd, at, moov.end);
    if (!child) return std::nullopt;
    if (child->type == "mvhd") {
      // version 0: flags, 32-bit times, timescale, 32-bit duration;
      // version 1: flags, 64-bit times, timescale, 64-bit duration.
      std::array<unsigned char, 32> header{};
      if (child->end - child->body < 20 || !read_at(fd, child->body, header.data(), 4)) {
        return std::nullopt;
      }
      const bool wide = header[0] == 1;
      const std::uint64_t needed = wide ? 32 : 20;
      if (child->end - child->body < needed || !read_at(fd, child->body, header.data(), needed)) {
        return std::nullopt;
      }
      const std::uint64_t timescale = big_endian(header.data() + (wide ? 20 : 12), 4);
      const std::uint64_t duration = big_endian(header.data() + (wide ? 24 : 16), wide ? 8 : 4);
      if (timescale == 0) return std::nullopt;
      return static_cast<double>(duration) / static_cast<double>(timescale);
    }
    at = child->end;
  }
  return std::nullopt;
}

}  // namespace

Failure part_failure(const std::string& part, const std::string& why, const std::string& what) {
  return Failure("ffmpeg left " + part + " " + why + " when it cut " + what +
                 "; check that the folder has free space and that the recording plays to its end");
}

PartContents require_whole_part(const std::string& part, const std::string& what) {
  const auto broken = [&](const std::string& why) { return part_failure(part, why, what); };
  const UniqueFd file(::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    throw Failure("cannot read " + part + " (" + std::strerror(errno) + ")");
  }
  const off_t end = ::lseek(file.get(), 0, SEEK_END);
  if (end < 0) throw Failure("cannot read " + part + " (" + std::strerror(errno) + ")");
  const auto size = static_cast<std::uint64_t>(end);
  std::optional<double> length;
  bool has_index = false;
  bool has_media = false;
  for (std::uint64_t at = 0; at < size;) {
    const auto box = box_at(file.get(), at, size);
    if (!box) throw broken("cut off inside a box");
    if (box->type == "moov") {
      has_index = true;
      length = movie_length(file.get(), *box);
    }
    if (box->type == "mdat" && box->end > box->body) has_media = true;
    at = box->end;
  }
  if (!has_index) throw broken("without its index");
  if (!length) throw broken("with an unreadable index");
  return {*length, has_media};
}

}  // namespace desilence
