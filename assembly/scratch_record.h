#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace desilence {

// A run writes down every file it creates in the folder, with that file's
// identity, in a record of its own, and holds a lock on the record while it
// works. A later run calls a file at a scratch name its own leftover only
// when a record that no run holds names that very file: a user's file at
// the same name, with the same first bytes, is never taken for one.

// The record's name: hidden, and not ending in ".mp4", so no run takes it
// for a recording.
inline constexpr std::string_view RECORD_FILE = ".desilence_run";

// Which file an entry is, beyond its name: its device and inode, and,
// where the file system keeps them, the inode's generation and its birth
// time. An inode number freed by a removal soon comes back with a new file;
// its generation (drawn anew each time, on ext4, XFS and Btrfs) and its
// birth time tell the two apart.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<std::int64_t> birth_ns = std::nullopt;
  std::optional<std::uint32_t> generation = std::nullopt;
};

// Whether `now` is the file `recorded` was.
bool same_file(const FileIdentity& recorded, const FileIdentity& now);

// The identity of the regular file at `name` (not through a link); none
// when there is no regular file there.
std::optional<FileIdentity> identity_of(const std::string& name);

// The identity of the open file `fd`; none when it is no regular file.
std::optional<FileIdentity> identity_of_open(int fd);

// What a run made: a scratch file, or the earlier output it kept aside under
// `name` while the result took the place of `output` (on file systems that
// cannot exchange two names in one step).
struct MadeEntry {
  enum class Role { Record, Scratch, Aside } role = Role::Scratch;
  FileIdentity identity;
  std::string name;
  std::string output;  // for Aside only
};

// One line of the record, and back; none for a line that is not one.
std::string record_line(const MadeEntry& entry);
std::optional<MadeEntry> parse_record_line(std::string_view line);

// The record of this run, claimed (O_EXCL, never through a link) and locked
// on the first `note`, removed when the object goes while it is still the
// file created, after every file it names is gone.
class ScratchRecord {
 public:
  ScratchRecord() = default;
  ScratchRecord(const ScratchRecord&) = delete;
  ScratchRecord& operator=(const ScratchRecord&) = delete;
  ~ScratchRecord();

  // Writes `entry` down, creating the record first when this is the first.
  // Throws Failure when the record cannot be created or written: a file the
  // record does not name is never made.
  void note(const MadeEntry& entry);

  // Creates the record when it is not there yet: before the first file it
  // will name is made.
  void begin();

  // Removes the record; throws Failure when it cannot. Idempotent.
  void remove(std::string_view note = "");

  // Lets go of the record and leaves it in the folder: it names files of
  // this run that could not be removed, for a later run to know them by.
  void keep();

 private:
  void create();
  UniqueFd file_;
  FileIdentity identity_;
};

// What a later run finds at RECORD_FILE.
struct FoundRecord {
  enum class State {
    None,         // nothing there
    Working,      // a run holds it: that run is working now
    Ended,        // the run that made it ended without removing it
    LockUnknown,  // a run's record, but the folder cannot say whether one holds it
    NotOurs,      // something else at that name
  } state = State::None;
  std::vector<MadeEntry> made;  // what it names, when it is a run's
};

FoundRecord find_record();

// Of a found record, the entry that names the file now at `name` in the
// role `role`; none when the record names no such file.
const MadeEntry* made_at(const FoundRecord& record, const std::string& name, MadeEntry::Role role);

}  // namespace desilence
