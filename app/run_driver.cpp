#include "app/run_driver.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "analysis/audio_tracks.h"
#include "analysis/duration_probe.h"
#include "analysis/keyframe_probe.h"
#include "analysis/segment_plan.h"
#include "analysis/silence_scan.h"
#include "assembly/join.h"
#include "assembly/part_extraction.h"
#include "assembly/scratch_files.h"
#include "common/failure.h"
#include "common/seconds.h"
#include "process/interrupts.h"

namespace desilence {
namespace {

// "part_N.mp4" as part_name writes it: N decimal, without leading zeros.
bool is_part_name(std::string_view name) {
  if (!name.starts_with("part_") || !name.ends_with(".mp4")) return false;
  const std::string_view number = name.substr(5, name.size() - 5 - 4);
  if (number.empty() || (number.size() > 1 && number.front() == '0')) return false;
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_regular_file(const std::string& name) {
  struct stat entry {};
  return ::stat(name.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

// What most likely made the joined file fall short: what ffmpeg said, a
// folder short of space, or else the join itself.
std::string shortfall_cause(const JoinedFile& joined, const std::string& input) {
  if (!joined.ffmpeg_said.empty()) return " (ffmpeg: " + joined.ffmpeg_said + ")";
  struct statvfs folder {};
  struct stat recording {};
  if (::statvfs(".", &folder) == 0 && ::stat(input.c_str(), &recording) == 0 &&
      static_cast<double>(folder.f_bavail) * static_cast<double>(folder.f_frsize) <
          static_cast<double>(recording.st_size)) {
    return "; the folder is short of free space";
  }
  return "; ffmpeg left some of the parts out, though each was whole; run desilence again";
}

// Each part but the last holds the stretch planned for it: one that falls
// short means the recording holds less there than its index declares. The
// last may end early: that is where the recording's data ends.
void require_planned_parts(const CutParts& parts, const RunNames& names) {
  const auto& segments = parts.kept;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const double planned = segments[i].end - segments[i].start;
    if (parts.lengths[i] < planned - LONGEST_SOUND_PACKET) {
      throw Failure(names.input + " is damaged: from " + millisecond_text(segments[i].start) +
                    " s to " + millisecond_text(segments[i].end) + " s it holds " +
                    millisecond_text(parts.lengths[i]) +
                    " s, less than its index declares; check that it plays through, or record "
                    "it again");
    }
  }
}

// Checks the joined file before it replaces anything: ffmpeg reports
// success after a trailer it could not write (a full disk), and it must be
// as long as the parts it joined.
void require_complete(const JoinedFile& joined, const CutParts& parts, double first_start,
                      const RunNames& names) {
  const auto length = probe_written_duration(joined.name);
  if (!length) {
    throw Failure("the joined result is incomplete" + shortfall_cause(joined, names.input) + "; " +
                  names.output + " was left as it was");
  }
  double parts_length = 0.0;
  for (const double part : parts.lengths) parts_length += part;
  if (*length < parts_length - JOIN_LENGTH_TOLERANCE - std::max(-first_start, 0.0)) {
    throw Failure("the joined result lasts " + millisecond_text(*length) + " s, not the " +
                  millisecond_text(parts_length) + " s of its parts" +
                  shortfall_cause(joined, names.input) + "; " + names.output +
                  " was left as it was");
  }
}

}  // namespace

std::string output_name(const std::string& input) {
  return input.substr(0, input.find('.')) + "_r.mp4";
}

std::vector<std::string> matching_names(const std::vector<std::string>& listed) {
  std::vector<std::string> names;
  for (const auto& name : listed) {
    if (!name.starts_with('.') && name.ends_with(".mp4")) names.push_back(name);
  }
  return names;
}

std::vector<std::string> recording_names(const std::vector<std::string>& candidates) {
  std::vector<std::string> recordings;
  for (const auto& name : candidates) {
    const bool made_by_a_run =
        is_part_name(name) ||
        std::any_of(candidates.begin(), candidates.end(),
                    [&](const auto& other) { return other != name && output_name(other) == name; });
    if (!made_by_a_run) recordings.push_back(name);
  }
  return recordings.empty() ? candidates : recordings;
}

RunNames choose_input() {
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  std::vector<std::string> listed;
  for (std::filesystem::directory_iterator entries(".", error), end; !error && entries != end;
       entries.increment(error)) {
    listed.push_back(entries->path().filename().string());
  }
  if (error) {
    throw Failure("cannot list the folder " + folder.string() + " (" + error.message() + ")");
  }
  std::vector<std::string> candidates;
  for (const auto& name : matching_names(listed)) {
    if (is_regular_file(name)) candidates.push_back(name);
  }
  if (candidates.empty()) {
    throw Failure("no .mp4 file in " + folder.string() +
                  "; run desilence in the folder that holds the recording");
  }
  // The listing's last recording is the one processed.
  const std::string input = recording_names(candidates).back();
  return {input, output_name(input)};
}

std::string run() {
  const RunNames names = choose_input();
  if (names.output.size() > longest_name()) {
    throw Failure("the output name for " + names.input + " would be " +
                  std::to_string(names.output.size()) +
                  " bytes long, more than this folder allows (" + std::to_string(longest_name()) +
                  "); give the recording a shorter name");
  }
  Silences silences = scan_silences(names.input);
  const RecordingTimes times = probe_duration(names.input);
  const VideoKeyframes video = probe_keyframes(names.input, times.start_time);
  const std::vector<int> audio_tracks = probe_audio_tracks(names.input);
  // Silence is where every sound track is silent at once.
  if (audio_tracks.size() >= 2) silences = scan_all_tracks(names.input, audio_tracks);
  silences = certain_silences(silences, times.duration);
  const auto segments = keep_every_track(
      plan_segments(silences.starts, silences.ends, times.duration, video), times.tracks);
  if (segments.empty()) {
    throw Failure("all of " + names.input +
                  " is silent, so there is nothing to write; check the recording's sound");
  }
  throw_if_interrupted();

  std::vector<std::string> scratch_names;
  for (std::size_t i = 0; i < segments.size(); ++i) scratch_names.push_back(part_name(i));
  scratch_names.emplace_back(LIST_FILE);
  scratch_names.push_back(joined_name(names.output));
  ScratchFiles::require_free(scratch_names);

  ScratchFiles scratch;
  const auto maps = stream_maps(audio_tracks);
  const CutParts parts = cut_parts(names.input, segments, maps, scratch);
  require_planned_parts(parts, names);
  throw_if_interrupted();
  const JoinedFile joined = join_parts(parts.temp_files, names.input, names.output, maps, scratch);
  require_complete(joined, parts, segments.front().start, names);
  throw_if_interrupted();
  replace_output(joined, names.output, scratch);
  // An interrupt during the last steps still ends the run by its signal.
  throw_if_interrupted(names.output + " was written");
  return names.output;
}

}  // namespace desilence
