#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desilence {

// The stream indices of every audio track of `input`, in file order, from
// ffprobe's stream list. Fails, quoting ffprobe, when ffprobe fails.
std::vector<int> probe_audio_tracks(const std::string& input);

// Reads ffprobe's list of stream indices: the first comma-separated field of
// each line, a decimal number or empty. Throws Failure, naming `input`, on
// any other field.
std::vector<int> read_audio_tracks(std::string_view list, const std::string& input);

}  // namespace desilence
