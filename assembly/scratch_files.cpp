#include "assembly/scratch_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/failure.h"

namespace desilence {
namespace {

std::string taken_message(const std::string& name) {
  return name +
         " already exists here, and desilence needs that name for a scratch file; another "
         "desilence run may be working in this folder: wait for it, or else move " +
         name + " away, and run desilence again";
}

}  // namespace

ScratchFiles::ScratchFiles() {
  // Every held file stays open; a long recording can have thousands of parts.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

ScratchFiles::~ScratchFiles() {
  for (const auto& held : held_) {
    if (still_ours(held)) ::unlink(held.name.c_str());
  }
}

void ScratchFiles::require_free(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    struct stat entry {};
    if (::lstat(name.c_str(), &entry) == 0) throw Failure(taken_message(name));
    if (errno != ENOENT) {
      throw Failure("cannot use the scratch name " + name + " here (" + std::strerror(errno) +
                    "); check the folder's permissions");
    }
  }
}

UniqueFd ScratchFiles::claim(const std::string& name) {
  UniqueFd file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    if (errno == EEXIST) throw Failure(taken_message(name));
    throw Failure("cannot create the scratch file " + name + " (" + std::strerror(errno) +
                  "); check that the folder is writable and has free space");
  }
  struct stat created {};
  if (::fstat(file.get(), &created) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    throw Failure("cannot examine the scratch file " + name + " (" + std::strerror(error) + ")");
  }
  UniqueFd writer(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  if (writer.get() < 0) {
    const int error = errno;
    ::unlink(name.c_str());
    throw Failure("cannot open the scratch file " + name + " (" + std::strerror(error) + ")");
  }
  held_.push_back({name, created.st_dev, created.st_ino, std::move(file)});
  return writer;
}

bool ScratchFiles::still_ours(const Held& held) {
  struct stat entry {};
  return ::lstat(held.name.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
         entry.st_dev == held.device && entry.st_ino == held.inode;
}

const ScratchFiles::Held& ScratchFiles::find(const std::string& name) const {
  const auto held = std::find_if(held_.begin(), held_.end(),
                                 [&](const Held& entry) { return entry.name == name; });
  if (held == held_.end()) throw Failure("internal error: " + name + " is not a scratch file");
  return *held;
}

void ScratchFiles::require_unchanged(const std::string& name, std::string_view note) const {
  if (!still_ours(find(name))) {
    throw Failure("the scratch file " + name +
                  " was removed or replaced while desilence ran; another program may be "
                  "working in this folder, so run desilence again once it is done" +
                  std::string(note));
  }
}

void ScratchFiles::release(const std::string& name) {
  const Held& held = find(name);
  held_.erase(held_.begin() + (&held - held_.data()));
}

void ScratchFiles::remove_all(std::string_view note) {
  while (!held_.empty()) {
    const std::string& name = held_.front().name;
    require_unchanged(name, note);
    if (::unlink(name.c_str()) != 0) {
      throw Failure("cannot remove the scratch file " + name + " (" + std::strerror(errno) +
                    "); check the folder's permissions" + std::string(note));
    }
    held_.erase(held_.begin());
  }
}

}  // namespace desilence
