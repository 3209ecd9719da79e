#include "analysis/times_probe.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "common/failure.h"
#include "ffmpeg/commands.h"
#include "ffmpeg/reports.h"
#include "ffmpeg/runs.h"

namespace desilence {
namespace {

bool is_kept_track(const nlohmann::json& stream) {
  const auto type = stream.find("codec_type");
  if (type == stream.end() || !type->is_string()) return false;
  if (*type == "audio") return true;
  if (*type != "video") return false;
  // A cover picture is not copied, so it is no track of the output.
  const auto disposition = stream.find("disposition");
  if (disposition == stream.end() || !disposition->is_object()) return true;
  const auto cover = disposition->find("attached_pic");
  return cover == disposition->end() || *cover != 1;
}

std::optional<RecordingTimes> times_of(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto format = reply.find("format");
  if (format == reply.end()) return std::nullopt;
  const auto format_duration = json_seconds(*format, "duration");
  if (!format_duration) return std::nullopt;
  RecordingTimes times;
  times.start_time = json_seconds(*format, "start_time").value_or(0.0);
  times.duration = *format_duration;
  const auto streams = reply.find("streams");
  if (streams == reply.end() || !streams->is_array()) return times;
  for (const auto& stream : *streams) {
    if (!stream.is_object() || !is_kept_track(stream)) continue;
    const bool sound = stream.value("codec_type", nlohmann::json()) == "audio";
    if (!sound) {
      const auto codec = stream.find("codec_name");
      times.picture_codecs.push_back(
          codec != stream.end() && codec->is_string() ? codec->get<std::string>() : "");
    }
    const auto start = json_seconds(stream, "start_time");
    const auto length = json_seconds(stream, "duration");
    const auto packets = json_seconds(stream, "nb_frames");
    if (sound) {
      if (stream.value("channels", 0) > times.widest_sound) {
        times.widest_sound = stream.value("channels", 0);
        times.widest_sound_stream = stream.value("index", -1);
      }
    }
    if (sound && length && packets && *packets >= 1) {
      const double reach_in_packets = stream.value("codec_name", nlohmann::json()) == "mp3" ? 4 : 2;
      times.sound_reach = std::max(times.sound_reach, reach_in_packets * *length / *packets);
      times.sound_packet = std::max(times.sound_packet, *length / *packets);
    }
    if (!start || !length) continue;
    times.tracks.push_back({*start - times.start_time, *start + *length - times.start_time});
  }
  if (!times.tracks.empty()) {
    times.duration =
        std::max_element(times.tracks.begin(), times.tracks.end(),
                         [](const TrackSpan& a, const TrackSpan& b) { return a.end < b.end; })
            ->end;
  }
  return times;
}

// The stream index of every sound track; nothing when one has none.
std::optional<std::vector<int>> audio_tracks_of(const nlohmann::json& reply) {
  std::vector<int> tracks;
  const auto streams = reply.find("streams");
  if (streams == reply.end() || !streams->is_array()) return tracks;
  for (const auto& stream : *streams) {
    if (!stream.is_object() || stream.value("codec_type", nlohmann::json()) != "audio") continue;
    const auto index = stream.find("index");
    if (index == stream.end() || !index->is_number_unsigned() || *index > 1'000'000) {
      return std::nullopt;
    }
    tracks.push_back(index->get<int>());
  }
  return tracks;
}

// PCM sound (as cameras write into QuickTime files named .mp4): FFmpeg 5
// refuses to copy it into MP4, later versions write it in a form players
// cannot play (ipcm, its channel layout lost). Refused before any work,
// the same whatever the version.
void require_mp4_sound(const nlohmann::json& reply, const std::string& input) {
  const auto streams = reply.find("streams");
  if (streams == reply.end() || !streams->is_array()) return;
  for (const auto& stream : *streams) {
    if (!stream.is_object() || stream.value("codec_type", nlohmann::json()) != "audio") continue;
    const auto codec = stream.find("codec_name");
    if (codec == stream.end() || !codec->is_string()) continue;
    const auto name = codec->get<std::string>();
    if (!name.starts_with("pcm_")) continue;
    std::string message = input;
    message += " holds uncompressed PCM sound (" + name +
               "), which an MP4 file cannot hold for players; " + mp4_sound_advice(input);
    throw Failure(message);
  }
}

struct FfmpegVersion {
  int major = 0;
  int minor = 0;
};

// The version the report carries ("4.4.2-0ubuntu0.22.04.1", "n4.3.7",
// "7.1.5-0+deb13u1"); none for a build from FFmpeg's own sources
// ("N-112233-g..."), which is taken as recent.
std::optional<FfmpegVersion> version_of(const nlohmann::json& reply) {
  const auto program = reply.find("program_version");
  if (program == reply.end() || !program->is_object()) return std::nullopt;
  const auto version = program->find("version");
  if (version == program->end() || !version->is_string()) return std::nullopt;
  std::string_view digits = version->get_ref<const std::string&>();
  if (digits.starts_with('n')) digits.remove_prefix(1);
  FfmpegVersion found;
  const char* const last = digits.data() + digits.size();
  const auto [dot, error] = std::from_chars(digits.data(), last, found.major);
  if (error != std::errc() || dot == last || *dot != '.') return std::nullopt;
  if (std::from_chars(dot + 1, last, found.minor).ec != std::errc()) return std::nullopt;
  return found;
}

// FFmpeg before 4.3 lacks what the runs ask of it (among others the
// keyframe probe's best-effort times), and would be taken for a damaged
// recording: refused by its version.
void require_supported_version(const nlohmann::json& reply) {
  const auto version = version_of(reply);
  if (!version || version->major > 4 || (version->major == 4 && version->minor >= 3)) return;
  throw Failure("desilence needs FFmpeg 4.3 or later; this is " +
                reply["program_version"]["version"].get<std::string>() +
                " (ffprobe -version); install a newer FFmpeg, or put the folder of a newer "
                "one's programs first on PATH");
}

// FFmpeg 4 cannot copy ALAC sound into MP4 ("Could not find tag for codec
// alac"): refused before any work rather than after the scan.
void require_copyable_sound(const nlohmann::json& reply, const std::string& input) {
  const auto version = version_of(reply);
  if (!version || version->major >= 5) return;
  const auto streams = reply.find("streams");
  if (streams == reply.end() || !streams->is_array()) return;
  for (const auto& stream : *streams) {
    if (!stream.is_object() || stream.value("codec_type", nlohmann::json()) != "audio") continue;
    if (stream.value("codec_name", nlohmann::json()) != "alac") continue;
    throw Failure(input + " holds ALAC sound, which FFmpeg " + std::to_string(version->major) +
                  "." + std::to_string(version->minor) +
                  " cannot copy into MP4; nothing was written. Run desilence with FFmpeg 5.0 or "
                  "later (put the folder of its programs first on PATH), or " +
                  mp4_sound_advice(input));
  }
}

// Refuses, before any other run, a recording desilence cannot shorten:
// one that lasts 0 s, one without picture or sound, one without sound, and
// one whose sound MP4 (or this FFmpeg) cannot take.
void require_shortenable(const nlohmann::json& reply, const RecordingTimes& times,
                         const std::string& input) {
  if (times.duration <= 0.0) {
    throw Failure(input +
                  " holds nothing to play (it lasts 0 s); check that it is the "
                  "finished recording");
  }
  const auto streams = reply.find("streams");
  const bool lists_streams = streams != reply.end() && streams->is_array();
  if (lists_streams && times.audio_tracks.empty() && times.picture_codecs.empty()) {
    throw Failure(input +
                  " holds no picture or sound track, so there is nothing to shorten (only "
                  "subtitles, data or a cover picture); run desilence on the recording itself");
  }
  // Without sound there is no pause to find: a copy as long as the
  // recording, reported done, would only cost time and room.
  if (lists_streams && times.audio_tracks.empty()) {
    throw Failure(input +
                  " has no sound track, so there are no pauses to find in it; nothing was "
                  "written. Run desilence on the recording with its sound");
  }
  require_mp4_sound(reply, input);
  require_copyable_sound(reply, input);
}

}  // namespace

RecordingTimes read_times(std::string_view report, const std::string& input) {
  const nlohmann::json reply = parse_json_report(report);
  require_supported_version(reply);
  auto times = times_of(reply);
  if (!times) {
    throw Failure("ffprobe reported no duration for " + input +
                  "; check that it is a complete, playable video file");
  }
  auto audio_tracks = audio_tracks_of(reply);
  if (!audio_tracks) {
    throw Failure("ffprobe wrote an unreadable list of the audio tracks of " + input +
                  "; check the installed FFmpeg (ffprobe -version)");
  }
  times->audio_tracks = std::move(*audio_tracks);
  require_shortenable(reply, *times, input);
  return *times;
}

RecordingTimes probe_times(const Recording& input) {
  // The first run that reads the recording: one that cannot open it (not
  // handed it, or not a container desilence reads) fails quoting the cause.
  return read_times(
      run_probe({.command = times_probe_command(input), .what = "read the times of " + input.name}),
      input.name);
}

}  // namespace desilence
