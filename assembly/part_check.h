#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/failure.h"

namespace desilence {

// One track of an MP4 file: its kind, as its handler names it ("vide",
// "soun", ...), the length of its media (the "mdhd" duration: what its
// samples hold, before any edit list shifts them), and how many samples
// (pictures, sound packets) it holds ("stsz"; 0 when not known).
struct TrackLength {
  std::string kind;
  double seconds;
  std::uint64_t samples = 0;
  // Where the track is shown on the file's timeline, in seconds, as its
  // edit list places its samples: from its earliest sample shown to the end
  // of its last. For pictures that is the last shown, a whole frame long
  // (the middle of all its samples' lengths); for sound, the last packet,
  // no longer than that middle length (what it decodes to). Both 0 when
  // its sample tables are missing.
  double start = 0.0;
  double end = 0.0;
  // The format of its first sample description ("avc1", "mp4a", "fLaC",
  // ...; "stsd"); empty when not known.
  std::string codec{};
  bool operator==(const TrackLength&) const = default;
};

struct PartContents {
  double length;                    // in seconds, as the movie header declares it
  bool has_media;                   // whether its media data ("mdat") holds anything
  std::vector<TrackLength> tracks;  // in file order
};

// Reads the top-level boxes of `file`, an MP4 file ffmpeg wrote, and its
// index: whole when its boxes fill the file exactly and its index ("moov",
// with the movie header "mvhd", and each "trak" with its media header and
// handler) is there and readable. Returns the contents, or in `why` what is
// wrong ("cut off inside a box", "without its index", "with an unreadable
// index"). Throws Failure only when the file cannot be read at all.
struct Mp4Reading {
  PartContents contents;
  std::string why;  // empty when whole
};
Mp4Reading read_mp4_index(const std::string& file);

// The same for the first `size` bytes of the open file `fd`.
Mp4Reading read_mp4_index(int fd, std::uint64_t size);

// The failure for `part`, which ffmpeg left `why` ("without its index") when
// it cut `what`.
Failure part_failure(const std::string& part, const std::string& why, const std::string& what);

// How many picture ("vide") and sound ("soun") tracks there are.
struct TrackCounts {
  std::size_t pictures = 0;
  std::size_t sounds = 0;
  bool operator==(const TrackCounts&) const = default;
};
TrackCounts count_tracks(const std::vector<TrackLength>& tracks);

// Whether `a` and `b` list tracks of the same kinds in the same order.
bool same_kinds(const std::vector<TrackLength>& a, const std::vector<TrackLength>& b);

// "1 picture track and 2 sound tracks".
std::string track_count_text(TrackCounts counts);

// The picture ("vide") and sound ("soun") tracks of `tracks`, in order; the
// kinds a run maps and checks.
std::vector<TrackLength> media_tracks(const std::vector<TrackLength>& tracks);

}  // namespace desilence
