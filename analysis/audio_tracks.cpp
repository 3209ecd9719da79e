#include "analysis/audio_tracks.h"

#include <charconv>

#include "common/failure.h"
#include "common/file_argument.h"
#include "process/run_tool.h"
#include "process/text_lines.h"

namespace desilence {

std::vector<int> read_audio_tracks(std::string_view list, const std::string& input) {
  std::vector<int> tracks;
  TextLines lines(list);
  for (std::string_view line; lines.next(line);) {
    // Side data of a track (AC-3's, say) follows its index on the same line
    // after a comma, and on lines of its own that begin with one.
    line = line.substr(0, line.find(','));
    if (line.empty()) continue;
    int index = -1;
    const auto result = std::from_chars(line.data(), line.data() + line.size(), index);
    if (result.ec != std::errc{} || result.ptr != line.data() + line.size() || index < 0) {
      throw Failure("ffprobe wrote an unreadable list of the audio tracks of " + input +
                    "; check the installed FFmpeg (ffprobe -version)");
    }
    tracks.push_back(index);
  }
  return tracks;
}

std::vector<int> probe_audio_tracks(const std::string& input) {
  return read_audio_tracks(
      run_probe_report({"-v", "error", "-select_streams", "a", "-show_entries", "stream=index",
                        "-of", "csv=p=0", file_argument(input)},
                       "list the audio tracks of " + input),
      input);
}

}  // namespace desilence
