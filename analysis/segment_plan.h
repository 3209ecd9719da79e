#pragma once

#include <vector>

#include "analysis/keyframe_probe.h"
#include "analysis/recording_probe.h"
#include "analysis/silence_scan.h"
#include "common/segment.h"
#include "common/span.h"
#include "ffmpeg/codecs.h"

namespace desilence {

// How far past a pause's start a piece may end, to end where a keyframe is
// shown (see plan_segments).
inline constexpr double PICTURE_END_REACH = 0.1;
inline constexpr double PICTURE_END_MARGIN = 0.0005;

// How far before a keyframe's decode time its stretch is cut from, so that
// the keyframe itself is kept although reported times are rounded.
inline constexpr double KEYFRAME_CUT_LEAD = 0.001;

// How far around a silence its key packets are looked at: past
// PICTURE_END_REACH after its start, the longest end slack after its end.
inline constexpr double KEYFRAME_WINDOW_MARGIN = 0.3;
static_assert(KEYFRAME_WINDOW_MARGIN >
              PICTURE_END_REACH + PICTURE_END_MARGIN + LONGEST_SOUND_PACKET);

// The stretches to keep, in order: everything outside the silences (in
// order, each ending after it starts).
//
// A stream copy keeps only the sound packets that start at or after the
// cut, and the packet that holds the first sound after a pause starts up to
// a packet before the pause's end; so each stretch resumes `resume_lead`
// (resume_lead_for) before the end of the silence before it.
//
// Without video every instant is a cut point: a kept stretch runs from one
// silence's end, less the lead, to the next silence's start. With video a
// stream copy begins each picture track at its first key packet decoded at
// or after the cut, so each silence is cut at the clean keyframe (of any
// picture track) displayed last inside it (by its end;
// KEYFRAME_CUT_LEAD after it, for the rounding of printed times), from that
// keyframe's decode time less KEYFRAME_CUT_LEAD or the lead before the
// silence's end, whichever comes first. The cut must start at or after the
// silence's start (no sound or picture of the stretch before is copied
// twice), and from it every picture track must begin at a clean keyframe
// shown by the silence's end (a second camera's keyframes lie elsewhere;
// an unclean key packet decoded first would begin a broken picture). The
// sound resumes from the cut; the picture before holds until the keyframe
// is shown. A silence without such a keyframe stays in the output; one
// that reaches the end of the input is dropped whole. The first stretch is
// cut from 0 or the first keyframe of any picture track, whichever comes
// first, so sound before the picture stays.
// A stretch ends just before (PICTURE_END_MARGIN) the first keyframe shown
// after its pause starts, when that comes within PICTURE_END_REACH (and
// before the next stretch resumes): its last picture then ends with its
// sound.
//
// `end_slack` is how far past a silence's printed end its sound may really
// return (end_slack_for): a keyframe shown up to that much after the end is
// still one the silence is cut at.
std::vector<Segment> plan_segments(const Silences& silences, double duration,
                                   const std::vector<VideoKeyframes>& pictures,
                                   double resume_lead = 0.0, double end_slack = KEYFRAME_CUT_LEAD);

// The keyframe windows (sorted, apart, in seconds from the recording's start) in
// which plan_segments and the cuts after it look at key packets for
// `silences`: each silence, KEYFRAME_WINDOW_MARGIN wider on both sides, and
// everything before the recording's start. The other key packets change
// nothing, so they need not be kept (probe_keyframes).
std::vector<Span> keyframe_windows(const Silences& silences);

// The same for a recording with one picture track, or none.
std::vector<Segment> plan_segments(const Silences& silences, double duration,
                                   const VideoKeyframes& video = {}, double resume_lead = 0.0,
                                   double end_slack = KEYFRAME_CUT_LEAD);

// How far past a silence's printed end the sound may really return, for a
// recording whose sound packets last `sound_packet` seconds: the decoder
// spreads each packet's sound over its length (a sound's onset shows up to
// a packet early, as pre-echo), so the printed end is as exact as a packet.
// At least KEYFRAME_CUT_LEAD (the rounding of printed times), at most
// LONGEST_SOUND_PACKET.
double end_slack_for(double sound_packet);

// The lead for a recording whose sound decoding reaches `sound_reach`
// seconds back (RecordingFacts::sound_reach; 0 when unknown): that, and at
// least LONGEST_SOUND_PACKET; at most half of the shortest silence, so that
// every silence keeps something to cut.
double resume_lead_for(double sound_reach);

// How much of the pauses a plan keeps: the pauses' length within the
// recording, and how many of them stay, whole or in part. A pause stays in
// part when the plan keeps more of it than `allowance` (what a cut keeps
// where keyframes come once a second: the lead, the slack and a second).
struct PausesKept {
  double pauses = 0.0;    // seconds
  std::size_t count = 0;  // pauses within the recording
  std::size_t stayed = 0;
};
PausesKept pauses_kept(const Silences& silences, const std::vector<Segment>& segments,
                       double duration, double allowance);

// The allowance of pauses_kept for a plan made with `resume_lead` and
// `end_slack`.
double kept_pause_allowance(double resume_lead, double end_slack);

// Joins each stretch that would hold nothing of one of `tracks` to the next
// one (the last such to the one before), keeping the silence between them:
// the join takes its track layout from the parts, so every part must carry
// every track.
std::vector<Segment> keep_every_track(const std::vector<Segment>& segments,
                                      const std::vector<Span>& tracks);

}  // namespace desilence
