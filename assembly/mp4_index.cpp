#include "assembly/mp4_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/unique_fd.h"

namespace desilence {
namespace {

// Reads exactly `size` bytes at `offset`; false at the end of the file.
bool read_at(int fd, std::uint64_t offset, unsigned char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::uint64_t big_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

struct Box {
  std::string type;    // four characters: "moov", "mdat", ...
  std::uint64_t body;  // where its contents start
  std::uint64_t end;   // where the next box starts
};

// The box at `at`, which must end by `limit`; nothing when it does not.
std::optional<Box> box_at(int fd, std::uint64_t at, std::uint64_t limit) {
  std::array<unsigned char, 16> header{};
  if (limit - at < 8 || !read_at(fd, at, header.data(), 8)) return std::nullopt;
  std::uint64_t size = big_endian(header.data(), 4);
  std::uint64_t header_size = 8;
  if (size == 1) {
    if (limit - at < 16 || !read_at(fd, at + 8, header.data() + 8, 8)) return std::nullopt;
    size = big_endian(header.data() + 8, 8);
    header_size = 16;
  } else if (size == 0) {
    size = limit - at;  // runs to the end
  }
  if (size < header_size || size > limit - at) return std::nullopt;
  return Box{std::string(header.begin() + 4, header.begin() + 8), at + header_size, at + size};
}

// The children of `parent`, in order; nothing when one does not fit.
std::optional<std::vector<Box>> children(int fd, const Box& parent) {
  std::vector<Box> found;
  for (std::uint64_t at = parent.body; at < parent.end;) {
    const auto child = box_at(fd, at, parent.end);
    if (!child) return std::nullopt;
    found.push_back(*child);
    at = child->end;
  }
  return found;
}

struct Header {
  std::uint64_t timescale;
  double seconds;
};

// A movie or media header ("mvhd", "mdhd"), which share their start:
// version 0: flags, 32-bit times, timescale, 32-bit duration; version 1:
// flags, 64-bit times, timescale, 64-bit duration. Its timescale and
// duration in seconds.
std::optional<Header> header_of(int fd, const Box& header_box) {
  std::array<unsigned char, 32> header{};
  const std::uint64_t size = header_box.end - header_box.body;
  if (size < 20 || !read_at(fd, header_box.body, header.data(), 4)) return std::nullopt;
  const bool wide = header[0] == 1;
  const std::uint64_t needed = wide ? 32 : 20;
  if (size < needed || !read_at(fd, header_box.body, header.data(), needed)) return std::nullopt;
  const std::uint64_t timescale = big_endian(header.data() + (wide ? 20 : 12), 4);
  const std::uint64_t duration = big_endian(header.data() + (wide ? 24 : 16), wide ? 8 : 4);
  if (timescale == 0) return std::nullopt;
  return Header{timescale, static_cast<double>(duration) / static_cast<double>(timescale)};
}

// A handler box ("hdlr"): flags, a predefined field, then the handler type.
std::optional<TrackKind> handler_kind(int fd, const Box& handler) {
  std::array<unsigned char, 12> body{};
  if (handler.end - handler.body < 12 || !read_at(fd, handler.body, body.data(), 12)) {
    return std::nullopt;
  }
  const std::string_view type(reinterpret_cast<const char*>(body.data()) + 8, 4);
  if (type == "vide") return TrackKind::picture;
  if (type == "soun") return TrackKind::sound;
  return TrackKind::other;
}

const Box* first_of(const std::vector<Box>& boxes, std::string_view type) {
  for (const auto& box : boxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

// How many samples the sample size box ("stsz": flags, a common size, then
// the count) among a sample table's boxes lists; 0 when unknown.
std::uint64_t sample_count(int fd, const std::vector<Box>& in_stbl) {
  const Box* box = first_of(in_stbl, "stsz");
  if (box == nullptr) return 0;
  std::array<unsigned char, 12> body{};
  if (box->end - box->body < 12 || !read_at(fd, box->body, body.data(), 12)) return 0;
  return big_endian(body.data() + 8, 4);
}

// The body of `box`, read whole; nothing when it is too large or cannot be
// read.
std::optional<std::vector<unsigned char>> body_of(int fd, const Box& box) {
  constexpr std::uint64_t LARGEST = std::uint64_t{64} << 20;  // 64 MiB
  const std::uint64_t size = box.end - box.body;
  if (size > LARGEST) return std::nullopt;
  std::vector<unsigned char> body(size);
  if (size > 0 && !read_at(fd, box.body, body.data(), size)) return std::nullopt;
  return body;
}

std::int64_t signed_32(const unsigned char* bytes) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(big_endian(bytes, 4)));
}

// Entries of a table box (flags, a count, then `entry_size` bytes each):
// nothing when the count runs past the box.
std::optional<std::vector<const unsigned char*>> table_entries(
    const std::vector<unsigned char>& body, std::size_t entry_size, std::size_t first = 8) {
  if (body.size() < 8) return std::nullopt;
  const std::uint64_t count = big_endian(body.data() + 4, 4);
  if (count > (body.size() - first) / entry_size) return std::nullopt;
  std::vector<const unsigned char*> entries;
  entries.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) entries.push_back(body.data() + first + i * entry_size);
  return entries;
}

struct Placement {
  double empty = 0.0;            // seconds before the track starts (empty edits)
  std::int64_t media_start = 0;  // the first shown media time (media timescale)
  double laid_out = 0.0;         // seconds all its edits span, empty ones included
};

// The edit list ("edts", "elst"): its leading empty edits, the first media
// time shown, and how long all its edits last.
std::optional<Placement> placement_of(int fd, const std::vector<Box>& in_trak,
                                      std::uint64_t movie_timescale) {
  Placement placement;
  const Box* edts = first_of(in_trak, "edts");
  if (edts == nullptr) return placement;
  const auto in_edts = children(fd, *edts);
  const Box* elst = in_edts ? first_of(*in_edts, "elst") : nullptr;
  if (elst == nullptr) return placement;
  const auto body = body_of(fd, *elst);
  if (!body || body->empty()) return std::nullopt;
  const bool wide = (*body)[0] == 1;
  const auto entries = table_entries(*body, wide ? 20 : 12);
  if (!entries || movie_timescale == 0) return std::nullopt;
  bool shown = false;
  for (const unsigned char* entry : *entries) {
    const double seconds =
        static_cast<double>(big_endian(entry, wide ? 8 : 4)) / static_cast<double>(movie_timescale);
    const std::int64_t media_time =
        wide ? static_cast<std::int64_t>(big_endian(entry + 8, 8)) : signed_32(entry + 4);
    placement.laid_out += seconds;
    if (shown) continue;
    if (media_time != -1) {
      placement.media_start = media_time;
      shown = true;
    } else {
      placement.empty += seconds;
    }
  }
  return placement;
}

// The most samples a track's tables may list: far more than any recording
// holds (ten hours of 48 kHz AAC is 17 million).
constexpr std::uint64_t MOST_SAMPLES = std::uint64_t{1} << 26;

// A run of samples of one length ("stts"): the length, and how many.
struct LengthRun {
  std::uint64_t length;
  std::uint64_t count;
};

// The middle one of all samples' lengths, each sample counted once.
std::uint64_t usual_length(std::vector<LengthRun> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const LengthRun& a, const LengthRun& b) { return a.length < b.length; });
  std::uint64_t total = 0;
  for (const auto& run : runs) total += run.count;
  std::uint64_t passed = 0;
  for (const auto& run : runs) {
    passed += run.count;
    if (passed > total / 2) return run.length;
  }
  return 0;
}

