#pragma once

#include <string>
#include <vector>

#include "analysis/recording_probe.h"
#include "ffmpeg/commands.h"
#include "ffmpeg/recording.h"
#include "ffmpeg/silence_report.h"

namespace desilence {

// Runs ffmpeg's silence detection over `recording` and returns the silences it
// reports, in order. Silence is where every sound track is silent at once:
// a recording with one sound track is scanned as it is; with several, they
// are heard together (merged_silence_filter), each lasting the recording's
// `facts.duration`, silent where it has no sound. The filter's report is
// its frame metadata, printed to a pipe of the run's own (not ffmpeg's log,
// where the recording's name and tags appear too). Fails before any scan when
// several tracks are to be merged and one has more than
// MERGED_TRACK_CHANNELS channels; fails when ffmpeg fails or reports a time
// that is not a number.
Silences scan_silences(const Recording& recording, const RecordingFacts& facts);

// Each printed silence as the plan takes it: its end moved earlier by the
// rounding (the one read from the report, or printed_uncertainty), so the
// sound coming back is kept whole; its start moved earlier by a rounding of
// half a millisecond or less (so the cut is the same whatever precision
// FFmpeg printed, at the cost of at most a millisecond of fading sound), or
// later by a coarser one (so no sound is lost); an end that may be the
// recording's end (`duration`), or TO_THE_END, is there. A silence that
// leaves nothing is dropped.
Silences certain_silences(const Silences& printed, double duration);

}  // namespace desilence
