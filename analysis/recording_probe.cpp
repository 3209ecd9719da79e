#include "analysis/recording_probe.h"

#include <algorithm>

#include "common/failure.h"
#include "ffmpeg/commands.h"
#include "ffmpeg/runs.h"

namespace desilence {
namespace {

bool is_sound(const ProbedStream& stream) {
  return stream.kind == "audio";
}

// A cover picture is not copied, so it is no track of the output.
bool is_kept_track(const ProbedStream& stream) {
  return is_sound(stream) || (stream.kind == "video" && !stream.cover);
}

RecordingFacts facts_from(const StreamsReport& report, double duration) {
  RecordingFacts facts;
  facts.start_time = report.start_time.value_or(0.0);
  facts.duration = duration;
  for (const auto& stream : report.streams) {
    if (!is_kept_track(stream)) continue;
    const bool sound = is_sound(stream);
    if (sound) {
      facts.audio_tracks.push_back(stream.index.value_or(-1));
    } else {
      facts.picture_codecs.push_back(stream.codec);
    }
    if (sound && stream.channels > facts.widest_sound) {
      facts.widest_sound = stream.channels;
      facts.widest_sound_stream = stream.index.value_or(-1);
    }
    if (sound && stream.length && stream.packets && *stream.packets >= 1) {
      const double reach_in_packets = stream.codec == "mp3" ? 4 : 2;
      const double packet = *stream.length / *stream.packets;
      facts.sound_reach = std::max(facts.sound_reach, reach_in_packets * packet);
      facts.sound_packet = std::max(facts.sound_packet, packet);
    }
    if (!stream.start || !stream.length) continue;
    facts.tracks.push_back(
        {*stream.start - facts.start_time, *stream.start + *stream.length - facts.start_time});
  }
  if (!facts.tracks.empty()) {
    facts.duration = std::max_element(facts.tracks.begin(), facts.tracks.end(),
                                      [](const Span& a, const Span& b) { return a.end < b.end; })
                         ->end;
  }
  return facts;
}

// FFmpeg before 4.3 lacks what the runs ask of it (among others the
// keyframe probe's best-effort times), and would be taken for a damaged
// recording: refused by its version.
void require_supported_version(const StreamsReport& report) {
  const auto version = version_of(report.version);
  if (!version || version->major > 4 || (version->major == 4 && version->minor >= 3)) return;
  throw Failure("desilence needs FFmpeg 4.3 or later; this is " + report.version +
                " (ffprobe -version); install a newer FFmpeg, or put the folder of a newer "
                "one's programs first on PATH");
}

// Sound MP4 cannot hold for players, or this FFmpeg cannot copy into MP4:
// refused before any work rather than after the scan, the same whatever
// the version.
void require_mp4_sound(const StreamsReport& report, const std::string& input) {
  const auto version = version_of(report.version);
  for (const auto& stream : report.streams) {
    if (!is_sound(stream)) continue;
    // PCM sound (as cameras write into QuickTime files named .mp4): FFmpeg
    // 5 refuses to copy it into MP4, later versions write it in a form
    // players cannot play (ipcm, its channel layout lost).
    if (stream.codec.starts_with("pcm_")) {
      throw Failure(input + " holds uncompressed PCM sound (" + stream.codec +
                    "), which an MP4 file cannot hold for players; " + mp4_sound_advice(input));
    }
    // FFmpeg 4 cannot copy ALAC sound into MP4 ("Could not find tag for
    // codec alac").
    if (stream.codec == "alac" && version && version->major < 5) {
      throw Failure(input + " holds ALAC sound, which FFmpeg " + std::to_string(version->major) +
                    "." + std::to_string(version->minor) +
                    " cannot copy into MP4; nothing was written. Run desilence with FFmpeg 5.0 "
                    "or later (put the folder of its programs first on PATH), or " +
                    mp4_sound_advice(input));
    }
  }
}

// Refuses, before any other run, a recording desilence cannot shorten:
// one that lasts 0 s, one without picture or sound, one without sound, and
// one whose sound MP4 (or this FFmpeg) cannot take.
void require_shortenable(const StreamsReport& report, const RecordingFacts& facts,
                         const std::string& input) {
  if (facts.duration <= 0.0) {
    throw Failure(input +
                  " holds nothing to play (it lasts 0 s); check that it is the "
                  "finished recording");
  }
  if (report.lists_streams && facts.audio_tracks.empty() && facts.picture_codecs.empty()) {
    throw Failure(input +
                  " holds no picture or sound track, so there is nothing to shorten (only "
                  "subtitles, data or a cover picture); run desilence on the recording itself");
  }
  // Without sound there is no pause to find: a copy as long as the
  // recording, reported done, would only cost time and room.
  if (report.lists_streams && facts.audio_tracks.empty()) {
    throw Failure(input +
                  " has no sound track, so there are no pauses to find in it; nothing was "
                  "written. Run desilence on the recording with its sound");
  }
  require_mp4_sound(report, input);
}

}  // namespace

RecordingFacts facts_of(const StreamsReport& report, const std::string& input) {
  require_supported_version(report);
  if (!report.duration) {
    throw Failure("ffprobe reported no duration for " + input +
                  "; check that it is a complete, playable video file");
  }
  const bool sound_without_index =
      std::any_of(report.streams.begin(), report.streams.end(),
                  [](const ProbedStream& stream) { return is_sound(stream) && !stream.index; });
  if (sound_without_index) {
    throw Failure("ffprobe wrote an unreadable list of the audio tracks of " + input +
                  "; check the installed FFmpeg (ffprobe -version)");
  }
  RecordingFacts facts = facts_from(report, *report.duration);
  require_shortenable(report, facts, input);
  return facts;
}

RecordingFacts probe_recording(const Recording& recording) {
  // The first run that reads the recording: one that cannot open it (not
  // handed it, or not a container desilence reads) fails quoting the cause.
  const std::string report = run_probe(
      {.command = streams_probe_command(recording), .what = "read the times of " + recording.name});
  return facts_of(read_streams_report(report), recording.name);
}

}  // namespace desilence