// Runs of samples from "ctts": how many, and how long after it is decoded
// each is shown.
using DisplayOffsets = std::vector<std::pair<std::uint64_t, std::int64_t>>;

// A track's display offsets: none when it has no "ctts", nothing when that
// is unreadable.
std::optional<DisplayOffsets> display_offsets(int fd, const std::vector<Box>& in_stbl) {
  DisplayOffsets offsets;
  const Box* ctts = first_of(in_stbl, "ctts");
  if (ctts == nullptr) return offsets;
  const auto body = body_of(fd, *ctts);
  const auto entries = body ? table_entries(*body, 8) : std::nullopt;
  if (!entries) return std::nullopt;
  std::uint64_t samples = 0;
  for (const unsigned char* entry : *entries) {
    const std::uint64_t count = big_endian(entry, 4);
    samples += count;
    if (count > MOST_SAMPLES || samples > MOST_SAMPLES) return std::nullopt;
    offsets.emplace_back(count, signed_32(entry + 4));
  }
  return offsets;
}

// Where a track's samples are shown, in its media time: the first and the
// last shown, the decode time past the last sample, and the runs of sample
// lengths.
struct ShownSamples {
  std::int64_t first_shown = 0;
  std::int64_t last_shown = 0;
  std::int64_t decoded = 0;
  std::vector<LengthRun> lengths;
};

