/*
 * Splits the cut parts into a list of times and a list of file names, both in the parts' order, so
 * equal positions belong together.
 */
#include "assembly/cut_part.h"

namespace desilence {

std::vector<PartTimes> part_times(const std::vector<CutPart>& parts) {
  std::vector<PartTimes> times;
  times.reserve(parts.size());
  for (const auto& part : parts) times.push_back(part.times);
  return times;
}

std::vector<std::string> part_files(const std::vector<CutPart>& parts) {
  std::vector<std::string> files;
  files.reserve(parts.size());
  for (const auto& part : parts) files.push_back(part.file);
  return files;
}

}  // namespace desilence
