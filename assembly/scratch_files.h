#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "assembly/scratch_record.h"
#include "common/unique_fd.h"

namespace desilence {

// Owns the scratch files of one run (part files, the list file and the
// joined file before it becomes the output). Each is created here, before
// anything writes under its name, and only if no entry of that name exists,
// so a user's file (or another run's) is never written through or removed.
// An entry is removed only while it is still the one created here (same
// device and inode; the file is kept open, so its inode cannot be reused by
// another file while the run lasts). Whatever is still held when the owner
// goes (after a failure or an interrupt) is removed then, and nothing else.
// Each file made, and an earlier output kept aside, is written down in the
// run's record (ScratchRecord) before anything is written into it, so that
// a run killed outright leaves files a later run can know as its own.
class ScratchFiles {
 public:
  ScratchFiles();
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;
  ~ScratchFiles();

  // Throws Failure naming the first of `names` that exists already.
  static void require_free(const std::vector<std::string>& names);

  // Creates `name` as a new, empty file (never through a link) and holds it;
  // returns a descriptor of it for writing, the caller's to close. Throws
  // Failure when an entry of that name exists or it cannot be created.
  UniqueFd claim(const std::string& name);

  // Throws Failure unless the held `name` is still the file created here;
  // its message ends in `note`.
  void require_unchanged(const std::string& name, std::string_view note = "") const;

  // Throws Failure unless every held file is still the one created here;
  // its message ends in `note`.
  void require_all_unchanged(std::string_view note = "") const;

  // Renames the held `name` to `target`, replacing what is there, and lets
  // go of it; afterwards `target` is surely the file created here. Should
  // something have taken `name`'s place between the last check and the
  // rename, it goes back there, and what was at `target` is put back. Where
  // the file system cannot exchange two names in one step (FAT, NFS, SMB),
  // an earlier `target` is kept under `aside` until the result is in place.
  // Throws Failure when the rename fails; `target` is then as it was.
  void rename_onto(const std::string& name, const std::string& target, const std::string& aside);

  // Lets go of `name` without removing it (it was renamed away).
  void release(const std::string& name);

  // Removes every held file, in the order claimed. Throws Failure on a file
  // that cannot be removed or that is no longer the one created here (it
  // stays), its message ending in `note`; the files after it stay held.
  void remove_all(std::string_view note = "");

 private:
  struct Held {
    std::string name;
    dev_t device;
    ino_t inode;
    UniqueFd pin;  // keeps the inode from being reused while the name is held
  };
  // Whether the entry `held.name` is the file created under it.
  static bool still_ours(const Held& held);
  // Whether the entry `path` is the held file.
  static bool is_at(const Held& held, const std::string& path);
  const Held& find(const std::string& name) const;
  void replace_keeping_aside(const Held& held, const std::string& target, const std::string& aside);
  void move_without_flags(const Held& held, const std::string& target);

  ScratchRecord record_;  // names every file made here, for a later run
  std::vector<Held> held_;
};

}  // namespace desilence
