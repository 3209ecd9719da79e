#pragma once

#include <string>
#include <vector>

#include "assembly/mp4_index.h"
#include "assembly/scratch_files.h"
#include "assembly/scratch_names.h"
#include "ffmpeg/recording.h"

namespace desilence {

// The concat list naming each part in order: "file 'part_0.mp4'" lines,
// each but the last followed by "duration 3.029333", where the join places
// the next part (`durations`, join_durations; none for a value not above 0).
std::string list_file_text(const std::vector<std::string>& part_names,
                           const std::vector<double>& durations = {});

struct JoinedFile {
  std::string name;         // a scratch file held in ScratchFiles
  std::string ffmpeg_said;  // the join's last error line, if any, to explain a bad result
  // What ffmpeg said of data in the parts it could not read (a stretch of
  // the recording that holds zeros, copied as it is); "" when nothing.
  std::string unreadable{};
};

// The sound tracks the join encodes again, of parts whose tracks are
// `tracks`: the number of each FLAC sound track among the sound tracks,
// counting from 0 (join_command).
std::vector<std::size_t> sound_tracks_encoded_again(const std::vector<Mp4Track>& tracks);

// Whether the join encodes `track` again (a FLAC sound track).
bool encoded_again(const Mp4Track& track);

// Writes the list file and has ffmpeg join the parts, without re-encoding
// (but for the FLAC sound tracks, sound_tracks_encoded_again(tracks)) and with the
// streams `maps` selects, into the scratch file
// joined_name(output), with the container tags of `recording` (the recording)
// and no chapters. `output` itself is not touched.
JoinedFile join_parts(const std::vector<std::string>& part_names,
                      const std::vector<double>& durations, const Recording& recording,
                      const std::string& output, const std::vector<std::string>& maps,
                      const std::vector<Mp4Track>& tracks, ScratchFiles& scratch);

// Puts the checked joined file in place of `output` by rename(2), so an
// earlier output (or a link of that name) is replaced whole and never
// written through, then removes the part files and the list file (a
// failure to remove one says that `output` was written).
void replace_output(const JoinedFile& joined, const std::string& output, ScratchFiles& scratch);

}  // namespace desilence
