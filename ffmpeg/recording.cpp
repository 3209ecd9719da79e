/*
 * Opens the recording once and notes its device, inode, size and time of change, which the later
 * checks compare with what the descriptor and the name show then. The functions in between build
 * FFmpeg's input arguments and the hand-overs that pass the open descriptor to a child. A
 * hand-over borrows the descriptor and the address of the Recording, so that Recording must stay
 * alive and in place while the hand-over is in use.
 */
#include "ffmpeg/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "common/failure.h"

namespace desilence {
namespace {

// An inode number is unique only within its device, so both must match.
bool same_file(const struct stat& entry, const Recording& recording) {
  return entry.st_dev == recording.device && entry.st_ino == recording.inode;
}

// A playlist or script, told by how it begins: FFmpeg refuses to follow
// one, but which words it finds for that differs between its versions
// (FFmpeg 7 reads an HLS playlist as a damaged MP4), so it is named here.
void require_no_playlist(const Recording& recording) {
  // The longest beginning looked for takes 19 bytes (a 3-byte mark and the 16 of "ffconcat
  // version"), so 32 are enough. pread leaves the descriptor's file offset where it was.
  char start[32] = {};
  const ssize_t got = ::pread(recording.file.get(), start, sizeof start, 0);
  // A failed read or an empty file gives an empty text, which matches neither kind and passes
  // here.
  std::string_view text(start, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark
  const char* kind = text.starts_with("#EXTM3U")            ? "an HLS playlist"
                     : text.starts_with("ffconcat version") ? "an ffconcat script"
                                                            : nullptr;
  if (kind == nullptr) return;
  throw Failure(recording.name + " is no recording desilence reads: it is " + kind +
                ", not MP4/MOV, Matroska, MPEG-TS or AVI (playlists and scripts, which send "
                "FFmpeg on to other files, are refused); run desilence on the recording itself");
}

}  // namespace

Recording open_recording(const std::string& name) {
  // Non-blocking: something put in the recording's place since the listing
  // (a named pipe) must not stop the run at the open.
  Recording recording{name,
                      UniqueFd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))};
  if (recording.file.get() < 0) {
    throw system_failure("open " + name, errno, "check that you may read it");
  }
  struct stat opened = {};
  if (::fstat(recording.file.get(), &opened) != 0) {
    throw system_failure("examine " + name, errno);
  }
  // A directory or a named pipe can be opened with these flags too, so the kind is checked on the
  // open descriptor.
  if (!S_ISREG(opened.st_mode)) {
    throw Failure(name + " is not a regular file; run desilence where the recording is a file");
  }
  // Taken from the descriptor, not the name, so these describe the file actually opened even if
  // the name has moved on to another.
  recording.device = opened.st_dev;
  recording.inode = opened.st_ino;
  recording.size = opened.st_size;
  recording.modified = opened.st_mtim;
  require_no_playlist(recording);
  return recording;
}

// FFmpeg applies options to the input that follows them, so both whitelists must stand before
// "-i".
std::vector<std::string> recording_input() {
  return {"-protocol_whitelist",          "file", "-format_whitelist",
          std::string(RECORDING_FORMATS), "-i",   handed_read_path()};
}

RunFiles reading(const Recording& recording) {
  RunFiles handed;
  handed.hand_over.read_file = recording.file.get();
  handed.read_name = recording.name;
  handed.recording = &recording;
  return handed;
}

RunFiles writing_into(const Recording& recording, int file, const std::string& name) {
  RunFiles handed = reading(recording);
  handed.hand_over.output = WrittenFile{file};
  handed.written_name = name;
  return handed;
}

RunFiles reporting(const Recording& recording) {
  RunFiles handed = reading(recording);
  handed.hand_over.output = CapturedPipe{};
  return handed;
}

// Looks twice: through the descriptor for writes into the open file, and through the name for
// another file put in its place.
void require_recording_same(const Recording& recording) {
  struct stat now = {};
  // If fstat fails, that alone counts as a change, and the zeroed fields are not compared.
  const bool changed = ::fstat(recording.file.get(), &now) != 0 || now.st_size != recording.size ||
                       now.st_mtim.tv_sec != recording.modified.tv_sec ||
                       now.st_mtim.tv_nsec != recording.modified.tv_nsec;
  struct stat named = {};
  // A name that no longer exists is no change, since the descriptor still reads the file. stat
  // follows links, so a link pointed at another file does count.
  const bool renamed_over =
      ::stat(recording.name.c_str(), &named) == 0 && !same_file(named, recording);
  if (changed || renamed_over) {
    throw Failure(recording.name +
                  " changed while desilence worked on it; if it is still being recorded or "
                  "copied, wait until that is done, and run desilence again");
  }
}

void require_recording_settled(const Recording& recording) {
  constexpr auto RECENT = std::chrono::minutes(1);
  constexpr auto WATCH = std::chrono::seconds(1);
  constexpr auto STEP = std::chrono::milliseconds(100);
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(recording.modified.tv_sec) +
          std::chrono::nanoseconds(recording.modified.tv_nsec)));
  // A time of change in the future gives a negative age, which is below the minute too, so such a
  // recording is also watched.
  if (std::chrono::system_clock::now() - written < RECENT) {
    // Checks at 0, 100, ... 900 ms, ten times, each followed by a sleep; the check after the loop
    // sees the end of the second.
    for (auto waited = std::chrono::milliseconds(0); waited < WATCH; waited += STEP) {
      require_recording_same(recording);
      std::this_thread::sleep_for(STEP);
    }
  }
  require_recording_same(recording);
}

void require_recording_unchanged(const Recording& recording, const std::string& output) {
  require_recording_same(recording);
  struct stat at_output = {};
  // An output that does not exist yet passes. Symbolic links are followed and hard links share an
  // inode, so both kinds are caught.
  if (::stat(output.c_str(), &at_output) == 0 && same_file(at_output, recording)) {
    throw Failure(output + " is " + recording.name +
                  " itself (one is a link to the other), and the result would take the "
                  "recording's place; move the link away, and run desilence again");
  }
}

}  // namespace desilence
