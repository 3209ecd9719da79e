#include "assembly/scratch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "assembly/scratch_names.h"
#include "common/failure.h"
#include "common/shell_word.h"
#include "common/working_folder.h"
#include "process/handed_descriptors.h"

namespace desilence {
namespace {

Failure cannot_put_in_place(const std::string& target, int error) {
  if (error == ENOSPC || error == EDQUOT) {
    return system_failure("put the result in place of " + target, error,
                          "the disk is full (of data or of file entries): make room and run "
                          "desilence again" +
                              left_as_it_was(target));
  }
  const bool not_allowed = error == EPERM || error == EACCES;
  return system_failure("put the result in place of " + target, error,
                        not_allowed ? "you may not replace " + target +
                                          " in this folder (it may belong to another user): move "
                                          "it away, or run desilence as its owner"
                                    : "check that the folder is writable" + left_as_it_was(target));
}

const std::string TRY_AGAIN =
    "another program may be working in this folder, so run desilence again once it is done";

Failure replaced_at_rename(const std::string& name, const std::string& target) {
  return Failure("the scratch file " + name +
                 " was replaced just as desilence put it in place of " + target + "; " + TRY_AGAIN +
                 left_as_it_was(target));
}

Failure appeared_at_rename(const std::string& target) {
  return Failure(target + " appeared just as desilence put the result in its place; " + TRY_AGAIN +
                 left_as_it_was(target));
}

}  // namespace

ScratchFiles::ScratchFiles() = default;

ScratchFiles::~ScratchFiles() {
  bool all_gone = true;
  for (const auto& held : held_) {
    if (still_ours(held) && ::unlink(held.name.c_str()) != 0) all_gone = false;
  }
  // The record stays only to name what could not be removed.
  if (!all_gone) record_.keep();
}

void ScratchFiles::require_free(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    struct stat entry = {};
    if (::lstat(name.c_str(), &entry) == 0) throw Failure(scratch_name_taken(name));
    if (errno != ENOENT) {
      throw system_failure("use the scratch name " + name + " here", errno,
                           "check the folder's permissions");
    }
  }
}

