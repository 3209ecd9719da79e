/*
 * Turns a part file that ffmpeg left empty, unreadable, short or lacking a track into a Failure
 * naming the stretch of the recording concerned. read_cut_part examines one file on disk and hands
 * back its index; the other two checks compare the lengths and tracks already gathered in a list
 * of parts. None of them keeps state, and each reports trouble by throwing.
 */
#include "assembly/part_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "common/seconds.h"
#include "ffmpeg/codecs.h"
#include "ffmpeg/diagnostics.h"
#include "ffmpeg/runs.h"

namespace desilence {

std::string stretch_text(const Segment& segment) {
  return millisecond_text(std::max(segment.start, 0.0)) + " s to " + millisecond_text(segment.end) +
         " s";
}

namespace {

// The failure for `part`, which ffmpeg left `why` ("without its index") when
// it cut `what`.
Failure part_failure(const std::string& part, const std::string& why, const std::string& what) {
  const std::string said = "ffmpeg left " + part + " " + why + " when it cut " + what;
  // `why` may carry ffmpeg's own error, which read_cut_part appends, so a full disk named there
  // gets its own advice.
  if (says(why, Said::disk_full)) {
    return Failure(said + std::string(DISK_FULL_ADVICE));
  }
  return Failure(said +
                 "; check that the folder has free space and that the recording plays to its end");
}

}  // namespace

Mp4Index read_cut_part(const std::string& part, const Segment& segment, const std::string& input,
                       const std::string& ffmpeg_said) {
  const std::string stretch = stretch_text(segment);
  // Such a part would vanish from the join without a word.
  struct stat written = {};
  if (::stat(part.c_str(), &written) != 0 || written.st_size == 0) {
    throw Failure("ffmpeg wrote nothing to " + part + " when cutting " + input + " from " +
                  stretch + "; check that the recording plays to its end");
  }
  const std::string what = input + " from " + stretch;
  Mp4Reading reading = read_mp4_index(part);
  if (!reading.why.empty()) {
    throw part_failure(
        part, reading.why + (ffmpeg_said.empty() ? "" : " (ffmpeg: " + ffmpeg_said + ")"), what);
  }
  // A segment of 0.10 s without media passes, and the caller sees has_media false; one of 2 s
  // fails.
  if (!reading.index.has_media && segment.end - segment.start >= LONGEST_SOUND_PACKET) {
    throw part_failure(part, "without any picture or sound", what);
  }
  // A member of a local is not moved implicitly: without std::move the track list would be copied.
  return std::move(reading.index);
}

void require_planned_lengths(const std::vector<CutPart>& parts, const std::string& input) {
  // Written as i + 1 because size() - 1 would wrap around on an empty list.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const Segment& planned = parts[i].segment;
    // A planned 2.0 s to 5.0 s must hold at least 2.85 s, as the cut may begin one packet late. A
    // start of -0.5 s counts as 0.
    if (parts[i].length < planned.end - std::max(planned.start, 0.0) - LONGEST_SOUND_PACKET) {
      throw Failure(input + " is damaged: from " + stretch_text(planned) + " it holds " +
                    millisecond_text(parts[i].length) +
                    " s, less than its index declares; check that it plays through, or record "
                    "it again");
    }
  }
}

void require_every_track(const std::vector<CutPart>& parts, TrackCounts expected,
                         const std::string& input) {
  for (const auto& part : parts) {
    // Equal counts could still hide a different order, so the kinds are compared with the first
    // part's too.
    if (count_tracks(part.tracks) != expected || !same_kinds(part.tracks, parts.front().tracks)) {
      throw Failure("ffmpeg cut " + part.file + " from " + input + " (" +
                    stretch_text(part.segment) + ") with " +
                    track_count_text(count_tracks(part.tracks)) + ", not the " +
                    track_count_text(expected) +
                    " of the recording; a track missing from one part would lose its picture or "
                    "sound in the result, or put another track's in its place, so nothing was "
                    "written");
    }
  }
}

}  // namespace desilence
