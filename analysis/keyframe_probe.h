#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desilence {

// A video keyframe, both times in seconds from the input's beginning. The
// decode time comes a frame or two before the display time when the video has
// B-frames.
struct Keyframe {
  double display_time;
  double decode_time;
  bool operator==(const Keyframe&) const = default;
};

struct VideoKeyframes {
  bool has_video = false;
  std::vector<Keyframe> keyframes;  // in the order the report lists them
};

// The keyframes of the first video stream of `input` that is not an attached
// picture, from ffprobe's packet report. Decodes nothing, so it is quick even
// on long recordings. Fails, quoting ffprobe, when ffprobe fails.
VideoKeyframes probe_keyframes(const std::string& input);

// Reads a packet report: packets flagged "K" are keyframes; their
// "pts_time" and "dts_time" are taken less the "start_time" of "format". A
// report without packets means there is no video. Throws Failure, naming
// `input`, on an unreadable report.
VideoKeyframes read_keyframes(std::string_view report, const std::string& input);

}  // namespace desilence
