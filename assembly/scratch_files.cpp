#include "assembly/scratch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/failure.h"
#include "process/handed_descriptors.h"

namespace desilence {
namespace {

std::string taken_message(const std::string& name) {
  return name +
         " already exists here, and desilence needs that name for a scratch file; another "
         "desilence run may be working in this folder: wait for it, or else move " +
         name + " away, and run desilence again";
}

}  // namespace

ScratchFiles::ScratchFiles() = default;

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
      throw system_failure("use the scratch name " + name + " here", errno,
                           "check the folder's permissions");
    }
  }
}

UniqueFd ScratchFiles::claim(const std::string& name) {
  UniqueFd file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    if (errno == EEXIST) throw Failure(taken_message(name));
    if (errno == EMFILE) {
      throw system_failure("create the scratch file " + name, errno, open_files_advice());
    }
    throw system_failure("create the scratch file " + name, errno,
                         "check that the folder is writable and has free space");
  }
  struct stat created {};
  if (::fstat(file.get(), &created) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    throw system_failure("examine the scratch file " + name, error);
  }
  UniqueFd writer(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  if (writer.get() < 0) {
    const int error = errno;
    ::unlink(name.c_str());
    throw system_failure("open the scratch file " + name, error);
  }
  held_.push_back({name, created.st_dev, created.st_ino, std::move(file)});
  return writer;
}

bool ScratchFiles::is_at(const Held& held, const std::string& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
         entry.st_dev == held.device && entry.st_ino == held.inode;
}

bool ScratchFiles::still_ours(const Held& held) {
  return is_at(held, held.name);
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

void ScratchFiles::require_all_unchanged(std::string_view note) const {
  for (const auto& held : held_) require_unchanged(held.name, note);
}

void ScratchFiles::rename_onto(const std::string& name, const std::string& target) {
  const Held& held = find(name);
  const auto cannot = [&](int error) {
    const bool not_allowed = error == EPERM || error == EACCES;
    return system_failure("put the result in place of " + target, error,
                          not_allowed ? "you may not replace " + target +
                                            " in this folder (it may belong to another user): move "
                                            "it away, or run desilence as its owner"
                                      : "check that the folder is writable");
  };
  const std::string replaced_then =
      "the scratch file " + name + " was replaced just as desilence put it in place of " + target;
  const std::string try_again =
      "another program may be working in this folder, so run desilence again once it is done";
  const Failure replaced(replaced_then + "; " + try_again + left_as_it_was(target));
  struct stat existing {};
  const bool target_exists = ::lstat(target.c_str(), &existing) == 0;
  if (target_exists && S_ISDIR(existing.st_mode)) {
    throw Failure("cannot put the result in place of " + target + ": it is a folder; move it away");
  }
  // Exchanged rather than replaced, so that the earlier output can be put
  // back should something have taken `name`'s place since the last check.
  if (target_exists &&
      ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    if (!is_at(held, target)) {
      ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
      throw replaced;
    }
    release(name);
    ::unlink(name.c_str());  // the earlier output, now under the scratch name
    return;
  }
  if (!target_exists) {
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      throw cannot(errno);
    }
    if (!is_at(held, target)) {
      ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
      throw replaced;
    }
    release(name);
    return;
  }
  // A file system that cannot exchange names: a plain rename, after which
  // a stranger's entry at `target` is taken away again.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw cannot(errno);
  if (std::rename(name.c_str(), target.c_str()) != 0) throw cannot(errno);
  if (!is_at(held, target)) {
    ::unlink(target.c_str());
    throw Failure(replaced_then + ", so " + target + " was removed; " + try_again);
  }
  release(name);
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
      throw system_failure("remove the scratch file " + name, errno,
                           "check the folder's permissions" + std::string(note));
    }
    held_.erase(held_.begin());
  }
}

}  // namespace desilence
