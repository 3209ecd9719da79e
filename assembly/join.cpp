#include "assembly/join.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/run_tool.h"
#include "common/failure.h"
#include "common/file_argument.h"

namespace desilence {

std::string list_file_text(const std::vector<std::string>& temp_files) {
  std::string text;
  for (const auto& name : temp_files) text += "file '" + name + "'\n";
  return text;
}

void join_parts(const std::vector<std::string>& temp_files, const std::string& output,
                ScratchFiles& scratch) {
  const std::string list_name(LIST_FILE);
  scratch.claim(list_name);
  {
    std::ofstream list(list_name, std::ios::binary | std::ios::trunc);
    list << list_file_text(temp_files);
    list.close();
    if (!list) {
      throw Failure("cannot write " + list_name + " (" + std::strerror(errno) +
                    "); check that the folder is writable and has free space");
    }
  }

  const ToolRun run = run_tool(
      "ffmpeg",
      {"-y", "-f", "concat", "-safe", "0", "-i", list_name, "-c", "copy", file_argument(output)},
      Arrangement::discard);
  require_success(run, "ffmpeg", "join the parts into " + output);
  scratch.remove_all();
}

}  // namespace desilence
