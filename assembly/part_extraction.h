#pragma once

#include <string>
#include <vector>

#include "assembly/scratch_files.h"
#include "common/segment.h"

namespace desilence {

// "part_0.mp4", "part_1.mp4", ...
std::string part_name(std::size_t position);

// The "-map" arguments that take every picture track of the input (not
// attached cover pictures) and every sound track, kinds in the input's
// order: sound first when the first stream is a sound track (its index in
// `audio_tracks` is 0). Other streams (subtitles, data) are left out. Both
// maps are optional, so a file without picture or without sound is cut too.
std::vector<std::string> stream_maps(const std::vector<int>& audio_tracks);

// Copies each segment of `input` into a part file of its own, without
// re-encoding, one ffmpeg run after the other; returns the part file names in
// segment order. Each part is claimed in `scratch` just before its cut; fails
// when a part name is taken and at the first cut that ffmpeg fails.
std::vector<std::string> cut_parts(const std::string& input, const std::vector<Segment>& segments,
                                   const std::vector<std::string>& maps, ScratchFiles& scratch);

}  // namespace desilence
