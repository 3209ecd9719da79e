#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desilence {

// What a line of ffmpeg's or ffprobe's diagnostics says that desilence acts
// on. FFmpeg's wording is looked for here only (KNOWN_LINES): a new form of
// a known line, or a new line to act on, is one row more.
enum class Said {
  nothing,             // progress, statistics, mapping, closing lines: never the cause
  error,               // reports an error; ffmpeg writes its summary after the last one
  cannot_open,         // a path could not be opened (after the path and ": ")
  kind_not_allowed,    // the input is of a kind outside the allowed list (playlists, scripts)
  track_not_in_mp4,    // a track the MP4 writer cannot hold
  disk_full,           // a write failed for want of room
  invalid_input,       // the input is no file of a kind FFmpeg reads (after "NAME: ")
  input_ends_early,    // the input ended before FFmpeg could read what it needs ("NAME: ")
  part_passed_over,    // the join could not open a part and went on without it
  unreadable_picture,  // a picture packet holds data its decoder cannot read
};

// Where in a line its text is looked for.
enum class Match { whole, start, anywhere };

struct KnownLine {
  Said meaning;
  Match match;
  std::string_view text;
};

// Every line of FFmpeg's diagnostics desilence recognises, as FFmpeg 4.3 to
// 9 write it once plain_diagnostics has made it plain. Where several rows
// share a meaning, the earlier one is looked for first.
inline constexpr KnownLine KNOWN_LINES[] = {
    {Said::nothing, Match::whole, ""},
    {Said::nothing, Match::whole, "Conversion failed!"},
    {Said::nothing, Match::start, "frame="},
    {Said::nothing, Match::start, "size="},
    {Said::nothing, Match::start, "Last message repeated "},
    {Said::nothing, Match::whole, "Stream mapping:"},
    {Said::nothing, Match::start, "Stream #"},
    {Said::nothing, Match::start, "Press [q] to stop"},
    // After the cause of a failed cut: "Error initializing output stream 0:1 --".
    {Said::nothing, Match::start, "Error initializing output stream"},
    // The statistics: "video:426KiB audio:86KiB ... muxing overhead: unknown".
    {Said::nothing, Match::anywhere, "muxing overhead"},
    {Said::error, Match::anywhere, "Error"},
    {Said::error, Match::anywhere, "error"},
    // What the system says when a handed descriptor is not there (a wrapper
    // closed it) or is not ours to use (the program runs as another user).
    {Said::cannot_open, Match::start, "No such file or directory"},
    {Said::cannot_open, Match::start, "Permission denied"},
    {Said::cannot_open, Match::start, "Bad file descriptor"},
    {Said::cannot_open, Match::start, "No such device or address"},
    // "[hls @ 0x55d4bcdae280] Format not on whitelist 'mov,...'".
    {Said::kind_not_allowed, Match::anywhere, "Format not on whitelist"},
    // "Could not find tag for codec pcm_s16le in stream #1, codec not
    // currently supported in container".
    {Said::track_not_in_mp4, Match::anywhere, "not currently supported in container"},
    {Said::disk_full, Match::anywhere, "No space left on device"},
    {Said::invalid_input, Match::whole, "Invalid data found when processing input"},
    {Said::input_ends_early, Match::whole, "End of file"},
    // "Impossible to open 'part_2.mp4'": the join goes on and ends well.
    {Said::part_passed_over, Match::anywhere, "Impossible to open"},
    // A copy passes packets on unread; the join, which rewraps each
    // picture, is the first to read them ("[h264 @ 0x55d4bcdae280] Invalid
    // NAL unit size (0 > 1234).").
    {Said::unreadable_picture, Match::anywhere, "Invalid NAL unit size"},
    {Said::unreadable_picture, Match::anywhere, "Invalid data found when processing input"},
};

// Whether `text` (a line, or what follows a name in it) says `meaning`.
bool says(std::string_view text, Said meaning);

// What the line says after "NAME: " (the name of a file FFmpeg was given),
// when it begins so.
bool says_of(std::string_view line, std::string_view name, Said meaning);

// ffmpeg's or ffprobe's diagnostics as FFmpeg 5 writes them, whatever the
// version: each line trimmed and without the "[out#0/mp4 @ 0x55...] " that
// names the component that wrote it, and FFmpeg 6's "Error opening input
// file NAME." and "Error opening input files: CAUSE" as one "NAME: CAUSE".
std::string plain_diagnostics(std::string_view diagnostics);

// The first line of the plain diagnostics that says `meaning` (by the
// order of KNOWN_LINES' rows), or "".
std::string first_line_saying(std::string_view diagnostics, Said meaning);

// The component that wrote the first line saying `meaning`, as its line
// names it ("hls" in "[hls @ 0x55d4bcdae280] Format not on whitelist ..."),
// which plain_diagnostics drops: "" when the line names none, nothing when
// no line says it.
std::optional<std::string> component_saying(std::string_view diagnostics, Said meaning);

// The last line of the plain diagnostics that says something, the cause of
// a failure: the lines that say nothing are passed over.
std::string last_meaningful_line(std::string_view diagnostics);

// The last line of the plain diagnostics that reports an error, or "".
std::string last_error_line(std::string_view diagnostics);

}  // namespace desilence
