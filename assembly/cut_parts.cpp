#include "assembly/cut_parts.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "assembly/mp4_index.h"
#include "assembly/part_check.h"
#include "ffmpeg/codecs.h"
#include "ffmpeg/commands.h"
#include "ffmpeg/runs.h"

namespace desilence {

std::vector<std::string> stream_maps(const std::vector<int>& audio_tracks) {
  const bool sound_first = !audio_tracks.empty() && audio_tracks.front() == 0;
  if (sound_first) return {"-map", "0:a?", "-map", "0:V?"};
  return {"-map", "0:V?", "-map", "0:a?"};
}

namespace {

// Cuts one segment into `part` (open for writing as `file`) by a stream copy,
// and returns what it holds, once checked (read_cut_part).
Mp4Index cut_part(const Recording& recording, const Segment& segment, const std::string& part,
                  const UniqueFd& file, const std::vector<std::string>& maps,
                  ScratchFiles& scratch) {
  const Command cut = cut_command(recording, file.get(), part, segment.start, segment.end, maps);
  const ToolRun run =
      run_ffmpeg(cut, "cut " + part + " from " + recording.name + ", " + stretch_text(segment),
                 Arrangement{.output = Stream::discard, .errors = Stream::capture});
  scratch.require_unchanged(part);
  // A recording overwritten while it was cut makes broken parts: that is
  // the cause to give, not the parts.
  require_recording_same(recording);
  return read_cut_part(part, segment, recording.name,
                       with_handed_names(last_error_line(run.diagnostics), cut.run_files));
}

// Just after the last of `unclean_keys` (decode times, in order) decoded
// before `start`; -infinity when there is none.
double after_unclean_keys(const std::vector<double>& unclean_keys, double start) {
  // Half a millisecond: past the key packet's decode time however its
  // printed time was rounded (to the microsecond), and before the next
  // picture's at any frame rate.
  constexpr double PAST_THE_KEY = 0.0005;
  const auto after = std::lower_bound(unclean_keys.begin(), unclean_keys.end(), start);
  if (after == unclean_keys.begin()) return -std::numeric_limits<double>::infinity();
  return *std::prev(after) + PAST_THE_KEY;
}

// How far before its planned start a part is cut again, beyond what its
// measure asks for: it is read from timestamps rounded to their track's
// time base, and 2 ms is past that rounding at a millisecond's time base
// or finer.
constexpr double RECUT_MARGIN = 0.002;

// What every cut of one part shares: the recording, the part's name, the
// maps and the run's scratch files.
struct PartCut {
  const Recording& recording;
  std::string part;
  const std::vector<std::string>& maps;
  ScratchFiles& scratch;
};

// A part as cut and measured: its index, and where its picture and sound
// begin and end (from that index, with no program run).
struct MeasuredPart {
  Mp4Index index;
  PartTimes times;
};

// Cuts `segment` into the part `cut` names (open as `file`) and measures it:
// every cut of a part, its first and any made again, goes through here.
MeasuredPart cut_and_measure(const PartCut& cut, const Segment& segment, const UniqueFd& file) {
  Mp4Index index = cut_part(cut.recording, segment, cut.part, file, cut.maps, cut.scratch);
  PartTimes times = part_times_of(index.tracks);
  return {std::move(index), std::move(times)};
}

}  // namespace

std::vector<CutPart> cut_parts(const Recording& recording, const std::vector<Segment>& segments,
                               const std::vector<std::string>& maps, TrackCounts expected,
                               double sound_packet, const std::vector<double>& unclean_keys,
                               ScratchFiles& scratch) {
  const bool picture_and_sound = expected.pictures > 0 && expected.sounds > 0;
  std::vector<CutPart> parts;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const PartCut part_cut{recording, part_name(i), maps, scratch};
    const UniqueFd file = scratch.claim(part_cut.part);
    Segment segment = segments[i];
    const bool follows = picture_and_sound && !parts.empty();
    const double earliest = follows ? parts.back().segment.end : segment.start;
    const double overrun = follows ? picture_overrun(parts.back().times) : 0.0;
    // A copy begins each picture track at its first key packet decoded
    // after its start: never before an unclean one.
    const double floor = std::max(earliest, after_unclean_keys(unclean_keys, segment.start));
    if (follows)
      segment.start = std::max(floor, segment.start - overrun - sound_packet - RECUT_MARGIN);
    MeasuredPart cut = cut_and_measure(part_cut, segment, file);
    if (!cut.index.has_media) continue;  // stays claimed, and goes with the other scratch files
    if (const double short_by = overrun - picture_lead(cut.times);
        follows && short_by > RECUT_MARGIN / 4 && segment.start > floor) {
      segment.start = std::max(floor, segment.start - short_by - RECUT_MARGIN);
      cut = cut_and_measure(part_cut, segment, file);
    }
    // A join that removes next to nothing (the keyframe to resume from is
    // decoded just after the piece before ends) would only hold a picture:
    // that pause stays, and this part holds the piece before as well.
    // What the part before holds counts, not what was planned: one planned
    // from before 0 (a keyframe decoded before it is shown, the lead before
    // the sound) is copied from the recording's start.
    if (!parts.empty()) {
      const CutPart& before = parts.back();
      const double placed = join_durations({before.times, cut.times}).front();
      const double held_from = std::max(before.segment.start, 0.0);
      if (segment.start - held_from - placed < WORTH_A_JOIN) {
        segment.start = before.segment.start;
        cut = cut_and_measure(part_cut, segment, file);
        parts.pop_back();  // its file goes with the other scratch files
      }
    }
    parts.push_back(
        {part_cut.part, cut.index.length, segment, media_tracks(cut.index.tracks), cut.times});
  }
  require_planned_lengths(parts, recording.name);
  require_every_track(parts, expected, recording.name);
  return parts;
}

}  // namespace desilence
