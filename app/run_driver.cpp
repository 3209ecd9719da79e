/*
 * Takes one recording from its choice to the finished output; a stage that fails throws, so
 * nothing after it runs. Checks of names and folder come before the slow probes and the silence
 * scan, whose results settle the segments. These are cut into parts, joined and checked, and only
 * then does the result take the output's name. Interrupts are looked for between the long stages.
 * The silences found at the start serve again at the end, set against what the parts hold, for the
 * note on pauses.
 */
#include "app/run_driver.h"

#include <algorithm>

#include "analysis/keyframe_probe.h"
#include "analysis/recording_probe.h"
#include "analysis/segment_plan.h"
#include "analysis/silence_scan.h"
#include "app/pauses_note.h"
#include "app/run_names.h"
#include "assembly/cut_parts.h"
#include "assembly/join.h"
#include "assembly/join_check.h"
#include "assembly/mp4_index.h"
#include "assembly/scratch_files.h"
#include "common/failure.h"
#include "ffmpeg/recording.h"
#include "process/interrupts.h"

namespace desilence {

RunResult run() {
  const RunNames names = choose_input();
  require_room_for_the_run(names);
  const Recording recording = open_recording(names.input);
  require_recording_unchanged(recording, names.output);
  const RecordingFacts facts = probe_recording(recording);
  const Silences silences = certain_silences(scan_silences(recording, facts), facts.duration);
  // Every picture track must begin cleanly at every cut.
  const std::vector<VideoKeyframes> pictures =
      probe_keyframes(recording, facts, keyframe_windows(silences));
  // Both margins are used twice: to plan the segments here, and in the allowance by which
  // pauses_kept judges the parts at the end. The two uses must agree, or the note would count
  // pauses by another measure than the plan's.
  const double resume_lead = resume_lead_for(facts.sound_reach);
  const double end_slack = end_slack_for(facts.sound_packet);
  const auto segments = keep_every_track(
      plan_segments(silences, facts.duration, pictures, resume_lead, end_slack), facts.tracks);
  if (segments.empty()) {
    throw Failure("all of " + names.input +
                  " is silent, so there is nothing to write; check the recording's sound");
  }
  throw_if_interrupted();

  // The scratch names depend on the number of segments, so this check has to wait for the plan; it
  // still comes before the first part is cut.
  ScratchFiles::require_free(scratch_names(segments.size(), names.output));

  ScratchFiles scratch;
  const auto maps = stream_maps(facts.audio_tracks);
  const auto parts =
      cut_parts(recording, segments, maps, {facts.picture_codecs.size(), facts.audio_tracks.size()},
                facts.sound_packet, unclean_keys_of(pictures), scratch);
  throw_if_interrupted();
  const JoinedFile joined =
      join_parts(part_files(parts), join_durations(part_times(parts)), recording, names.output,
                 maps, parts.front().tracks, scratch);
  const Mp4Reading joined_index = read_mp4_index(joined.name);
  // The joined file must pass this check before replace_output, since after that step the earlier
  // output is no longer under its name.
  require_complete_join(joined, joined_index, parts, names.input, names.output);
  require_recording_unchanged(recording, names.output);
  throw_if_interrupted();
  replace_output(joined, names.output, scratch);
  // An interrupt during the last steps still ends the run by its signal.
  throw_if_interrupted(names.output + " was written");
  // The widest spacing among the picture tracks counts: tracks with 2.0 s and 5.0 s give 5.0 s.
  double key_spacing = 0.0;
  for (const auto& picture : pictures) {
    key_spacing = std::max(key_spacing, key_interval(picture, facts.duration));
  }
  // What the parts hold, after any cut made again or not worth a join.
  std::vector<Segment> held;
  held.reserve(parts.size());
  for (const auto& part : parts) held.push_back(part.segment);
  // The time that went is the recording's duration less the joined file's length: 600 s cut to 519
  // s gives 81 s.
  return {names.output,
          pauses_note(pauses_kept(silences, held, facts.duration,
                                  kept_pause_allowance(resume_lead, end_slack)),
                      facts.duration - joined_index.index.length, key_spacing, names.input)};
}

}  // namespace desilence
