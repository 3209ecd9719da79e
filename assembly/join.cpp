#include "assembly/join.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/failure.h"
#include "common/seconds.h"
#include "ffmpeg/commands.h"
#include "ffmpeg/diagnostics.h"
#include "ffmpeg/runs.h"

namespace desilence {
namespace {

void write_list(UniqueFd file, std::string_view text) {
  const auto cannot_write = [] {
    return system_failure("write " + std::string(LIST_FILE), errno,
                          "check that the folder is writable and has free space");
  };
  while (!text.empty()) {
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw cannot_write();
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(file.release()) != 0) throw cannot_write();
}

}  // namespace

std::string list_file_text(const std::vector<std::string>& part_names,
                           const std::vector<double>& durations) {
  std::string text;
  for (std::size_t i = 0; i < part_names.size(); ++i) {
    text.append("file '").append(part_names[i]).append("'\n");
    if (i < durations.size() && durations[i] > 0.0) {
      // The join counts in microseconds.
      text.append("duration ")
          .append(seconds_text(std::round(durations[i] * 1e6) / 1e6))
          .append("\n");
    }
  }
  return text;
}

bool encoded_again(const Mp4Track& track) {
  return track.kind == TrackKind::sound && track.codec == "fLaC";
}

std::vector<std::size_t> sound_tracks_encoded_again(const std::vector<Mp4Track>& tracks) {
  std::vector<std::size_t> numbers;
  std::size_t sound = 0;
  for (const auto& track : tracks) {
    if (track.kind != TrackKind::sound) continue;
    if (encoded_again(track)) numbers.push_back(sound);
    ++sound;
  }
  return numbers;
}

JoinedFile join_parts(const std::vector<std::string>& part_names,
                      const std::vector<double>& durations, const Recording& recording,
                      const std::string& output, const std::vector<std::string>& maps,
                      const std::vector<Mp4Track>& tracks, ScratchFiles& scratch) {
  // The join passes over a part that is missing and still succeeds.
  for (const auto& part : part_names) scratch.require_unchanged(part);
  write_list(scratch.claim(std::string(LIST_FILE)), list_file_text(part_names, durations));

  JoinedFile joined{joined_name(output), ""};
  const UniqueFd file = scratch.claim(joined.name);
  const Command join = join_command(recording, file.get(), joined.name, LIST_FILE, maps,
                                    sound_tracks_encoded_again(tracks));
  const RunFiles& into_joined = join.run_files;
  const ToolRun run = run_ffmpeg(join, "join the parts into " + output,
                                 Arrangement{.output = Stream::discard, .errors = Stream::capture});
  // What the join read (the list, the parts) and wrote is still this run's.
  scratch.require_all_unchanged(left_as_it_was(output));
  // The join passes over a part it cannot open and still ends well.
  if (const std::string skipped = first_line_saying(run.diagnostics, Said::part_passed_over);
      !skipped.empty()) {
    throw Failure("ffmpeg could not join the parts into " + output + ": " + skipped +
                  left_as_it_was(output));
  }
  joined.ffmpeg_said = with_handed_names(last_error_line(run.diagnostics), into_joined);
  joined.unreadable =
      with_handed_names(first_line_saying(run.diagnostics, Said::unreadable_picture), into_joined);
  return joined;
}

void replace_output(const JoinedFile& joined, const std::string& output, ScratchFiles& scratch) {
  // A part or the list replaced during the join would have put something
  // else into the result; the joined file replaced, something else in place
  // of the output.
  scratch.require_all_unchanged(left_as_it_was(output));
  // On disk before it takes the output's place, so a crash cannot leave an
  // empty output where a good one was.
  const UniqueFd file(::open(joined.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 || ::fsync(file.get()) != 0) {
    throw system_failure("save " + output, errno, "check that the folder has free space");
  }
  scratch.rename_onto(joined.name, output, earlier_output_name(output));
  scratch.remove_all("; " + output + " was written");
}

}  // namespace desilence