UniqueFd ScratchFiles::claim(const std::string& name) {
  record_.begin();
  UniqueFd file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    if (errno == EEXIST) throw Failure(scratch_name_taken(name));
    if (errno == EMFILE) {
      throw system_failure("create the scratch file " + name, errno, open_files_advice());
    }
    throw system_failure("create the scratch file " + name, errno,
                         "check that the folder is writable and has free space");
  }
  // ffmpeg opens the claimed file anew through /dev/fd, which checks its
  // permissions: a umask without the owner's write bit (277) would make a
  // file this run cannot write. The owner may read and write it; the rest
  // is the umask's.
  struct stat mode = {};
  if (::fstat(file.get(), &mode) == 0 &&
      (mode.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
    ::fchmod(file.get(), (mode.st_mode & 07777) | S_IRUSR | S_IWUSR);
  }
  const auto created = identity_of_open(file.get());
  if (!created) {
    const int error = errno;
    ::unlink(name.c_str());
    throw system_failure("examine the scratch file " + name, error);
  }
  try {
    record_.note({MadeEntry::Role::Scratch, *created, name, ""});
  } catch (const Failure&) {
    ::unlink(name.c_str());  // a file the record does not name is not left
    throw;
  }
  UniqueFd writer(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  if (writer.get() < 0) {
    const int error = errno;
    ::unlink(name.c_str());
    throw system_failure("open the scratch file " + name, error);
  }
  held_.push_back({name, created->device, created->inode, std::move(file)});
  return writer;
}

bool ScratchFiles::is_at(const Held& held, const std::string& path) {
  struct stat entry = {};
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
  if (!still_ours(find(name)) && working_folder_removed()) {
    throw Failure("the folder desilence works in was removed while it ran, with " + name +
                  " in it; nothing is left to put the result in");
  }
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

namespace {

// What a file system answers to a rename flag it does not know (FAT, NFS,
// SMB: EINVAL).
bool flags_refused(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// What it answers to a hard link it cannot make (FAT: EPERM).
bool links_refused(int error) {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

void ScratchFiles::rename_onto(const std::string& name, const std::string& target,
                               const std::string& aside) {
  const Held& held = find(name);
  struct stat existing = {};
  const bool target_exists = ::lstat(target.c_str(), &existing) == 0;
  if (target_exists && S_ISDIR(existing.st_mode)) {
    throw Failure("cannot put the result in place of " + target + ": it is a folder; move it away");
  }
  // Exchanged rather than replaced, so that the earlier output can be put
  // back should something have taken `name`'s place since the last check.
  if (target_exists) {
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      if (!is_at(held, target)) {
        ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
        throw replaced_at_rename(name, target);
      }
      release(name);
      ::unlink(name.c_str());  // the earlier output, now under the scratch name
      return;
    }
    if (!flags_refused(errno)) throw cannot_put_in_place(target, errno);
    replace_keeping_aside(held, target, aside);
    return;
  }
  if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    if (!is_at(held, target)) {
      ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
      throw replaced_at_rename(name, target);
    }
    release(name);
    return;
  }
  if (!flags_refused(errno)) throw cannot_put_in_place(target, errno);
  move_without_flags(held, target);
}

// No exchange here: the earlier output is kept under `aside` (a second
// link where the file system has them, else moved there) until the result
// is surely in its place, and put back on any failure.
void ScratchFiles::replace_keeping_aside(const Held& held, const std::string& target,
                                         const std::string& aside) {
  struct stat entry = {};
  if (::lstat(aside.c_str(), &entry) == 0 || errno != ENOENT) {
    throw Failure(aside + " is here, and desilence needs that name to keep " + target +
                  " while the result takes its place; move " + aside +
                  " away, and run desilence again" + left_as_it_was(target));
  }
  // Written down first, so that a run killed from here on leaves the earlier
  // output where a later run knows it.
  if (const auto earlier = identity_of(target)) {
    record_.note({MadeEntry::Role::Aside, *earlier, aside, target});
  }
  bool moved = false;
  if (::link(target.c_str(), aside.c_str()) != 0) {
    if (!links_refused(errno)) throw cannot_put_in_place(target, errno);
    if (std::rename(target.c_str(), aside.c_str()) != 0) throw cannot_put_in_place(target, errno);
    moved = true;
  }
  const auto put_back = [&] {
    if (moved) {
      std::rename(aside.c_str(), target.c_str());
    } else {
      ::unlink(aside.c_str());
    }
  };
  if (std::rename(held.name.c_str(), target.c_str()) != 0) {
    const int error = errno;
    put_back();
    throw cannot_put_in_place(target, error);
  }
  if (!is_at(held, target)) {
    // Whatever took the scratch name's place goes back there, and the
    // earlier output to its own.
    std::rename(target.c_str(), held.name.c_str());
    std::rename(aside.c_str(), target.c_str());
    throw replaced_at_rename(held.name, target);
  }
  release(held.name);
  if (::unlink(aside.c_str()) != 0) {
    throw system_failure(
        "remove " + aside + ", the earlier " + target, errno,
        "remove it yourself (rm -- " + shell_word(aside) + "); " + target + " was written");
  }
}

// No rename that refuses to replace: a hard link, which does refuse (NFS),
// or else (FAT) a plain rename, once the name is seen free.
void ScratchFiles::move_without_flags(const Held& held, const std::string& target) {
  if (::link(held.name.c_str(), target.c_str()) == 0) {
    if (!is_at(held, target)) {
      ::unlink(target.c_str());
      throw replaced_at_rename(held.name, target);
    }
    const std::string name = held.name;
    release(name);
    ::unlink(name.c_str());
    return;
  }
  if (errno == EEXIST) throw appeared_at_rename(target);
  if (!links_refused(errno)) throw cannot_put_in_place(target, errno);
  struct stat entry = {};
  if (::lstat(target.c_str(), &entry) == 0) throw appeared_at_rename(target);
  if (std::rename(held.name.c_str(), target.c_str()) != 0) {
    throw cannot_put_in_place(target, errno);
  }
  if (!is_at(held, target)) {
    std::rename(target.c_str(), held.name.c_str());
    throw replaced_at_rename(held.name, target);
  }
  release(held.name);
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
  record_.remove(note);
}

}  // namespace desilence
