#include "analysis/audio_tracks.h"

#include <charconv>

#include "common/failure.h"
#include "common/file_argument.h"
#include "process/run_tool.h"

namespace desilence {

std::vector<int> read_audio_tracks(std::string_view list, const std::string& input) {
  std::vector<int> tracks;
  while (!list.empty()) {
    const std::size_t cut = list.find('\n');
    std::string_view line = list.substr(0, cut);
    list = cut == std::string_view::npos ? std::string_view{} : list.substr(cut + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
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
