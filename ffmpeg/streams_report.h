#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desilence {

// What the times probe's report (ffmpeg/commands.h: ffprobe's JSON of the
// program's version, the container and every stream) says, as plain
// values; what is missing or of the wrong kind is left empty.
struct ProbedStream {
  std::string kind;   // codec_type: "audio", "video", "subtitle", ...; "" when none
  std::string codec;  // codec_name: "h264", "aac", "pcm_s16le", ...; "" when none
  // The stream's index, when it is a whole number no larger than a million.
  std::optional<int> index{};
  bool cover = false;               // a cover picture (disposition attached_pic)
  std::optional<double> start{};    // start_time, in seconds
  std::optional<double> length{};   // duration, in seconds
  std::optional<double> packets{};  // nb_frames
  int channels = 0;                 // a sound track's; 0 when unknown
};

struct StreamsReport {
  std::string version;                  // program_version's version; "" when none
  std::optional<double> start_time{};   // the container's, in seconds
  std::optional<double> duration{};     // the container's, in seconds
  bool lists_streams = false;           // the report has a list of streams
  std::vector<ProbedStream> streams{};  // in file order
};

// Reads the report. Throws Failure when the text is not one JSON document.
StreamsReport read_streams_report(std::string_view report);

struct FfmpegVersion {
  int major = 0;
  int minor = 0;
};

// The version a report's version text carries ("4.4.2-0ubuntu0.22.04.1",
// "n4.3.7", "7.1.5-0+deb13u1"); none for a build from FFmpeg's own sources
// ("N-112233-g..."), which is taken as recent.
std::optional<FfmpegVersion> version_of(std::string_view version);

}  // namespace desilence
