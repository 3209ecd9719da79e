#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/recording_probe.h"
#include "common/segment.h"
#include "common/span.h"
#include "ffmpeg/keyframe_report.h"
#include "ffmpeg/recording.h"

namespace desilence {

// A clean cut point of the video, both times in seconds from the recording's
// start. The decode time comes a frame or two before the display time when
// the video has B-frames.
struct Keyframe {
  double display_time;
  double decode_time;
  bool operator==(const Keyframe&) const = default;
};

struct VideoKeyframes {
  bool has_video = false;
  std::vector<Keyframe> keyframes;  // in decode order
  // When each key packet that is no clean cut point is decoded, in order: a
  // stream copy begins a picture track at its first key packet decoded at
  // or after the copy's start, so a cut must not start before one of these.
  std::vector<double> unclean_keys{};
  // Every key packet of the track, near a pause or not: how many, and the
  // first and last display times (seconds from the recording's start).
  std::size_t key_packets = 0;
  double first_key = 0.0;
  double last_key = 0.0;
};

// The mean time between key packets of `video`, in seconds; `duration`
// when it has fewer than two.
double key_interval(const VideoKeyframes& video, double duration);

// The clean cut points of every picture track of `recording` that is not an
// attached picture, in track order, their times from the recording's
// start (`facts.start_time`). Only the key packets decoded or shown inside
// one of `windows` (sorted keyframe windows, in seconds from the recording's start;
// see keyframe_windows) are kept: the others change no cut, and an hour of all-intra pictures would
// otherwise be held whole. The first track is probed even when `facts` lists none: its report tells
// whether there is video. Fails, quoting ffprobe, when ffprobe fails. With H.264 (a codec of
// `facts.picture_codecs`, "h264") a key packet is a clean cut point only when it holds an IDR
// picture (read_idr_keys): after an I picture that is not one (open GOP), the pictures of the piece
// before a join stay in the decoder's reference lists, and later pictures may decode from them.
std::vector<VideoKeyframes> probe_keyframes(const Recording& recording, const RecordingFacts& facts,
                                            const std::vector<Span>& windows);

// The decode times of the unclean key packets of every one of `pictures`,
// in order.
std::vector<double> unclean_keys_of(const std::vector<VideoKeyframes>& pictures);

// A key packet waiting to be judged as a cut point.
struct KeyCandidate {
  double display_time;
  double decode_time;
  bool intra = false;    // decoded alone to an I picture
  bool leading = false;  // a later packet is shown before it
};

// What the report has shown so far, read a line at a time: it holds one
// entry per key packet that may matter, not per packet, so a long report
// takes little memory.
struct KeyframeReport {
  bool has_video = false;
  // When set, the stretches (sorted, in the report's own times) outside
  // which a key packet is not kept.
  std::optional<std::vector<Span>> windows{};
  std::vector<KeyCandidate> candidates{};
  std::vector<std::size_t> open;  // candidates no later packet was shown before, times rising
  std::vector<std::pair<double, std::size_t>> undecoded;  // awaiting their picture
  // Whether a B picture shown just before a key picture makes it no clean
  // cut point: so in MPEG-4 Part 2, whose B pictures always refer to the
  // picture after them, which the container need not show (pts = dts).
  // Every picture must then be decoded.
  bool b_before_key_is_open = false;
  std::string previous_picture = {};  // the type of the picture shown last
  std::size_t key_packets = 0;        // every key packet, kept or not
  double first_key = 0.0;             // their first and last display times
  double last_key = 0.0;
};

// Takes in one line of the report (see read_keyframes). Throws Failure,
// naming `input`, on an unreadable line.
void read_keyframe_line(KeyframeReport& report, std::string_view line, const std::string& input);

// The clean cut points of a report read to its end, less `start_time`.
VideoKeyframes clean_keyframes(const KeyframeReport& report, double start_time);

// Reads ffprobe's CSV report of packets ("packet,PTS,DTS,FLAGS") and of the
// pictures decoded from key packets alone ("frame,PTS,PICT_TYPE,..."). A
// packet flagged "K" is a clean cut point only when every later picture
// decodes from it: it decodes alone to an intra picture (an intra-refresh
// "key" P picture does not), and no packet after it in decode order is shown
// before it (such leading pictures refer to pictures before the cut: open
// GOP, HEVC CRA). A report without packets means there is no video. Throws
// Failure, naming `input`, on an unreadable report. With `windows`, keeps
// only the key packets decoded or shown in one of its stretches (in seconds
// from `start_time`).
VideoKeyframes read_keyframes(std::string_view report, const std::string& input, double start_time,
                              const std::optional<std::vector<Span>>& windows = std::nullopt);

}  // namespace desilence
