#include "process/handed_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/failure.h"

namespace desilence {
namespace {

// The numbers handed descriptors take where the open-files limit allows.
constexpr int PREFERRED_READ_FD = 1021;
constexpr int PREFERRED_WRITE_FD = 1022;

// Below this hard limit a run cannot hold its own files beneath the handed
// numbers.
constexpr rlim_t FEWEST_FILES = 64;

constexpr int NOT_SETTLED = -1;
HandOverNumbers settled{NOT_SETTLED, NOT_SETTLED};
rlim_t files_limit = 0;
int inherited_count = 0;
// The run's own advice for when it needs more open files (settle_descriptors).
std::string more_files;

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF;
}

// A closed standard stream would be the lowest free number, and the next
// file we open (a pipe, say) would take it and be mistaken for it.
void open_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (is_open(fd)) continue;
    // The lowest free number is `fd`, since those below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      throw system_failure("open /dev/null in place of a closed standard stream", errno,
                           "check that /dev/null exists and is readable and writable");
    }
  }
}

// What the parent left open stays ours and never reaches the programs we
// start.
// Returns how many descriptors it left us besides the standard streams.
int keep_inherited_from_children() {
  int count = 0;
  DIR* listing = ::opendir("/proc/self/fd");
  const int own = listing != nullptr ? ::dirfd(listing) : -1;
  while (const dirent* entry = listing != nullptr ? ::readdir(listing) : nullptr) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= STDERR_FILENO || fd == own) continue;
    ++count;
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  if (listing != nullptr) ::closedir(listing);
  // Without /proc, every number at once.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  return count;
}

rlim_t raise_open_files_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
    throw system_failure("read the open-files limit", errno);
  }
  if (files.rlim_max < FEWEST_FILES) {
    throw Failure("the hard open-files limit is " + std::to_string(files.rlim_max) +
                  " (ulimit -Hn), and desilence needs at least " + std::to_string(FEWEST_FILES) +
                  "; run it from a shell whose limit is higher (a new login usually has 4096 or "
                  "more), or ask the administrator to raise it");
  }
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
      throw system_failure("raise the open-files limit", errno);
    }
  }
  return files.rlim_max;
}

// Holds each handed number on the null device, close-on-exec, whatever was
// there (only something the parent left, as nothing of ours is open yet).
void hold(HandOverNumbers numbers) {
  const int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_device < 0) {
    throw system_failure("open /dev/null", errno, "check that /dev/null exists and is readable");
  }
  // With the parent's descriptors filling every number below, the null
  // device itself lands on a handed number: then it holds that one.
  for (const int fd : {numbers.read, numbers.write}) {
    if (fd != null_device && ::dup3(null_device, fd, O_CLOEXEC) != fd) {
      throw system_failure("reserve the descriptor " + std::to_string(fd), errno);
    }
  }
  if (null_device != numbers.read && null_device != numbers.write) ::close(null_device);
}

}  // namespace

void settle_descriptors(std::string_view more_files_advice) {
  if (!more_files_advice.empty()) more_files = more_files_advice;
  if (settled.read != NOT_SETTLED) return;
  open_standard_streams();
  inherited_count = keep_inherited_from_children();
  const rlim_t limit = raise_open_files_limit();
  files_limit = limit;
  const int write = static_cast<int>(std::min<rlim_t>(PREFERRED_WRITE_FD, limit - 1));
  const HandOverNumbers numbers{write == PREFERRED_WRITE_FD ? PREFERRED_READ_FD : write - 1, write};
  hold(numbers);
  settled = numbers;
}

HandOverNumbers handed_numbers() {
  settle_descriptors();
  return settled;
}

std::string open_files_advice() {
  const std::string limit = "the open-files limit (ulimit -Hn) is " + std::to_string(files_limit);
  // Many descriptors left open, or enough to fill half of a low limit.
  if (inherited_count > 64 || static_cast<rlim_t>(inherited_count) * 2 > files_limit) {
    return limit + ", and the program that started desilence left " +
           std::to_string(inherited_count) +
           " descriptors open to it: start desilence from a plain shell instead";
  }
  return limit + ": ask the administrator to raise it" +
         (more_files.empty() ? std::string() : ", or " + more_files);
}

std::string handed_path(int fd) {
  return "/dev/fd/" + std::to_string(fd);
}

std::string handed_read_path() {
  return handed_path(handed_numbers().read);
}

std::string handed_write_path() {
  return handed_path(handed_numbers().write);
}

}  // namespace desilence
