#pragma once

// Helpers that make and inspect real recordings with the installed ffmpeg and
// ffprobe, for the end-to-end tests.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "analysis/silence_scan.h"
#include "common/span.h"

namespace desilence::testing {

// Quiet stretches of the generated recording: at the start, under a second
// (kept), longer than a second inside, and at the end.
inline const std::vector<Span> RECORDING_PAUSES = {{0.0, 1.6},   {4.0, 4.6},   {6.1, 9.4},
                                                   {12.0, 12.8}, {14.1, 17.2}, {21.2, 24.0}};
inline constexpr double RECORDING_LENGTH = 24.0;

// Runs "ffmpeg -nostdin -v error -y `arguments`" in `folder`, to make a
// recording; throws when ffmpeg fails.
void ffmpeg_in(const std::filesystem::path& folder, const std::vector<std::string>& arguments);

// A 24 s H.264/AAC recording: testsrc2 video at 25 fps with a keyframe every
// `keyframe_interval` frames (and B-frames), a 440 Hz tone with the pauses above.
void make_recording(const std::filesystem::path& file, int keyframe_interval);

// The version of the ffmpeg on PATH ({4, 3} for "4.3.7-0+deb11u1"); a
// build from FFmpeg's own sources ("N-112233-g...") counts as {99, 0}.
struct FfmpegVersion {
  int major;
  int minor;
};
FfmpegVersion ffmpeg_version();

// The codec of each sound track, a line each ("alac\n").
std::string sound_codec(const std::filesystem::path& file);

// Whether the ffmpeg on PATH has the bitstream filter `name`.
bool ffmpeg_has_bitstream_filter(const std::string& name);

// How long it plays, as its streams are laid out.
double playing_length(const std::filesystem::path& file);
// "v" or "a".
double stream_duration(const std::filesystem::path& file, const std::string& stream);

// The silences ffmpeg's silencedetect finds with `filter`, as (start, end).
std::vector<Span> detect_silences(const std::filesystem::path& file,
                                  const std::string& filter = silence_filter());

// The sound a listener hears in `file`'s first sound track: its length less
// every stretch below SILENCE_THRESHOLD of 20 ms or more.
double sound_seconds(const std::filesystem::path& file);

// Where the last sound above SILENCE_THRESHOLD in `file`'s first sound
// track ends, as FFmpeg decodes it: FFmpeg 5 and 7 decode a track's last
// packet whole, past the length the track declares.
double last_sound_end(const std::filesystem::path& file);

// Empty when `file` plays continuously in a player that lays sound packets
// end to end: each packet of its first sound track starts where the one
// before ends and lasts its usual length (within 1 ms; the last may be
// shorter), and its first picture track shows its pictures in increasing
// time, each at least half a usual frame after the one before (and so does
// every other picture track); otherwise
// what is wrong, and where.
std::string join_problem(const std::filesystem::path& file);

// Empty when the FLAC frames of `file`'s first sound track are numbered
// 0, 1, 2, ... (as a decoder that fills a jump in numbering with silence
// needs them); otherwise the first jump.
std::string flac_numbering_problem(const std::filesystem::path& file);

// The MD5 of each block of `samples` decoded samples of `file`'s first sound
// track, from its first sample on (the last block may be shorter).
std::vector<std::string> sound_block_md5s(const std::filesystem::path& file, int samples);

struct VideoPacket {
  std::string md5;
  bool keyframe;
  double display_time;  // from the file's start time
  double decode_time;   // the same
};
std::vector<VideoPacket> video_packets(const std::filesystem::path& file);

// What a viewer gets from a file, read with one ffprobe and one ffmpeg run
// (each start of an FFmpeg program costs a sixth of a second).
struct MediaSummary {
  double duration = 0.0;                // the format's
  std::string kinds;                    // picture and sound tracks, "video,audio,audio"
  std::vector<double> sound_durations;  // each sound track's
  std::vector<std::string> pictures;  // the MD5 of each decoded picture of the first picture track
  std::vector<std::vector<std::string>> picture_tracks;  // the same for every picture track
  std::vector<std::string> sound_packets;  // the MD5 of each packet of the first sound track
  std::string decode_errors;               // what decoding every picture and sound printed
};
MediaSummary summarize(const std::filesystem::path& file);

// Empty when every one of `output` is among `input` and none that is unique
// in `input` appears twice in `output`; otherwise what is wrong, naming `what`.
std::string repeats_or_strangers(const std::vector<std::string>& input,
                                 const std::vector<std::string>& output, const std::string& what);

// The value of the container tag `key`, or "" when there is none.
std::string container_tag(const std::filesystem::path& file, const std::string& key);

// What decoding the whole file with "-v error" prints.
std::string decode_errors(const std::filesystem::path& file);

// What the keyframes allow to be removed: each silence (shrunk by the
// rounding of its printed times) from its start to where the sound resumes
// after it, or to the end when it reaches the end. The sound resumes a
// sound packet (0.15 s) before the silence's end, or at the decode time of
// the last keyframe shown by then when that comes first; that keyframe
// must be decoded after the silence starts. Every keyframe counts as clean
// (closed GOP recordings).
double removable(const std::vector<Span>& silences, const std::vector<VideoPacket>& packets,
                 double duration);

// Empty when every output packet is an input packet, in input order, none
// used twice, and every unbroken run of them begins at a keyframe; otherwise
// what is wrong.
std::string copied_runs_problem(const std::vector<VideoPacket>& input,
                                const std::vector<VideoPacket>& output);

// Checks what desilence made of `input` (whose pauses of a second or more
// are `silences`) into `output`: it decodes cleanly, its picture packets are
// the recording's own, copied in runs that begin at keyframes, picture and
// sound last alike, and it lost what the keyframes allow of the pauses, less
// a short hole per join where the picture holds still, and no more.
void expect_pauses_removed(const std::filesystem::path& input, const std::filesystem::path& output,
                           const std::vector<Span>& silences);

}  // namespace desilence::testing
