#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace desilence {

// What a track holds, as its handler ("hdlr") names it: pictures ("vide"),
// sound ("soun"), or anything else (timecode, text, ...).
enum class TrackKind : std::uint8_t { picture, sound, other };

// One track of an MP4 file: its kind, the length of its media (the "mdhd"
// duration: what its samples hold, before any edit list shifts them), and
// how many samples (pictures, sound packets) it holds ("stsz"; 0 when not
// known).
struct Mp4Track {
  TrackKind kind;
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
  bool operator==(const Mp4Track&) const = default;
};

struct Mp4Index {
  // In seconds: as its tracks' edit lists lay them out (a track without
  // one, its media's length), the longest; the movie header's without tracks.
  double length;
  bool has_media;                // whether its media data ("mdat") holds anything
  std::vector<Mp4Track> tracks;  // in file order
};

// Reads the top-level boxes of `file`, an MP4 file ffmpeg wrote, and its
// index: whole when its boxes fill the file exactly and its index ("moov",
// with the movie header "mvhd", and each "trak" with its media header and
// handler) is there and readable. Returns the index, or in `why` what is
// wrong ("cut off inside a box", "without its index", "with an unreadable
// index"). Throws Failure only when the file cannot be read at all.
struct Mp4Reading {
  Mp4Index index;
  std::string why;  // empty when whole
};
Mp4Reading read_mp4_index(const std::string& file);

// The same for the first `size` bytes of the open file `fd`.
Mp4Reading read_mp4_index(int fd, std::uint64_t size);

// How many picture and sound tracks there are.
struct TrackCounts {
  std::size_t pictures = 0;
  std::size_t sounds = 0;
  bool operator==(const TrackCounts&) const = default;
};
TrackCounts count_tracks(const std::vector<Mp4Track>& tracks);

// Whether `a` and `b` list tracks of the same kinds in the same order.
bool same_kinds(const std::vector<Mp4Track>& a, const std::vector<Mp4Track>& b);

// "1 picture track and 2 sound tracks".
std::string track_count_text(TrackCounts counts);

// The picture and sound tracks of `tracks`, in order; the kinds a run maps
// and checks.
std::vector<Mp4Track> media_tracks(const std::vector<Mp4Track>& tracks);

}  // namespace desilence