// Walks the "stts" runs (`runs`) with their display offsets, a stretch at
// a time, where both the length and the offset stay the same: the first
// and last sample of each bound the span. Nothing for a table without
// samples, or one whose times would overflow.
std::optional<ShownSamples> walk_samples(const std::vector<const unsigned char*>& runs,
                                         const DisplayOffsets& offsets) {
  std::int64_t decoded = 0;
  std::size_t offset_run = 0;
  std::uint64_t offset_left = offsets.empty() ? 0 : offsets.front().first;
  std::optional<std::int64_t> first_shown;
  std::optional<std::int64_t> last_shown;
  std::vector<LengthRun> lengths;
  for (const unsigned char* run : runs) {
    std::uint64_t left = big_endian(run, 4);
    const std::uint64_t length = big_endian(run + 4, 4);
    if (left > MOST_SAMPLES) return std::nullopt;
    if (left > 0) lengths.push_back({length, left});
    while (left > 0) {
      while (offset_run < offsets.size() && offset_left == 0) {
        ++offset_run;
        offset_left = offset_run < offsets.size() ? offsets[offset_run].first : 0;
      }
      const bool has_offset = offset_run < offsets.size();
      const std::uint64_t stretch = has_offset ? std::min(left, offset_left) : left;
      const std::int64_t offset = has_offset ? offsets[offset_run].second : 0;
      // Media times beyond 2^62 are no file's: refused before they overflow.
      if (decoded > (std::int64_t{1} << 62) ||
          stretch * length > (std::uint64_t{1} << 62) - static_cast<std::uint64_t>(decoded)) {
        return std::nullopt;
      }
      const std::int64_t first = decoded + offset;
      const std::int64_t last = first + static_cast<std::int64_t>((stretch - 1) * length);
      first_shown = std::min(first_shown.value_or(first), first);
      last_shown = std::max(last_shown.value_or(last), last);
      decoded += static_cast<std::int64_t>(stretch * length);
      left -= stretch;
      if (has_offset) offset_left -= stretch;
    }
  }
  if (!first_shown || !last_shown) return std::nullopt;
  return ShownSamples{*first_shown, *last_shown, decoded, std::move(lengths)};
}

// Where the samples of a track's sample table ("stbl": "stts", "ctts") are
// shown, placed by `placement`: {start, end}, in seconds.
std::optional<std::pair<double, double>> shown_span(int fd, const std::vector<Box>& in_stbl,
                                                    bool picture, const Placement& placement,
                                                    std::uint64_t timescale) {
  const Box* stts = first_of(in_stbl, "stts");
  if (stts == nullptr || timescale == 0) return std::nullopt;
  const auto times = body_of(fd, *stts);
  const auto runs = times ? table_entries(*times, 8) : std::nullopt;
  const auto offsets = runs ? display_offsets(fd, in_stbl) : std::nullopt;
  if (!offsets) return std::nullopt;
  auto shown = walk_samples(*runs, *offsets);
  if (!shown) return std::nullopt;
  const auto seconds = [&](std::int64_t media_time) {
    return placement.empty +
           static_cast<double>(media_time - placement.media_start) / static_cast<double>(timescale);
  };
  // Samples before the edit list's first media time are decoded but never
  // shown (a trim's pictures before its first shown one, an encoder's
  // priming): the track is shown from the edit's start.
  const double start = std::max(seconds(shown->first_shown), placement.empty);
  const std::uint64_t last_length = shown->lengths.back().length;
  const auto usual = static_cast<std::int64_t>(usual_length(std::move(shown->lengths)));
  if (picture) return std::pair{start, seconds(shown->last_shown + usual)};
  // A sound packet decodes to its frame's samples whatever length the
  // table gives it; a last packet listed longer than the usual one holds a
  // gap of the recording's after it (a recorder's clock running ahead),
  // which would be a hole before whatever the join puts next.
  const std::int64_t last = static_cast<std::int64_t>(last_length);
  return std::pair{start, seconds(shown->decoded - last + std::min(last, usual))};
}

// The format of the first sample description in a sample table ("stsd":
// flags, a count, then each description's size and format).
std::string codec_of(int fd, const std::vector<Box>& in_stbl) {
  const Box* stsd = first_of(in_stbl, "stsd");
  std::array<unsigned char, 16> body{};
  if (stsd == nullptr || stsd->end - stsd->body < 16 || !read_at(fd, stsd->body, body.data(), 16) ||
      big_endian(body.data() + 4, 4) == 0) {
    return "";
  }
  return std::string(body.begin() + 12, body.end());
}

