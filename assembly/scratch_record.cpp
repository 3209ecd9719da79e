/*
 * Keeps a run's list of created files as a locked text file, and lets a later run read it back and
 * match its entries against what is now in the folder. The writing side creates the record on
 * first use, with a header and a line about the record itself, then appends one line an entry. The
 * reading side looks at the lock first, then the header, then that self-describing line, before
 * its entries count. Both sides compare files by identity rather than by name alone, and work on
 * relative names, so the working directory must stay the same.
 */
#include "assembly/scratch_record.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "assembly/scratch_names.h"
#include "common/failure.h"
#include "process/text_lines.h"

namespace desilence {
namespace {

constexpr std::string_view HEADER = "desilence run record 1";

// The record is a few lines a file; anything much longer is not one.
constexpr off_t LONGEST_RECORD = off_t{1} << 20;

// A file system without this request yields none rather than an error. The cast keeps the bits, so
// a generation of -1 is recorded as 4294967295 and reads back equal.
std::optional<std::uint32_t> generation_of(int fd) {
  int generation = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(generation);
}

// With AT_EMPTY_PATH, `dir_fd` is the file itself; otherwise it is the directory `path` starts
// from. Only a failed statx gives none: a missing birth time or generation just leaves that field
// unset.
std::optional<FileIdentity> identity_at(int dir_fd, const char* path, int flags) {
  struct statx entry = {};
  if (::statx(dir_fd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_BTIME,
              &entry) != 0) {
    return std::nullopt;
  }
  FileIdentity identity;
  identity.device = ::makedev(entry.stx_dev_major, entry.stx_dev_minor);
  identity.inode = entry.stx_ino;
  // The mask tells whether the file system supplied a birth time; without the check, a zeroed
  // field would pass for a real one. Two seconds and 5 ns become 2000000005.
  if ((entry.stx_mask & STATX_BTIME) != 0) {
    identity.birth_ns = std::int64_t{entry.stx_btime.tv_sec} * 1'000'000'000 +
                        std::int64_t{entry.stx_btime.tv_nsec};
  }
  if ((flags & AT_EMPTY_PATH) != 0) {
    identity.generation = generation_of(dir_fd);
  } else if (S_ISREG(entry.stx_mode)) {
    // Opened only to ask for the generation: never through a link, and
    // only a regular file (opening a device can act on it).
    const UniqueFd file(
        ::openat(dir_fd, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // The name may have passed to another file between statx and open. A generation read from that
    // other file would be mixed with the first one's inode, so it is taken only when device and
    // inode still agree.
    struct stat opened = {};
    if (file.get() >= 0 && ::fstat(file.get(), &opened) == 0 && opened.st_ino == identity.inode &&
        opened.st_dev == identity.device) {
      identity.generation = generation_of(file.get());
    }
  }
  return identity;
}

// A name as one word of a record line: bytes outside the printable ASCII
// letters, a space and "%" written as "%XX".
std::string encoded(std::string_view name) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string word;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Spaces separate words and newlines end lines, so neither may appear raw; "%" is escaped so
    // that decoding is unambiguous. "a b%.mp4" becomes "a%20b%25.mp4".
    if (byte <= 0x20 || byte >= 0x7f || c == '%') {
      word.append({'%', HEX[byte >> 4], HEX[byte & 0xf]});
    } else {
      word.push_back(c);
    }
  }
  return word;
}

std::optional<std::string> decoded(std::string_view word) {
  std::string name;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      name.push_back(word[i]);
      continue;
    }
    unsigned int byte = 0;
    // Two digits must follow the "%": in "%41" at i = 0, index 2 is still inside the word, while
    // "%4" is refused.
    if (i + 2 >= word.size()) return std::nullopt;
    const auto [end, error] = std::from_chars(word.data() + i + 1, word.data() + i + 3, byte, 16);
    // from_chars stops at the first character that is no hex digit, so "%4x" parses as 4 but ends
    // one short and is refused.
    if (error != std::errc() || end != word.data() + i + 3) return std::nullopt;
    name.push_back(static_cast<char>(byte));
    i += 2;
  }
  return name;
}

