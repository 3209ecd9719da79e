#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/diagnostics.h"
#include "process/run_tool.h"

namespace desilence {

// What a run of FFmpeg's programs is handed (HandOver), with the names the
// user knows those files by, for its messages: the child never sees them.
// Made by reading, writing_into and reporting (ffmpeg/recording.h).
struct Recording;

// What to do when the disk filled up during a run, after its cause.
inline constexpr std::string_view DISK_FULL_ADVICE =
    "; the disk is full: make room (the parts and the result take up to twice the recording's "
    "size) and run desilence again";

struct RunFiles {
  HandOver hand_over = {};
  std::string read_name = {};     // the recording's; "" when none is handed
  std::string written_name = {};  // the part's or the joined file's; "" when none
  // The recording handed over, so that a failed run is first blamed on its
  // changing, when it did; none when none is handed.
  const Recording* recording = nullptr;
};

// One run of ffmpeg or ffprobe: its arguments and what it is handed, built
// together (ffmpeg/commands.h).
struct Command {
  std::vector<std::string> arguments;
  RunFiles run_files;
};

// Runs ffmpeg with the command's arguments and hand-over, its streams as `arrangement` says (see
// run_tool), and fails the run unless it exits with status 0, quoting its
// diagnostics (require_success); `what` says what it was doing ("cut
// part_1.mp4 from talk.mp4").
ToolRun run_ffmpeg(const Command& command, std::string_view what, const Arrangement& arrangement);

// One ffprobe run (ffmpeg/commands.h); its report on standard output. A
// probe that does not exit with status 0 fails the run, quoting ffprobe's
// diagnostics, which otherwise stay off the console.
struct Probe {
  Command command;
  std::string what = {};  // what it is for, for the failure: "list the keyframes of talk.mp4"
  // When set, each line of the report goes here and the report is not kept.
  std::function<void(std::string_view line)> each_line = {};
};

// Every ffprobe run goes through here. Returns the report (nothing when
// `each_line` takes it).
std::string run_probe(const Probe& probe);

// `line` with the names of the files handed over in `run_files` in place of
// their descriptor paths ("/dev/fd/1022" becomes "part_1.mp4").
std::string with_handed_names(std::string line, const RunFiles& run_files);

// FFmpeg's own environment variables that would have its programs write
// files of their own (FFREPORT: a log under any name, the recording's
// included) or change the text desilence reads (colour escapes). Children
// get our environment without them, and AV_LOG_FORCE_NOCOLOR set.
inline constexpr std::string_view FFMPEG_VARIABLES[] = {
    "FFREPORT", "AV_LOG_FORCE_COLOR", "AV_LOG_FORCE_256COLOR", "AV_LOG_FORCE_NOCOLOR"};
std::vector<std::string> ffmpeg_environment();

// Throws Failure unless the run exited with status 0, quoting the line of
// its diagnostics that says why, with the names of the files handed over
// in `run_files` in place of their descriptor paths. `what` says what the
// run was doing ("cut part_1.mp4 from talk.mp4"). A handed file the child
// did not get (a wrapper closed its descriptor) is named as the cause.
void require_success(const ToolRun& run, std::string_view program, std::string_view what,
                     const RunFiles& run_files = {});

// The command that makes a copy of `recording` under the same name in the
// new folder `folder` (a plain word: "edited"), with ffmpeg's `options`: "mkdir -p edited && ffmpeg
// -n -i 'talk.mp4' OPTIONS 'edited/talk.mp4'". It never replaces a file.
std::string copy_command(const std::string& folder, const std::string& recording,
                         const std::string& options);

// What to do with a recording whose sound MP4 cannot hold: "make a copy
// whose sound MP4 holds, and run desilence on it: mkdir -p edited && ffmpeg
// -n -i 'talk.mp4' ...".
std::string mp4_sound_advice(const std::string& recording);

// The command that shows whether `recording` plays through, for messages
// that send the user to check it: "ffmpeg -v error -i 'talk.mp4' -f null -".
std::string play_through_command(const std::string& recording);

}  // namespace desilence
