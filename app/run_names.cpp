#include "app/run_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "assembly/scratch_names.h"
#include "assembly/scratch_record.h"
#include "common/failure.h"
#include "common/shell_word.h"
#include "common/unique_fd.h"
#include "process/text_lines.h"

namespace desilence {
namespace {

std::vector<std::string> list_folder() {
  std::error_code error;
  std::vector<std::string> listed;
  for (std::filesystem::directory_iterator entries(".", error), end; !error && entries != end;
       entries.increment(error)) {
    listed.push_back(entries->path().filename().string());
  }
  if (error) {
    const auto folder = std::filesystem::current_path(error);
    throw Failure("cannot list the folder " + folder.string() + " (" + error.message() +
                  "); check that you may read it (ls -ld .), or run desilence in a folder you "
                  "own");
  }
  return listed;
}

bool is_regular_file(const std::string& name) {
  struct stat entry = {};
  return ::stat(name.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

// What `name` is when it is no regular file: "a folder", "a named pipe", ...
std::string kind_of_entry(const std::string& name) {
  struct stat entry = {};
  if (::stat(name.c_str(), &entry) != 0) return "a link that leads nowhere";
  if (S_ISDIR(entry.st_mode)) return "a folder";
  if (S_ISFIFO(entry.st_mode)) return "a named pipe";
  if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode)) return "a device";
  if (S_ISSOCK(entry.st_mode)) return "a socket";
  return "no regular file";
}

// "a", "a and b", "a, b and c".
std::string listing_of(const std::vector<std::string>& names) {
  std::string listing;
  for (std::size_t i = 0; i < names.size(); ++i) {
    listing.append(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ").append(names[i]);
  }
  return listing;
}

}  // namespace

std::string output_name(const std::string& input) {
  return input.substr(0, input.find('.')) + "_r.mp4";
}

std::vector<std::string> matching_names(const std::vector<std::string>& listed) {
  std::vector<std::string> names;
  for (const auto& name : listed) {
    if (!name.starts_with('.') && name.ends_with(".mp4")) names.push_back(name);
  }
  return names;
}

std::vector<std::string> recording_names(const std::vector<std::string>& candidates) {
  std::vector<std::string> recordings;
  for (const auto& name : candidates) {
    const bool made_by_a_run =
        is_part_name(name) ||
        std::any_of(candidates.begin(), candidates.end(),
                    [&](const auto& other) { return other != name && output_name(other) == name; });
    if (!made_by_a_run) recordings.push_back(name);
  }
  return recordings.empty() ? candidates : recordings;
}

namespace {

// Whether `name` ends in ".mp4" in another letter case: a camera's "TALK.MP4".
bool mp4_in_other_case(const std::string& name) {
  if (name.size() < 4 || name.starts_with('.') || name.ends_with(".mp4")) return false;
  std::string ending = name.substr(name.size() - 4);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".mp4";
}

// The failure when the folder holds no recording to shorten: what is there
// under a matching name, and what to do.
Failure no_recording(const std::vector<std::string>& listed,
                     const std::vector<std::string>& outputs_only) {
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  std::string said;
  for (const auto& name : matching_names(listed)) {
    if (!is_regular_file(name)) {
      said.append(said.empty() ? "; " : ", ").append(name + " is " + kind_of_entry(name));
    }
  }
  for (const auto& name : outputs_only) {
    said.append(said.empty() ? "; " : ", ")
        .append(name + " is the output of an earlier run, not a recording");
  }
  for (const auto& name : listed) {
    if (!mp4_in_other_case(name)) continue;
    const std::string renamed = name.substr(0, name.size() - 4) + ".mp4";
    std::string message =
        name + " is here, but desilence takes only a name that ends in .mp4, in small letters";
    message.append(said).append("; rename ").append(name);
    message.append(" (mv -n -- ").append(shell_word(name)).append(" ").append(shell_word(renamed));
    return Failure(message.append(") and run desilence again"));
  }
  return Failure("no .mp4 file in " + folder.string() + " is a recording stored as a file" + said +
                 "; run desilence in the folder that holds the recording");
}

}  // namespace

RunNames choose_input() {
  const std::vector<std::string> listed = list_folder();
  const std::vector<std::string> matching = matching_names(listed);
  std::vector<std::string> candidates;
  for (const auto& name : matching) {
    if (is_regular_file(name)) candidates.push_back(name);
  }
  // The output of a recording that is there but is no file (a pipe, a
  // folder, a link that leads nowhere) is never taken in its place.
  std::vector<std::string> recordings;
  std::vector<std::string> outputs_only;
  for (const auto& name : recording_names(candidates)) {
    const bool output_of_another =
        std::any_of(matching.begin(), matching.end(),
                    [&](const auto& m) { return m != name && output_name(m) == name; });
    (output_of_another ? outputs_only : recordings).push_back(name);
  }
  if (recordings.empty()) throw no_recording(listed, outputs_only);
  // The listing's last recording is the one processed.
  const std::string input = recordings.back();
  const std::string output = output_name(input);
  if (output.size() > longest_name()) {
    throw Failure("the output name for " + input + " would be " + std::to_string(output.size()) +
                  " bytes long, more than this folder allows (" + std::to_string(longest_name()) +
                  "); give the recording a shorter name");
  }
  return {input, output, listed};
}

namespace {

// The command that renames each of `names` to a name no run takes for a
// recording or a scratch file, overwriting nothing: "mv -n -- 'a' 'a.kept'".
std::string keep_aside_command(const std::vector<std::string>& names) {
  std::string command;
  for (const auto& name : names) {
    command.append(command.empty() ? "" : " && ")
        .append("mv -n -- " + shell_word(name) + " " + shell_word(name + ".kept"));
  }
  return command;
}

// What to say of the earlier output that a run killed as it put its result
// in place kept aside at `aside` (the record names that very file).
std::string earlier_output_advice(const std::string& aside, const std::string& output,
                                  const FoundRecord& record) {
  const auto earlier = identity_of(aside);
  const auto now = identity_of(output);
  const std::string held = aside + " holds the earlier " + output +
                           ", kept aside by a desilence run that was killed as it put its result "
                           "in place: ";
  const std::string keep_both =
      "mv -n -- " + shell_word(aside) + " " + shell_word(output + ".earlier");
  if (!now) {
    return held + "put it back (mv -n -- " + shell_word(aside) + " " + shell_word(output) + ")";
  }
  if (earlier && same_file(*earlier, *now)) {
    return aside + " is a second name of " + output +
           ", made by a desilence run that was killed as it put its result in place; " + output +
           " is the earlier output, as it was: remove the second name (rm -- " + shell_word(aside) +
           ")";
  }
  if (std::any_of(record.made.begin(), record.made.end(), [&](const MadeEntry& made) {
        return made.role == MadeEntry::Role::Scratch && made.name == joined_name(output) &&
               same_file(made.identity, *now);
      })) {
    return held + "the new " + output +
           " is in place; keep the earlier one under a name of its own (" + keep_both +
           "), or remove it (rm -- " + shell_word(aside) + ")";
  }
  return held + output + " is another file now; keep the earlier one under a name of its own (" +
         keep_both + ")";
}

// The command that shortens a copy of `input` in a folder of the user's
// own, overwriting nothing there.
std::string copy_to_own_folder(const std::string& input) {
  return "mkdir -p ~/desilence && cp -n -- " + shell_word(input) +
         " ~/desilence/ && cd ~/desilence && desilence";
}

// In a folder where only an entry's owner may replace it (the sticky bit,
// as /tmp has), an output of another user's is never replaced, not even
// by root: found out here, before the work, not by the kernel at the end.
void require_output_replaceable(const RunNames& names) {
  struct stat folder = {};
  struct stat output = {};
  if (::stat(".", &folder) != 0 || (folder.st_mode & S_ISVTX) == 0 ||
      ::lstat(names.output.c_str(), &output) != 0 || output.st_uid == ::geteuid()) {
    return;
  }
  throw Failure(names.output + " belongs to another user (uid " + std::to_string(output.st_uid) +
                ") in a folder shared by several users (sticky, as /tmp is), and desilence "
                "replaces no one else's file; shorten a copy in a folder of your own (" +
                copy_to_own_folder(names.input) + ")");
}

}  // namespace

namespace {

// The entries among `listed` that this run would need for its scratch files
// (part files, the list file, the hidden joined file for `output`), in
// listing order.
std::vector<std::string> leftover_names(const std::vector<std::string>& listed,
                                        const std::string& output) {
  std::vector<std::string> leftovers;
  for (const auto& name : listed) {
    if (is_scratch_name(name, output) || name == RECORD_FILE) leftovers.push_back(name);
  }
  return leftovers;
}

// Found out now, not after the scan, which can take minutes.
void require_writable_folder(const RunNames& names) {
  if (::faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS) == 0) return;
  const int error = errno;
  std::error_code ignored;
  throw system_failure(
      "write in the folder " + std::filesystem::current_path(ignored).string(), error,
      "desilence writes its scratch files and the output beside the recording: copy the "
      "recording into a folder you may write in and run desilence there (" +
          copy_to_own_folder(names.input) + ")");
}

void require_output_not_a_folder(const RunNames& names) {
  struct stat entry = {};
  if (::stat(names.output.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) return;
  throw Failure(names.output +
                " is a folder, and the result cannot take its place; move it "
                "away or rename it, and run desilence again");
}

// The leftovers at scratch names, sorted by what the run's record says of
// them.
struct Leftovers {
  std::vector<std::string> ours;        // made by a run, by its record
  std::vector<std::string> in_the_way;  // named by no record
  std::string earlier;                  // an earlier output a run kept aside, or ""
};

Leftovers sorted_by_record(std::vector<std::string> names, const FoundRecord& record,
                           const std::string& output) {
  std::sort(names.begin(), names.end());
  Leftovers leftovers;
  for (auto& name : names) {
    if (name == earlier_output_name(output) &&
        made_at(record, name, MadeEntry::Role::Aside) != nullptr) {
      leftovers.earlier = std::move(name);
    } else if (made_at(record, name,
                       name == RECORD_FILE ? MadeEntry::Role::Record : MadeEntry::Role::Scratch) !=
               nullptr) {
      leftovers.ours.push_back(std::move(name));
    } else {
      leftovers.in_the_way.push_back(std::move(name));
    }
  }
  return leftovers;
}

// What to do with each kind of leftover: rename what is in the way, put the
// earlier output back, remove what a run made.
Failure leftovers_failure(const Leftovers& leftovers, const FoundRecord& record,
                          const std::string& output) {
  std::vector<std::string> said;
  if (const auto& in_the_way = leftovers.in_the_way; !in_the_way.empty()) {
    const bool one = in_the_way.size() == 1;
    said.push_back(listing_of(in_the_way) + (one ? " is" : " are") +
                   " in the way: desilence needs " + (one ? "that name" : "those names") +
                   " for its scratch files, and no record of a desilence run names " +
                   (one ? "it" : "them") + " as its own; rename " + (one ? "it" : "them") + " (" +
                   keep_aside_command(in_the_way) + ")");
  }
  if (!leftovers.earlier.empty()) {
    said.push_back(earlier_output_advice(leftovers.earlier, output, record));
  }
  if (const auto& ours = leftovers.ours; !ours.empty()) {
    std::string command = "rm --";
    for (const auto& name : ours) command.append(" ").append(shell_word(name));
    const bool one = ours.size() == 1;
    const std::string made = listing_of(ours) + (one ? " was" : " were") +
                             " made by a desilence run (its record " + std::string(RECORD_FILE) +
                             " names " + (one ? "it" : "them") + ")";
    said.push_back(record.state == FoundRecord::State::Ended
                       ? made + " that was killed; " + (one ? "it is" : "they are") +
                             " of no use now: remove " + (one ? "it" : "them") + " (" + command +
                             ")"
                       : made + "; " + std::string(ANOTHER_RUN_MAY_BE_WORKING) +
                             ". If none is, that run was killed: remove " + (one ? "it" : "them") +
                             " (" + command + ")");
  }
  std::string message;
  for (const auto& sentence : said) message.append(message.empty() ? "" : ". ").append(sentence);
  return Failure(message + " and run desilence again");
}

}  // namespace

void require_room_for_the_run(const RunNames& names) {
  require_writable_folder(names);
  require_output_not_a_folder(names);
  require_output_replaceable(names);
  const auto leftovers = leftover_names(names.listed, names.output);
  if (std::find(leftovers.begin(), leftovers.end(), names.input) != leftovers.end()) {
    throw Failure("the recording is named " + names.input +
                  ", a name desilence needs for a scratch file; give it another name (mv -n -- " +
                  shell_word(names.input) + " " + shell_word("recording_" + names.input) +
                  ") and run desilence again");
  }
  if (leftovers.empty()) return;
  const FoundRecord record = find_record();
  if (record.state == FoundRecord::State::Working) {
    throw Failure("another desilence run is working in this folder now (it holds " +
                  std::string(RECORD_FILE) + "): wait for it to end, and run desilence again");
  }
  throw leftovers_failure(sorted_by_record(leftovers, record, names.output), record, names.output);
}

}  // namespace desilence
