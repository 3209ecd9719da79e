#pragma once

#include <string>
#include <vector>

#include "assembly/cut_part.h"
#include "assembly/join_timeline.h"
#include "assembly/mp4_index.h"
#include "assembly/scratch_files.h"
#include "assembly/scratch_names.h"
#include "common/segment.h"
#include "ffmpeg/recording.h"

namespace desilence {

// The "-map" arguments that take every picture track of the input (not
// attached cover pictures) and every sound track, kinds in the input's
// order: sound first when the first stream is a sound track (its index in
// `audio_tracks` is 0). Other streams (subtitles, data) are left out. Both
// maps are optional, so a file without picture or without sound is cut too.
std::vector<std::string> stream_maps(const std::vector<int>& audio_tracks);

// Copies each segment of `input` into a part file of its own, without
// re-encoding, one ffmpeg run after the other, and checks that each part is
// whole and holds picture or sound, and that each but the last holds the
// stretch planned for it. Each part is claimed in `scratch` just before its
// cut; fails when a part name is taken, at the first cut that ffmpeg fails,
// at the first part that is not whole, and at a part that falls short of
// its plan (a damaged recording). A part of a segment shorter than
// LONGEST_SOUND_PACKET that holds nothing (a click between two pauses) is
// left out of the result. Every part must hold the tracks `expected` counts,
// in the same order as the first: the join takes its track layout from the
// parts, and a track missing from one would lose its sound or picture, or
// put one track's packets in another's place.
//
// With picture and sound, a part's picture can run past its sound (a
// picture decoded before the cut and shown after it); the join then places
// the next part by its sound (join_durations), and the picture before holds
// until the next one's first picture. So each part after the first is cut
// that overrun, a sound packet (`sound_packet`, seconds) and 2 ms before its
// planned start (never before the part before ends), with the pause's sound
// before its first keyframe; where its first picture still comes too soon
// after its first sound, it is cut once more, that much earlier; never so
// early that a key packet that is no clean cut point (`unclean_keys`, the
// times they are decoded, in order, of every picture track) is decoded
// between, where the copy would begin that track. A part
// whose join would shorten the result by less than WORTH_A_JOIN (it cannot
// start much after the part before ends) is cut again to hold the part
// before as well, and that pause stays.
inline constexpr double WORTH_A_JOIN = 0.05;

std::vector<CutPart> cut_parts(const Recording& recording, const std::vector<Segment>& segments,
                               const std::vector<std::string>& maps, TrackCounts expected,
                               double sound_packet, const std::vector<double>& unclean_keys,
                               ScratchFiles& scratch);

}  // namespace desilence
