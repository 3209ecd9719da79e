/*
 * Builds and recognises the names a run uses beside its output, purely as text, without looking
 * whether such a file exists. The recogniser and the lister share the same builders, so a name
 * listed for an output is also recognised for it. Hidden names depend on the working directory's
 * name limit, so both need the same folder.
 */
#include "assembly/scratch_names.h"

#include <unistd.h>

#include <algorithm>

namespace desilence {

std::string part_name(std::size_t position) {
  return "part_" + std::to_string(position) + ".mp4";
}

bool is_part_name(std::string_view name) {
  if (!name.starts_with("part_") || !name.ends_with(".mp4")) return false;
  // The two affixes cannot overlap, so this length never drops below zero: "part_12.mp4" has 11
  // bytes and leaves 2, while "part_.mp4" leaves none and is refused next.
  const std::string_view number = name.substr(5, name.size() - 5 - 4);
  if (number.empty() || (number.size() > 1 && number.front() == '0')) return false;
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t longest_name() {
  const long longest = ::pathconf(".", _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : 255;
}

std::string joined_name(const std::string& output) {
  const std::string hidden = "." + output;
  return hidden.size() <= longest_name() ? hidden : std::string(LONG_JOINED_NAME);
}

std::string earlier_output_name(const std::string& output) {
  // The affixes add nine bytes: with a limit of 255, an output name of 246 bytes still fits and
  // one of 247 takes the fixed name.
  const std::string hidden = "." + output + ".earlier";
  return hidden.size() <= longest_name() ? hidden : std::string(LONG_EARLIER_NAME);
}

bool is_scratch_name(std::string_view name, const std::string& output) {
  return is_part_name(name) || name == LIST_FILE || name == joined_name(output) ||
         name == earlier_output_name(output);
}

std::string scratch_name_taken(const std::string& name) {
  return name + " already exists here, and desilence needs that name for a scratch file; " +
         std::string(ANOTHER_RUN_MAY_BE_WORKING) + ", or else move " + name +
         " away, and run desilence again";
}

std::vector<std::string> scratch_names(std::size_t parts, const std::string& output) {
  std::vector<std::string> names;
  names.reserve(parts + 3);
  for (std::size_t i = 0; i < parts; ++i) names.push_back(part_name(i));
  names.emplace_back(LIST_FILE);
  names.push_back(joined_name(output));
  names.push_back(earlier_output_name(output));
  return names;
}

}  // namespace desilence
