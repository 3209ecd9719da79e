#pragma once

#include <sys/types.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"
#include "ffmpeg/runs.h"

namespace desilence {

// The recording, opened once for the whole run: every FFmpeg program reads
// this same file through the descriptor, whatever becomes of its name
// meanwhile (a sync client that writes aside and renames over it, say),
// and none of them is ever given its name to open.
struct Recording {
  std::string name = {};
  UniqueFd file = {};  // open for reading only
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified = {};
};

// The kinds of container FFmpeg may read the recording as: those that hold
// their own media data. Playlists (HLS), scripts (ffconcat) and the like,
// which send FFmpeg on to other files, are refused, whatever the name says.
inline constexpr std::string_view RECORDING_FORMATS = "mov,matroska,mpegts,avi";

// Opens `name` for reading (through a link too) and notes its identity.
// Throws Failure when it cannot be opened, is no regular file, or is an HLS
// playlist or an ffconcat script.
Recording open_recording(const std::string& name);

// A run's arguments that make the recording its input, for ffmpeg: only
// the local file handed over under the handed read number, only as one of
// RECORDING_FORMATS: "-protocol_whitelist file -format_whitelist ... -i
// /dev/fd/1021". ffprobe takes them as well.
std::vector<std::string> recording_input();

// A hand-over that gives the child the recording to read.
RunFiles reading(const Recording& recording);

// The same, and `file` (open for writing; `name` to the user) to write
// into under the handed write number.
RunFiles writing_into(const Recording& recording, int file, const std::string& name);

// The same, and a pipe under the handed write number whose contents (a report of the
// child's, which nothing of the recording can write into) come back in
// ToolRun::report.
RunFiles reporting(const Recording& recording);

// Throws Failure when the recording changed since it was opened (its size
// or time of change; a name that now holds another file).
void require_recording_same(const Recording& recording);

// The same, but first, when the recording was written to in the last
// minute, watches it for a second: a recorder still writing it, or a copy
// still going, shows as a change.
void require_recording_settled(const Recording& recording);

// Throws Failure when the recording changed since it was opened (its size
// or time of change; a name that now holds another file), or when `output`
// is the recording itself (a link to it, or it a link to `output`): putting
// the result there would lose the recording.
void require_recording_unchanged(const Recording& recording, const std::string& output);

}  // namespace desilence
