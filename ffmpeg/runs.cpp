#include "ffmpeg/runs.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <iterator>
#include <utility>
#include <variant>

#include "common/failure.h"
#include "common/shell_word.h"
#include "common/working_folder.h"
#include "ffmpeg/diagnostics.h"
#include "ffmpeg/recording.h"
#include "process/text_lines.h"

namespace desilence {

// ffmpeg names a handed file by its descriptor path; the user knows it by
// its own name.
std::string with_handed_names(std::string line, const RunFiles& run_files) {
  const HandOverNumbers numbers = handed_numbers();
  for (const auto& [fd, name] : {std::pair{numbers.read, run_files.read_name},
                                 std::pair{numbers.write, run_files.written_name}}) {
    const std::string path = handed_path(fd);
    if (name.empty()) continue;
    for (auto at = line.find(path); at != std::string::npos; at = line.find(path, at)) {
      line.replace(at, path.size(), name);
      at += name.size();
    }
  }
  return line;
}

namespace {

// A wrapper between us and the program that closes the descriptors it
// inherits (as sudo does), or runs it as another user, leaves a handed
// descriptor missing: the open of its path fails.
void require_handed_files_received(std::string_view diagnostics, std::string_view program,
                                   const RunFiles& run_files) {
  const bool handed[] = {run_files.hand_over.read_file >= 0,
                         !std::holds_alternative<std::monostate>(run_files.hand_over.output)};
  const HandOverNumbers handed_at = handed_numbers();
  const int numbers[] = {handed_at.read, handed_at.write};
  const std::string plain = plain_diagnostics(diagnostics);
  for (std::size_t i = 0; i < 2; ++i) {
    if (!handed[i]) continue;
    const std::string path = handed_path(numbers[i]);
    TextLines lines(plain);
    for (std::string_view line; lines.next(line);) {
      const auto at = line.find(path);
      if (at == std::string_view::npos || !says_of(line.substr(at), path, Said::cannot_open)) {
        continue;
      }
      throw Failure(std::string(program) + " did not receive the descriptor " +
                    std::to_string(numbers[i]) + " that desilence handed it (" +
                    std::string(line.substr(at)) + "); is " + std::string(program) +
                    " on PATH a wrapper that closes descriptors or runs it as another user? "
                    "Put the folder of FFmpeg's own programs first on PATH, and run desilence "
                    "again");
    }
  }
}

// The recording is read only as a container that holds its own media data
// (recording_input); FFmpeg names the kind it found instead: "[hls @
// 0x55d4bcdae280] Format not on whitelist 'mov,...'".
void require_readable_kind(const ToolRun& run, const RunFiles& run_files) {
  if (run_files.hand_over.read_file < 0) return;
  const auto component = component_saying(run.diagnostics, Said::kind_not_allowed);
  if (!component) return;
  const std::string kind = component->empty() ? "another kind" : *component;
  throw Failure(run_files.read_name + " is no recording desilence reads: FFmpeg reads it as " +
                kind +
                ", not as MP4/MOV, Matroska, MPEG-TS or AVI (playlists and scripts, which send "
                "FFmpeg on to other files, are refused); run desilence on the recording itself");
}

// A track MP4 cannot hold (PCM sound from a QuickTime file named .mp4, as
// cameras write): ffmpeg's closing line blames "codec parameters"; the line
// before it names the codec.
void require_mp4_codecs(const ToolRun& run, const RunFiles& run_files) {
  const std::string line = first_line_saying(run.diagnostics, Said::track_not_in_mp4);
  if (line.empty()) return;
  const std::string& recording =
      run_files.read_name.empty() ? "the recording" : run_files.read_name;
  throw Failure("ffmpeg cannot copy a track of " + recording + " into MP4 (" + line + "); " +
                mp4_sound_advice(recording));
}

}  // namespace

std::string copy_command(const std::string& folder, const std::string& recording,
                         const std::string& options) {
  return "mkdir -p " + folder + " && ffmpeg -n -i " + shell_word(recording) + " " + options + " " +
         shell_word(folder + "/" + recording);
}

std::string mp4_sound_advice(const std::string& recording) {
  return "make a copy whose sound MP4 holds, and run desilence on it: " +
         copy_command("edited", recording, "-map 0 -c copy -c:a aac");
}

std::vector<std::string> ffmpeg_environment() {
  return environment_without({std::begin(FFMPEG_VARIABLES), std::end(FFMPEG_VARIABLES)},
                             {"AV_LOG_FORCE_NOCOLOR=1"});
}

ToolRun run_ffmpeg(const Command& command, std::string_view what, const Arrangement& arrangement) {
  const auto& [arguments, run_files] = command;
  ToolRun run =
      run_tool("ffmpeg", arguments, arrangement, run_files.hand_over, ffmpeg_environment());
  require_success(run, "ffmpeg", what, run_files);
  return run;
}

std::string run_probe(const Probe& probe) {
  // ffprobe's diagnostics are kept to quote.
  Arrangement arrangement{.output = Stream::capture, .errors = Stream::capture};
  if (probe.each_line) arrangement.output = EachLine{probe.each_line};
  const auto& [arguments, run_files] = probe.command;
  ToolRun run =
      run_tool("ffprobe", arguments, arrangement, run_files.hand_over, ffmpeg_environment());
  require_success(run, "ffprobe", probe.what, run_files);
  return std::move(run.output);
}

namespace {

// Whether the recording begins as an MP4 (or QuickTime) file does: with a
// top-level box of a kind such files open with.
bool begins_as_mp4(int recording) {
  char start[8] = {};
  if (::pread(recording, start, sizeof start, 0) != static_cast<ssize_t>(sizeof start)) {
    return false;
  }
  const std::string_view kind(start + 4, 4);
  for (const std::string_view box :
       {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid", "styp", "moof", "junk"}) {
    if (kind == box) return true;
  }
  return false;
}

// Whether the recording's index box ("moov") begins but the file ends
// before it does: a copy or download that stopped early. (A recording
// whose recorder never finished has no index at all.)
bool index_cut_off(int recording) {
  struct stat file = {};
  if (::fstat(recording, &file) != 0) return false;
  const auto size = static_cast<std::uint64_t>(file.st_size);
  std::uint64_t at = 0;
  while (at + 8 <= size) {
    unsigned char header[16] = {};
    const auto got = ::pread(recording, header, sizeof header, static_cast<off_t>(at));
    if (got < 8) return false;
    std::uint64_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | header[i];
    if (length == 1) {
      if (got < 16) return false;
      length = 0;
      for (int i = 8; i < 16; ++i) length = (length << 8) | header[i];
    } else if (length == 0) {
      length = size - at;  // to the end of the file
    }
    if (length < 8) return false;
    if (std::string_view(reinterpret_cast<const char*>(header) + 4, 4) == "moov") {
      return at + length > size;
    }
    at += length;
  }
  return false;
}

// The failure for a recording FFmpeg cannot open as one: cut off, still
// being written, or no MP4 at all.
Failure unreadable_recording(const RunFiles& run_files, const std::string& said, bool ends_early) {
  const std::string& name = run_files.read_name;
  if (run_files.recording != nullptr) require_recording_settled(*run_files.recording);
  if (!begins_as_mp4(run_files.hand_over.read_file)) {
    return Failure(name + " is no MP4 recording (FFmpeg says: " + said +
                   "; it does not begin as an MP4 file does): check that it is the recording, "
                   "not a file of another kind given its name, and run desilence on the "
                   "recording itself");
  }
  if (ends_early || index_cut_off(run_files.hand_over.read_file)) {
    return Failure(name + " ends before its index does (FFmpeg says: " + said +
                   "): the file was cut off, as a copy or download that stopped early leaves "
                   "it; copy it again from its source, whole (compare its size with the "
                   "original's: ls -l " +
                   shell_word(name) + "), and run desilence again");
  }
  return Failure(name + " has no index FFmpeg can read (FFmpeg says: " + said +
                 "); a recording cut off before its recorder finished it has none, which no "
                 "copy can mend. Check that it plays (" +
                 play_through_command(name) +
                 "); record it again, or record to MKV, which survives a cut-off, and make an MP4 "
                 "of that (ffmpeg -i talk.mkv -c copy talk.mp4)");
}

// What to do when `program` went past the largest file this session lets a
// program write (ulimit -f), which ends it by SIGXFSZ.
std::string file_size_limit_advice() {
  struct rlimit limit = {};
  const std::string size = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                               ? ": " + std::to_string(limit.rlim_cur / 1024) + " KiB"
                               : "";
  return "; it went past the largest file this shell lets a program write (ulimit -f" + size +
         "): raise that limit (ulimit -f unlimited) and run desilence again";
}

}  // namespace

namespace {

// The folder itself gone (removed by another program): ffmpeg's own
// message would blame the parts.
void require_working_folder(std::string_view program, std::string_view what) {
  if (!working_folder_removed()) return;
  throw Failure("the folder desilence works in was removed while it ran (" + std::string(program) +
                " could not " + std::string(what) + "); nothing is left to put the result in");
}

// FFmpeg could not read the recording as a file of its kind (`detail`, its
// cause with the recording's own name): empty, cut off, still being written
// or no MP4 at all.
void require_readable_recording(const std::string& detail, const RunFiles& run_files) {
  const std::string& name = run_files.read_name;
  const bool unreadable = says_of(detail, name, Said::invalid_input);
  const bool ends_early = says_of(detail, name, Said::input_ends_early);
  struct stat recording = {};
  if (unreadable && ::fstat(run_files.hand_over.read_file, &recording) == 0 &&
      recording.st_size == 0) {
    throw Failure(name +
                  " is empty (0 bytes): it holds no recording; check that it was saved or "
                  "copied whole, and run desilence on the recording itself");
  }
  if (unreadable || ends_early) {
    throw unreadable_recording(run_files, detail.substr(name.size() + 2), ends_early);
  }
}

// What to do after a run that failed for a cause of its own (`detail`): make
// room, raise the file size limit, run again after what stopped it, or
// check the recording and the folder.
std::string failed_run_advice(const ToolRun& run, const std::string& detail,
                              const std::string& recording) {
  if (says(detail, Said::disk_full)) return std::string(DISK_FULL_ADVICE);
  if (WIFSIGNALED(run.wait_status) && WTERMSIG(run.wait_status) == SIGXFSZ) {
    return file_size_limit_advice();
  }
  if (WIFSIGNALED(run.wait_status)) {
    return "; something stopped it (the system does when memory runs short): run desilence "
           "again";
  }
  if (recording.empty()) return "";
  return "; check that the recording plays through (" + play_through_command(recording) +
         ") and that the folder is writable, and run desilence again";
}

}  // namespace

void require_success(const ToolRun& run, std::string_view program, std::string_view what,
                     const RunFiles& run_files) {
  if (WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0) return;
  // A recording that changed under the run explains whatever FFmpeg says;
  // then the causes FFmpeg's own words would hide.
  if (run_files.recording != nullptr) require_recording_same(*run_files.recording);
  require_handed_files_received(plain_diagnostics(run.diagnostics), program, run_files);
  require_readable_kind(run, run_files);
  require_mp4_codecs(run, run_files);
  require_working_folder(program, what);
  const std::string detail = with_handed_names(last_meaningful_line(run.diagnostics), run_files);
  require_readable_recording(detail, run_files);
  std::string message = std::string(program) + " could not " + std::string(what) + " (" +
                        describe_end(run.wait_status) + ")";
  if (!detail.empty()) message += ": " + detail;
  throw Failure(message + failed_run_advice(run, detail, run_files.read_name));
}

std::string play_through_command(const std::string& recording) {
  return "ffmpeg -v error -i " + shell_word(recording) + " -f null -";
}

}  // namespace desilence
