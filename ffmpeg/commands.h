#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/recording.h"
#include "ffmpeg/runs.h"

namespace desilence {

// Every FFmpeg run desilence makes, one function each: its Command, the
// argument vector and the files handed over with it built together, so
// that the descriptor paths in the arguments always name what the run is
// handed. Changing a flag, or adding a run, is done here; the stage that
// asks runs the command (run_ffmpeg, run_probe) and reads its report.

// Sound below this level counts as silence; handed to the filter verbatim.
inline constexpr std::string_view SILENCE_THRESHOLD = "-30dB";
// The shortest quiet stretch, in seconds, that counts as a silence.
inline constexpr double SILENCE_DURATION = 1.0;

// The silence filter argument: silencedetect with SILENCE_THRESHOLD as its
// noise level and SILENCE_DURATION as its least length.
std::string silence_filter();

// The silence filter followed by ametadata, which prints its report to the
// handed write descriptor.
std::string silence_report_filter();

// The channel layouts a sound track may take before the merge: up to
// MERGED_TRACK_CHANNELS channels.
inline constexpr int MERGED_TRACK_CHANNELS = 8;
inline constexpr std::string_view MERGED_TRACK_LAYOUTS =
    "channel_layouts=mono|stereo|2.1|3.0|4.0|quad|5.0|5.1|6.1|7.1";

// The filter graph that places each of `tracks` on the recording's timeline
// and pads it with silence to `duration` (aresample, apad, aformat),
// merges them (amerge) and detects silence in the result, reporting as
// silence_report_filter does. amerge ends with its
// shortest input: unpadded, a track that ends early would end the scan
// there, and the rest would pass for one long pause.
std::string merged_silence_filter(const std::vector<int>& tracks, double duration);

// ffprobe: the program's version, the container's and every stream's facts,
// as JSON on standard output.
Command streams_probe_command(const Recording& recording);

// ffprobe: a CSV line for each packet of picture track `track` and for each
// picture decoded from it: only the key pictures, or every picture when
// `every_picture` (MPEG-4 Part 2, whose open GOPs show only in the order
// pictures are decoded in).
Command keyframe_probe_command(const Recording& recording, std::size_t track, bool every_picture);

// ffmpeg: a framecrc line (on standard output) for each key packet of
// picture track `track` that holds an IDR picture (H.264).
Command idr_list_command(const Recording& recording, std::size_t track);

// ffmpeg: the silences of the recording's one sound track, or of all of
// `tracks` heard together (merged_silence_filter), reported through a pipe
// of the run's own (ToolRun::report), which nothing of the recording can
// write into.
Command silence_scan_command(const Recording& recording);
Command merged_silence_scan_command(const Recording& recording, const std::vector<int>& tracks,
                                    double duration);

// ffmpeg: the part `part` (the open file `file`) copied from the recording
// from `start` (from the recording's own start when not after 0) to `end`,
// with the tracks `maps` chooses.
Command cut_command(const Recording& recording, int file, const std::string& part, double start,
                    double end, const std::vector<std::string>& maps);

// ffmpeg: the parts the list file names joined into `joined` (the open file
// `file`), with the recording's tags and the tracks `maps` chooses; the
// sound tracks in `encoded_again` (numbered among the sound tracks: FLAC)
// encoded again, every other track copied.
Command join_command(const Recording& recording, int file, const std::string& joined,
                     std::string_view list_file, const std::vector<std::string>& maps,
                     const std::vector<std::size_t>& encoded_again);

}  // namespace desilence