// The whole word has to be the number: "12x", an empty word and a value too large for `Number` all
// fail.
template <typename Number>
bool read_number(std::string_view word, Number& value) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size();
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const auto space = line.find(' ');
    // Two spaces in a row give an empty word, which keeps later fields from shifting into its
    // place. With no space left, `space` is npos and substr takes the rest.
    words.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return words;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno and would loop forever if retried, so it is reported as
    // a full disk.
    if (written <= 0) {
      throw system_failure("write the run's record " + std::string(RECORD_FILE),
                           written < 0 ? errno : ENOSPC, "check that the folder has free space");
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

bool same_file(const FileIdentity& recorded, const FileIdentity& now) {
  // A field missing on either side counts as agreement, since not every file system supplies it.
  // Birth times 5 and none agree, 5 and 6 do not; device and inode must match in every case.
  const auto agree = [](const auto& a, const auto& b) { return !a || !b || *a == *b; };
  return recorded.device == now.device && recorded.inode == now.inode &&
         agree(recorded.birth_ns, now.birth_ns) && agree(recorded.generation, now.generation);
}

std::optional<FileIdentity> identity_of(const std::string& name) {
  return identity_at(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW);
}

std::optional<FileIdentity> identity_of_open(int fd) {
  return identity_at(fd, "", AT_EMPTY_PATH);
}

std::string record_line(const MadeEntry& entry) {
  static constexpr std::string_view ROLES[] = {"record", "scratch", "aside"};
  // The table is indexed by the enum's value, so its order must follow MadeEntry::Role. A line
  // reads, for example, "scratch 2049 77 - 5 part_0.mp4", with "-" for the unknown birth time.
  std::string line(ROLES[static_cast<int>(entry.role)]);
  line.append(" ").append(std::to_string(entry.identity.device));
  line.append(" ").append(std::to_string(entry.identity.inode));
  line.append(" ").append(entry.identity.birth_ns ? std::to_string(*entry.identity.birth_ns) : "-");
  line.append(" ").append(entry.identity.generation ? std::to_string(*entry.identity.generation)
                                                    : "-");
  line.append(" ").append(encoded(entry.name));
  if (entry.role == MadeEntry::Role::Aside) line.append(" ").append(encoded(entry.output));
  return line.append("\n");
}

std::optional<MadeEntry> parse_record_line(std::string_view line) {
  const auto words = words_of(line);
  if (words.size() < 6) return std::nullopt;
  MadeEntry entry;
  if (words[0] == "record") {
    entry.role = MadeEntry::Role::Record;
  } else if (words[0] == "scratch") {
    entry.role = MadeEntry::Role::Scratch;
  } else if (words[0] == "aside") {
    entry.role = MadeEntry::Role::Aside;
  } else {
    return std::nullopt;
  }
  // An aside line carries the output's name as a seventh word. An exact count also turns away
  // lines with anything appended.
  if (words.size() != (entry.role == MadeEntry::Role::Aside ? 7U : 6U)) return std::nullopt;
  if (!read_number(words[1], entry.identity.device) ||
      !read_number(words[2], entry.identity.inode)) {
    return std::nullopt;
  }
  if (words[3] != "-") {
    std::int64_t birth = 0;
    if (!read_number(words[3], birth)) return std::nullopt;
    entry.identity.birth_ns = birth;
  }
  if (words[4] != "-") {
    std::uint32_t generation = 0;
    if (!read_number(words[4], generation)) return std::nullopt;
    entry.identity.generation = generation;
  }
  auto name = decoded(words[5]);
  if (!name || name->empty()) return std::nullopt;
  entry.name = std::move(*name);
  if (entry.role == MadeEntry::Role::Aside) {
    auto output = decoded(words[6]);
    if (!output || output->empty()) return std::nullopt;
    entry.output = std::move(*output);
  }
  return entry;
}

ScratchRecord::~ScratchRecord() {
  if (file_.get() < 0) return;
  // The name is unlinked only while it still leads to the file created here. A failed unlink goes
  // unreported, as a destructor must not throw.
  if (const auto now = identity_of(std::string(RECORD_FILE)); now && same_file(identity_, *now)) {
    ::unlink(std::string(RECORD_FILE).c_str());
  }
}

void ScratchRecord::create() {
  const std::string name(RECORD_FILE);
  // O_EXCL makes creation and the test for an existing entry one step, so of two runs starting
  // together just one gets the record.
  UniqueFd file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    if (errno == EEXIST) throw Failure(scratch_name_taken(name));
    throw system_failure("create the run's record " + name, errno,
                         "check that the folder is writable and has free space");
  }
  // Held until the run ends, so a later run can tell this one is working.
  // A folder that keeps no locks (some network shares) only loses that.
  ::flock(file.get(), LOCK_EX | LOCK_NB);
  const auto identity = identity_of_open(file.get());
  if (!identity) {
    // Saved first, because unlink may overwrite errno before the message is built.
    const int error = errno;
    ::unlink(name.c_str());
    throw system_failure("examine the run's record " + name, error);
  }
  // Identity and descriptor are stored before the first write, so if that write throws, the
  // destructor can still recognise the file and remove it.
  identity_ = *identity;
  file_ = std::move(file);
  write_all(file_.get(), std::string(HEADER) + "\n" +
                             record_line({MadeEntry::Role::Record, identity_, name, ""}));
}

