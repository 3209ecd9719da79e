/*
 * Cuts a recording into numbered part files, one ffmpeg run per segment, and returns their names
 * in segment order. All names are checked before the first cut; each file is then claimed just
 * before ffmpeg writes it.
 */
#include "assembly/part_extraction.h"

#include "app/run_tool.h"
#include "common/file_argument.h"
#include "common/seconds.h"

namespace desilence {

std::string part_name(std::size_t position) {
  return "part_" + std::to_string(position) + ".mp4";
}

std::vector<std::string> cut_parts(const std::string& input, const std::vector<Segment>& segments,
                                   ScratchFiles& scratch) {
  std::vector<std::string> temp_files;
  for (std::size_t i = 0; i < segments.size(); ++i) temp_files.push_back(part_name(i));
  std::vector<std::string> scratch_names = temp_files;
  scratch_names.emplace_back(LIST_FILE);
  // The join's list file is checked here too, so a taken name stops the run before any cutting.
  ScratchFiles::require_free(scratch_names);

  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    const std::string& part = temp_files[i];
    scratch.claim(part);
    const std::string start = seconds_text(segment.start);
    const std::string end = seconds_text(segment.end);
    // claim has already created the file, so ffmpeg needs -y to write over it.
    const ToolRun run = run_tool(
        "ffmpeg", {"-y", "-i", file_argument(input), "-ss", start, "-to", end, "-c", "copy", part},
        Arrangement::discard);
    require_success(run, "ffmpeg",
                    "cut " + part + " from " + input + ", " + start + " s to " + end + " s");
  }
  return temp_files;
}

}  // namespace desilence