// A track ("trak"): its kind and media length from "mdia", and where it is
// shown (its edit list, "edts", and sample table, "mdia", "minf", "stbl").
struct ReadTrack {
  Mp4Track track;
  double laid_out;  // seconds its edits span on the movie's timeline (its media's without edits)
};
std::optional<ReadTrack> track_of(int fd, const Box& trak, std::uint64_t movie_timescale) {
  const auto in_trak = children(fd, trak);
  if (!in_trak) return std::nullopt;
  const Box* mdia = first_of(*in_trak, "mdia");
  if (mdia == nullptr) return std::nullopt;
  const auto in_mdia = children(fd, *mdia);
  if (!in_mdia) return std::nullopt;
  const Box* mdhd = first_of(*in_mdia, "mdhd");
  const Box* hdlr = first_of(*in_mdia, "hdlr");
  if (mdhd == nullptr || hdlr == nullptr) return std::nullopt;
  const auto header = header_of(fd, *mdhd);
  auto kind = handler_kind(fd, *hdlr);
  if (!header || !kind) return std::nullopt;
  const std::uint64_t timescale = header->timescale;
  Mp4Track track{.kind = *kind, .seconds = header->seconds};
  // The sample table ("minf", "stbl"), read once for the count, the codec
  // and the span.
  const Box* minf = first_of(*in_mdia, "minf");
  const auto in_minf = minf ? children(fd, *minf) : std::nullopt;
  const Box* stbl = in_minf ? first_of(*in_minf, "stbl") : nullptr;
  const auto in_stbl = stbl ? children(fd, *stbl) : std::nullopt;
  const auto placement = placement_of(fd, *in_trak, movie_timescale);
  const double laid_out =
      placement && placement->laid_out > 0.0 ? placement->laid_out : header->seconds;
  if (!in_stbl) return ReadTrack{track, laid_out};
  track.samples = sample_count(fd, *in_stbl);
  track.codec = codec_of(fd, *in_stbl);
  if (placement) {
    if (const auto span =
            shown_span(fd, *in_stbl, track.kind == TrackKind::picture, *placement, timescale)) {
      track.start = span->first;
      track.end = span->second;
    }
  }
  return ReadTrack{track, laid_out};
}

// The movie's length and tracks from `moov`, if they can be read.
std::optional<Mp4Index> movie_of(int fd, const Box& moov) {
  const auto in_moov = children(fd, moov);
  if (!in_moov) return std::nullopt;
  const Box* mvhd = first_of(*in_moov, "mvhd");
  if (mvhd == nullptr) return std::nullopt;
  const auto header = header_of(fd, *mvhd);
  if (!header) return std::nullopt;
  const std::uint64_t timescale = header->timescale;
  // FFmpeg 4 leaves a track's leading empty edit out of the movie header's
  // length and counts the sound's priming in, later versions the reverse:
  // the length is taken as the tracks' edits lay it out (what later
  // versions declare), so parts and the joined file measure alike on any.
  Mp4Index movie{0.0, false, {}};
  for (const auto& box : *in_moov) {
    if (box.type != "trak") continue;
    auto read = track_of(fd, box, timescale);
    if (!read) return std::nullopt;
    movie.length = std::max(movie.length, read->laid_out);
    movie.tracks.push_back(std::move(read->track));
  }
  if (movie.tracks.empty()) movie.length = header->seconds;
  return movie;
}

}  // namespace

Mp4Reading read_mp4_index(const std::string& file) {
  const UniqueFd opened(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (opened.get() < 0) throw system_failure("read " + file, errno);
  const off_t end = ::lseek(opened.get(), 0, SEEK_END);
  if (end < 0) throw system_failure("read " + file, errno);
  return read_mp4_index(opened.get(), static_cast<std::uint64_t>(end));
}

Mp4Reading read_mp4_index(int fd, std::uint64_t size) {
  Mp4Reading reading{{0.0, false, {}}, ""};
  std::optional<Mp4Index> movie;
  bool has_index = false;
  for (std::uint64_t at = 0; at < size;) {
    const auto box = box_at(fd, at, size);
    if (!box) {
      reading.why = "cut off inside a box";
      return reading;
    }
    if (box->type == "moov") {
      has_index = true;
      movie = movie_of(fd, *box);
    }
    if (box->type == "mdat" && box->end > box->body) reading.index.has_media = true;
    at = box->end;
  }
  if (!has_index) {
    reading.why = "without its index";
  } else if (!movie) {
    reading.why = "with an unreadable index";
  } else {
    reading.index.length = movie->length;
    reading.index.tracks = std::move(movie->tracks);
  }
  return reading;
}

bool same_kinds(const std::vector<Mp4Track>& a, const std::vector<Mp4Track>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Mp4Track& x, const Mp4Track& y) { return x.kind == y.kind; });
}

std::vector<Mp4Track> media_tracks(const std::vector<Mp4Track>& tracks) {
  std::vector<Mp4Track> media;
  for (const auto& track : tracks) {
    if (track.kind != TrackKind::other) media.push_back(track);
  }
  return media;
}

TrackCounts count_tracks(const std::vector<Mp4Track>& tracks) {
  const auto count = [&](TrackKind kind) {
    return static_cast<std::size_t>(std::count_if(
        tracks.begin(), tracks.end(), [&](const Mp4Track& track) { return track.kind == kind; }));
  };
  return {count(TrackKind::picture), count(TrackKind::sound)};
}

std::string track_count_text(TrackCounts counts) {
  return std::to_string(counts.pictures) +
         (counts.pictures == 1 ? " picture track and " : " picture tracks and ") +
         std::to_string(counts.sounds) + (counts.sounds == 1 ? " sound track" : " sound tracks");
}

}  // namespace desilence
