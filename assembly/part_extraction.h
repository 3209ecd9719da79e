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

struct CutParts {
  std::vector<std::string> temp_files;  // the part file names, in segment order
  std::vector<double> lengths;          // each part's length, as its index declares it
};

// Copies each segment of `input` into a part file of its own, without
// re-encoding, one ffmpeg run after the other, and checks that each part is
// whole. Each part is claimed in `scratch` just before its cut; fails when a
// part name is taken, at the first cut that ffmpeg fails and at the first
// part that is not whole.
CutParts cut_parts(const std::string& input, const std::vector<Segment>& segments,
                   const std::vector<std::string>& maps, ScratchFiles& scratch);

}  // namespace desilence
