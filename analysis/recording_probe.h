#pragma once

#include <string>
#include <vector>

#include "common/span.h"
#include "ffmpeg/recording.h"
#include "ffmpeg/streams_report.h"

namespace desilence {

// What the plan and the stages after the probe need to know of the
// recording: its times as ffmpeg counts them when it scans and cuts (from
// the first timestamp of any track, start_time, which need not be 0), its
// tracks and codecs, and how long its sound packets are.
struct RecordingFacts {
  double start_time = 0.0;
  double duration = 0.0;  // from start_time to the end of the last track
  // Where each picture (not cover) and sound track with known times has
  // packets, from the recording's start.
  std::vector<Span> tracks;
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

// The facts of `recording`, from ffprobe's format and stream report. Fails,
// quoting ffprobe, when ffprobe fails, and as facts_of does.
RecordingFacts probe_recording(const Recording& recording);

// The facts the report gives. With stream times the length runs to the last
// track's end; without, it is the container's duration. Throws Failure,
// naming `input`, for FFmpeg before 4.3, a report without the container's
// duration or with a sound track without an index, and a recording that
// cannot be shortened: 0 s long, without picture or sound, without sound,
// or with sound that MP4 (or this FFmpeg, copying into MP4) cannot take.
RecordingFacts facts_of(const StreamsReport& report, const std::string& input);

}  // namespace desilence
