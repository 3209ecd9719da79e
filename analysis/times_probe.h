#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/recording.h"

namespace desilence {

// Where one picture or sound track has packets, in seconds from the
// recording's start.
struct TrackSpan {
  double start;
  double end;
  bool operator==(const TrackSpan&) const = default;
};

// The recording's times as ffmpeg counts them when it scans and cuts: from
// the first timestamp of any track (start_time), which need not be 0.
struct RecordingTimes {
  double start_time = 0.0;
  double duration = 0.0;          // from start_time to the end of the last track
  std::vector<TrackSpan> tracks;  // the picture (not cover) and sound tracks with known times
  std::vector<int> audio_tracks;  // the stream index of every sound track, in file order
  // The codec ("h264", "hevc", ...) of each picture track that is not a
  // cover picture, in order: one entry a picture track.
  std::vector<std::string> picture_codecs;
  // How far back from a sound packet its decoding reaches, in seconds, on
  // the track where that is longest: the packet itself and the one before
  // (whose overlap it completes), and with MP3 two more, from which its bit
  // reservoir may borrow. A packet's length is its track's average (the
  // track's length over its packet count); 0 when none is known.
  double sound_reach = 0.0;
  double sound_packet = 0.0;     // the longest of those average packet lengths
  int widest_sound = 0;          // the most channels a sound track has
  int widest_sound_stream = -1;  // that track's stream index
};

// The times and sound tracks of `input`, from ffprobe's format and stream
// report. Fails, quoting ffprobe, when ffprobe fails.
RecordingTimes probe_times(const Recording& input);

// Reads a JSON report of "format" (its "duration", a number or a string
// holding one, and "start_time") and "streams" (each one's "codec_type",
// "start_time", "duration" and "disposition", and a sound track's "index").
// With stream times the length runs to the last track's end; without, it is
// the format's duration. Throws Failure, naming `input`, when the report has
// no format duration or a sound track without an index.
RecordingTimes read_times(std::string_view report, const std::string& input);

}  // namespace desilence