void ScratchRecord::note(const MadeEntry& entry) {
  // An empty descriptor means no record is held. After keep(), a further note would therefore try
  // to create the record again and fail on the name left in the folder.
  if (file_.get() < 0) create();
  write_all(file_.get(), record_line(entry));
}

void ScratchRecord::keep() {
  // Without a descriptor the destructor returns at its first test, which is what leaves the file
  // in place.
  file_ = UniqueFd();
}

void ScratchRecord::begin() {
  if (file_.get() < 0) create();
}

void ScratchRecord::remove(std::string_view note) {
  if (file_.get() < 0) return;
  const std::string name(RECORD_FILE);
  // An entry that is gone or belongs to another file is left alone, and the record is let go all
  // the same. When unlink fails, the descriptor stays held, so a later call or the destructor
  // tries again.
  if (const auto now = identity_of(name); now && same_file(identity_, *now)) {
    if (::unlink(name.c_str()) != 0) {
      throw system_failure("remove the run's record " + name, errno,
                           "check the folder's permissions" + std::string(note));
    }
  }
  file_ = UniqueFd();
}

FoundRecord find_record() {
  const std::string name(RECORD_FILE);
  FoundRecord found;
  // O_NONBLOCK keeps a FIFO at this name from stalling the open until a writer comes.
  const UniqueFd file(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    struct stat entry = {};
    // Only a name that is truly absent leaves the state at None. A link, refused by O_NOFOLLOW, or
    // a file that cannot be read still occupies the name.
    if (::lstat(name.c_str(), &entry) != 0 && errno == ENOENT) return found;
    found.state = FoundRecord::State::NotOurs;
    return found;
  }
  // Type and size are tested before the buffer is allocated, so a huge file at this name costs no
  // memory.
  struct stat entry = {};
  if (::fstat(file.get(), &entry) != 0 || !S_ISREG(entry.st_mode) ||
      entry.st_size > LONGEST_RECORD) {
    found.state = FoundRecord::State::NotOurs;
    return found;
  }
  // The lock first: a run holds it from before it writes a line.
  FoundRecord::State unheld = FoundRecord::State::Ended;
  // A shared lock conflicts with the exclusive one a run holds, yet lets several readers look at
  // once. Errors other than EWOULDBLOCK say nothing about a holder.
  if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      found.state = FoundRecord::State::Working;
      return found;
    }
    unheld = FoundRecord::State::LockUnknown;
  }
  std::string text(static_cast<std::size_t>(entry.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t read =
        ::pread(file.get(), text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    // The file may have shrunk since fstat, or reading may fail; what was read so far is then
    // judged on its own.
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  text.resize(got);
  if (text.empty()) {
    // Created a moment ago by a run about to lock it, or by one killed at
    // once: nothing is named, and nothing but the empty file is lost.
    found.state = FoundRecord::State::LockUnknown;
    if (const auto self = identity_of_open(file.get())) {
      found.made.push_back({MadeEntry::Role::Record, *self, name, ""});
    }
    return found;
  }
  TextLines lines(text);
  std::string_view line;
  if (!lines.next(line) || line != HEADER) {
    found.state = FoundRecord::State::NotOurs;
    return found;
  }
  // A line cut short by a kill names nothing: it is passed over.
  while (lines.next(line)) {
    if (auto made = parse_record_line(line)) found.made.push_back(std::move(*made));
  }
  const auto self = identity_of_open(file.get());
  // The first entry must describe the very file being read. A copy of a record has another inode,
  // so it fails here and the names in it are not believed.
  const bool names_itself =
      !found.made.empty() && found.made.front().role == MadeEntry::Role::Record && self &&
      found.made.front().name == name && same_file(found.made.front().identity, *self);
  if (!names_itself) {
    found = {FoundRecord::State::NotOurs, {}};
    return found;
  }
  found.state = unheld;
  return found;
}

const MadeEntry* made_at(const FoundRecord& record, const std::string& name, MadeEntry::Role role) {
  // Entries count only when no run is known to hold the record; in the Working state its files are
  // still in use.
  if (record.state != FoundRecord::State::Ended &&
      record.state != FoundRecord::State::LockUnknown) {
    return nullptr;
  }
  const auto now = identity_of(name);
  if (!now) return nullptr;
  const auto made = std::find_if(record.made.begin(), record.made.end(), [&](const MadeEntry& e) {
    return e.role == role && e.name == name && same_file(e.identity, *now);
  });
  // The pointer leads into `record.made`, so it is valid only while that record lives and its
  // vector is unchanged.
  return made == record.made.end() ? nullptr : &*made;
}

}  // namespace desilence
