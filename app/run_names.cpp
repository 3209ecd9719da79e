#include "app/run_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "assembly/scratch_names.h"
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

// The first `size` bytes of the regular file `name` (not through a link).
std::string first_bytes(const std::string& name, std::size_t size) {
  const UniqueFd file(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  std::string bytes(size, '\0');
  struct stat entry = {};
  if (file.get() < 0 || ::fstat(file.get(), &entry) != 0 || !S_ISREG(entry.st_mode)) return "";
  const ssize_t got = ::read(file.get(), bytes.data(), size);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// Whether the list `text` is one a run writes: only "file 'part_N.mp4'"
// and "duration SECONDS" lines.
bool is_list_text(std::string_view text) {
  TextLines lines(text);
  for (std::string_view line; lines.next(line);) {
    if (line.starts_with("file '") && line.ends_with('\'') && line.size() > 7 &&
        is_part_name(line.substr(6, line.size() - 7))) {
      continue;
    }
    if (line.starts_with("duration ") &&
        line.find_first_not_of("0123456789.e+-", 9) == std::string_view::npos) {
      continue;
    }
    if (!line.empty()) return false;
  }
  return true;
}

// Whether the scratch name `name` holds what a run that was killed leaves
// there: a regular file, empty or as a run writes it (an MP4 file for a
// part or the joined file, a list of parts for the list).
bool looks_left_over(const std::string& name) {
  struct stat entry = {};
  if (::lstat(name.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return false;
  if (entry.st_size == 0) return true;
  if (name == LIST_FILE) {
    constexpr off_t LONGEST_LIST = off_t{64} << 20;
    return entry.st_size <= LONGEST_LIST &&
           is_list_text(first_bytes(name, static_cast<std::size_t>(entry.st_size)));
  }
  // Every MP4 file ffmpeg writes opens with its file type box.
  return first_bytes(name, 8).substr(4) == "ftyp";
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

RunNames choose_input() {
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  const std::vector<std::string> listed = list_folder();
  std::vector<std::string> candidates;
  for (const auto& name : matching_names(listed)) {
    if (is_regular_file(name)) candidates.push_back(name);
  }
  if (candidates.empty()) {
    std::string others;
    for (const auto& name : matching_names(listed)) {
      others.append(others.empty() ? "; " : ", ").append(name + " is " + kind_of_entry(name));
    }
    throw Failure("no .mp4 file in " + folder.string() + " is a recording stored as a file" +
                  others + "; run desilence in the folder that holds the recording");
  }
  // The listing's last recording is the one processed.
  const std::string input = recording_names(candidates).back();
  const std::string output = output_name(input);
  if (output.size() > longest_name()) {
    throw Failure("the output name for " + input + " would be " + std::to_string(output.size()) +
                  " bytes long, more than this folder allows (" + std::to_string(longest_name()) +
                  "); give the recording a shorter name");
  }
  return {input, output, listed};
}

std::vector<std::string> leftover_names(const std::vector<std::string>& listed,
                                        const std::string& output) {
  std::vector<std::string> leftovers;
  for (const auto& name : listed) {
    if (is_scratch_name(name, output)) leftovers.push_back(name);
  }
  return leftovers;
}

void require_room_for_the_run(const RunNames& names) {
  struct stat entry = {};
  if (::stat(names.output.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
    throw Failure(names.output +
                  " is a folder, and the result cannot take its place; move it "
                  "away or rename it, and run desilence again");
  }
  auto leftovers = leftover_names(names.listed, names.output);
  if (std::find(leftovers.begin(), leftovers.end(), names.input) != leftovers.end()) {
    throw Failure("the recording is named " + names.input +
                  ", a name desilence needs for a scratch file; give it another name (mv -- " +
                  shell_word(names.input) + " recording.mp4) and run desilence again");
  }
  std::sort(leftovers.begin(), leftovers.end());
  std::vector<std::string> ours;
  std::vector<std::string> in_the_way;
  std::string earlier;
  for (const auto& name : leftovers) {
    const bool left_over = looks_left_over(name);
    if (left_over && name == earlier_output_name(names.output)) {
      earlier = name;
    } else {
      (left_over ? ours : in_the_way).push_back(name);
    }
  }
  std::vector<std::string> said;
  if (!in_the_way.empty()) {
    std::string command;
    for (const auto& name : in_the_way) {
      command.append(command.empty() ? "" : " && ")
          .append("mv -n -- " + shell_word(name) + " " + shell_word(name + ".kept"));
    }
    const bool one = in_the_way.size() == 1;
    said.push_back(listing_of(in_the_way) + (one ? " is" : " are") +
                   " in the way: desilence needs " + (one ? "that name" : "those names") +
                   " for its scratch files, and " + (one ? "it is" : "they are") +
                   " not left over from a desilence run; rename " + (one ? "it" : "them") + " (" +
                   command + ")");
  }
  if (!earlier.empty()) {
    struct stat output = {};
    const bool result_there = ::lstat(names.output.c_str(), &output) == 0;
    said.push_back(earlier + " holds the earlier " + names.output +
                   ", kept aside by a run that was killed as it put its result in place: " +
                   (result_there ? "keep the new " + names.output + " and remove it (rm -- " +
                                       shell_word(earlier) + "), or keep both (mv -n -- " +
                                       shell_word(earlier) + " " +
                                       shell_word(names.output + ".earlier.mp4") + ")"
                                 : "put it back (mv -n -- " + shell_word(earlier) + " " +
                                       shell_word(names.output) + ")"));
  }
  if (!ours.empty()) {
    std::string command = "rm --";
    for (const auto& name : ours) command.append(" ").append(shell_word(name));
    said.push_back(listing_of(ours) + (ours.size() == 1 ? " is" : " are") +
                   " already here, and desilence needs those names for its scratch files; " +
                   std::string(ANOTHER_RUN_MAY_BE_WORKING) +
                   ". If none is, they are left over from a run that was killed: remove them (" +
                   command + ")");
  }
  if (said.empty()) return;
  std::string message;
  for (const auto& sentence : said) message.append(message.empty() ? "" : ". ").append(sentence);
  throw Failure(message + " and run desilence again");
}

}  // namespace desilence
