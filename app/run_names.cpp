#include "app/run_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "assembly/scratch_names.h"
#include "common/failure.h"
#include "common/shell_word.h"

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
  struct stat entry {};
  return ::stat(name.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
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
    throw Failure("no .mp4 file in " + folder.string() +
                  "; run desilence in the folder that holds the recording");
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
  struct stat entry {};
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
  if (leftovers.empty()) return;
  std::string listing;
  std::string command = "rm --";
  for (std::size_t i = 0; i < leftovers.size(); ++i) {
    listing.append(i == 0 ? "" : i + 1 == leftovers.size() ? " and " : ", ").append(leftovers[i]);
    command.append(" ").append(shell_word(leftovers[i]));
  }
  throw Failure(listing + (leftovers.size() == 1 ? " is" : " are") +
                " already here, and desilence needs those names for its scratch files; another "
                "desilence run may be working in this folder: wait for it. If none is, they are "
                "left over from a run that was killed: remove them (" +
                command + ") and run desilence again");
}

}  // namespace desilence
