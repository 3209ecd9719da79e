#include "assembly/mp4_index.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/unique_fd.h"

namespace desilence {
namespace {

using Bytes = std::string;

Bytes be(std::uint64_t value, int count) {
  Bytes bytes;
  for (int i = count - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

Bytes box(const std::string& type, const Bytes& body) {
  return be(8 + body.size(), 4) + type + body;
}

// A box whose size is in the 64-bit field after its type (size 1).
Bytes wide_box(const std::string& type, const Bytes& body) {
  return be(1, 4) + type + be(16 + body.size(), 8) + body;
}

// A movie or media header: version 0 (32-bit times) or 1 (64-bit).
Bytes header(const std::string& type, int version, std::uint32_t timescale,
             std::uint64_t duration) {
  if (version == 1) {
    return box(type, be(0x01000000, 4) + be(0, 8) + be(0, 8) + be(timescale, 4) + be(duration, 8) +
                         Bytes(80, '\0'));
  }
  return box(type,
             be(0, 4) + be(0, 4) + be(0, 4) + be(timescale, 4) + be(duration, 4) + Bytes(80, '\0'));
}

// A track of `kind` ("vide", "soun") holding `samples` samples of
// `codec`, each `delta` units long, `timescale` units a second.
Bytes track(const std::string& kind, const std::string& codec, std::uint32_t samples,
            std::uint32_t delta, std::uint32_t timescale) {
  const Bytes stsd = box("stsd", be(0, 4) + be(1, 4) + be(16, 4) + codec + Bytes(8, '\0'));
  const Bytes stsz = box("stsz", be(0, 4) + be(100, 4) + be(samples, 4));
  const Bytes stts = box("stts", be(0, 4) + be(1, 4) + be(samples, 4) + be(delta, 4));
  const Bytes stbl = box("stbl", stsd + stts + stsz);
  const Bytes hdlr = box("hdlr", be(0, 4) + be(0, 4) + kind + Bytes(12, '\0') + "x" + '\0');
  const Bytes mdia = box("mdia", header("mdhd", 0, timescale, std::uint64_t{samples} * delta) +
                                     hdlr + box("minf", stbl));
  return box("trak", mdia);
}

// The timing tables of a track: runs of sample lengths ("stts": count,
// length), runs of display offsets ("ctts": count, offset) and the edit
// list ("elst" of `edit_version`, none when negative: length in the movie's
// units, first media time shown, -1 for an empty edit).
struct Timing {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lengths;
  std::vector<std::pair<std::uint32_t, std::int32_t>> offsets{};
  int edit_version = -1;
  std::vector<std::pair<std::uint64_t, std::int64_t>> edits{};
};

Bytes timed_track(const std::string& kind, std::uint32_t timescale, const Timing& timing) {
  std::uint32_t samples = 0;
  std::uint64_t media = 0;
  Bytes stts = be(0, 4) + be(timing.lengths.size(), 4);
  for (const auto& [count, length] : timing.lengths) {
    stts += be(count, 4) + be(length, 4);
    samples += count;
    media += std::uint64_t{count} * length;
  }
  Bytes stbl = box("stsd", be(0, 4) + be(1, 4) + be(16, 4) + "xxxx" + Bytes(8, '\0')) +
               box("stts", stts) + box("stsz", be(0, 4) + be(100, 4) + be(samples, 4));
  if (!timing.offsets.empty()) {
    Bytes ctts = be(0, 4) + be(timing.offsets.size(), 4);
    for (const auto& [count, offset] : timing.offsets) {
      ctts += be(count, 4) + be(static_cast<std::uint32_t>(offset), 4);
    }
    stbl += box("ctts", ctts);
  }
  Bytes edts;
  if (timing.edit_version >= 0) {
    const bool wide = timing.edit_version == 1;
    Bytes elst = be(wide ? 0x01000000 : 0, 4) + be(timing.edits.size(), 4);
    for (const auto& [length, media_time] : timing.edits) {
      elst += be(length, wide ? 8 : 4) + be(static_cast<std::uint64_t>(media_time), wide ? 8 : 4) +
              be(0x00010000, 4);
    }
    edts = box("edts", box("elst", elst));
  }
  const Bytes hdlr = box("hdlr", be(0, 4) + be(0, 4) + kind + Bytes(12, '\0') + "x" + '\0');
  return box("trak", edts + box("mdia", header("mdhd", 0, timescale, media) + hdlr +
                                            box("minf", box("stbl", stbl))));
}

const Bytes FTYP = box("ftyp", "isom" + be(512, 4) + "isomiso2");
const Bytes TRACKS = track("vide", "avc1", 50, 512, 12800) + track("soun", "mp4a", 94, 1024, 48000);
const Bytes MOOV = box("moov", header("mvhd", 0, 1000, 2000) + TRACKS);
const Bytes MDAT = box("mdat", Bytes(64, 'm'));

Mp4Reading read(const Bytes& bytes) {
  const UniqueFd file(::memfd_create("part", MFD_CLOEXEC));
  EXPECT_GE(file.get(), 0);
  EXPECT_EQ(::write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return read_mp4_index(file.get(), bytes.size());
}

TEST(ReadMp4Index, ReadsTheMovieAndEveryTrack) {
  const Mp4Reading reading = read(FTYP + MDAT + MOOV);
  ASSERT_EQ(reading.why, "");
  EXPECT_TRUE(reading.index.has_media);
  EXPECT_DOUBLE_EQ(reading.index.length, 94 * 1024 / 48000.0);  // its longer track
  ASSERT_EQ(reading.index.tracks.size(), 2u);
  const Mp4Track& picture = reading.index.tracks[0];
  EXPECT_EQ(picture.kind, TrackKind::picture);
  EXPECT_EQ(picture.codec, "avc1");
  EXPECT_EQ(picture.samples, 50u);
  EXPECT_DOUBLE_EQ(picture.seconds, 2.0);
  EXPECT_DOUBLE_EQ(picture.end, 2.0);  // the last picture shown a whole frame
  const Mp4Track& sound = reading.index.tracks[1];
  EXPECT_EQ(sound.kind, TrackKind::sound);
  EXPECT_EQ(sound.codec, "mp4a");
  EXPECT_EQ(sound.samples, 94u);
  EXPECT_DOUBLE_EQ(sound.end, 94 * 1024 / 48000.0);
}

// Parts over 4 GiB have 64-bit box sizes, long movies version 1 headers,
// and a last box may run to the end of the file (size 0).
TEST(ReadMp4Index, TakesEveryFormOfSizeAndHeader) {
  // The longer of TRACKS.
  constexpr double SOUND_LENGTH = 94 * 1024 / 48000.0;
  const struct {
    const char* form;
    Bytes file;
    double length;
    bool has_media;
  } cases[] = {
      {"64-bit media box size", FTYP + wide_box("mdat", Bytes(40, 'm')) + MOOV, SOUND_LENGTH, true},
      {"64-bit index box size",
       FTYP + MDAT + wide_box("moov", header("mvhd", 0, 1000, 2000) + TRACKS), SOUND_LENGTH, true},
      {"media to the end (size 0)", FTYP + MOOV + be(0, 4) + "mdat" + Bytes(40, 'm'), SOUND_LENGTH,
       true},
      {"empty media", FTYP + MOOV + box("mdat", ""), SOUND_LENGTH, false},
      {"version 1 movie header",
       FTYP + MDAT +
           box("moov", header("mvhd", 1, 1000, 7'200'000) +
                           track("vide", "avc1", 180'000, 512, 12800) +
                           track("soun", "mp4a", 337'500, 1024, 48000)),
       7200.0, true},
  };
  for (const auto& c : cases) {
    const Mp4Reading reading = read(c.file);
    EXPECT_EQ(reading.why, "") << c.form;
    EXPECT_DOUBLE_EQ(reading.index.length, c.length) << c.form;
    EXPECT_EQ(reading.index.has_media, c.has_media) << c.form;
    EXPECT_EQ(reading.index.tracks.size(), 2u) << c.form;
  }
}

// Where each track is shown decides where the join places every part:
// edit lists as muxers write them (an encoder's priming hidden, a track
// that starts late, version 0 and 1), pictures shown out of decoding order,
// and sample lengths that change within a track.
TEST(ReadMp4Index, PlacesEachTrackWhereItIsShown) {
  const struct {
    const char* form;
    const char* kind;
    std::uint32_t timescale;
    Timing timing;
    double start;
    double end;
  } cases[] = {
      {"sound in one run", "soun", 48000, {{{94, 1024}}}, 0.0, 94 * 1024 / 48000.0},
      // A recorder's clock left a gap after the last packet: it still
      // decodes to 1024 samples, and the sound ends there.
      {"sound whose last packet is listed longer",
       "soun",
       48000,
       {{{93, 1024}, {1, 1301}}},
       0.0,
       94 * 1024 / 48000.0},
      {"sound whose last packet is short",
       "soun",
       48000,
       {{{93, 1024}, {1, 500}}},
       0.0,
       (93 * 1024 + 500) / 48000.0},
      {"sound with a gap inside",
       "soun",
       48000,
       {{{10, 1024}, {1, 1301}, {83, 1024}}},
       0.0,
       (94 * 1024 + 277) / 48000.0},
      {"priming hidden by a version 0 edit",
       "soun",
       48000,
       {{{94, 1024}}, {}, 0, {{1000 * 93 * 1024 / 48000, 1024}}},
       0.0,
       93 * 1024 / 48000.0},
      {"priming hidden by a version 1 edit",
       "soun",
       48000,
       {{{94, 1024}}, {}, 1, {{1000 * 93 * 1024 / 48000, 1024}}},
       0.0,
       93 * 1024 / 48000.0},
      {"a track that starts late (an empty edit)",
       "soun",
       48000,
       {{{94, 1024}}, {}, 0, {{500, -1}, {2005, 0}}},
       0.5,
       0.5 + 94 * 1024 / 48000.0},
      {"pictures in one run", "vide", 12800, {{{50, 512}}}, 0.0, 2.0},
      // The last picture shown lasts as most pictures do, not as the one
      // run of a longer picture says.
      {"a longer picture in a run of its own",
       "vide",
       12800,
       {{{40, 512}, {1, 1000}}},
       0.0,
       (40 * 512 + 512) / 12800.0},
      // I P B B, decoded at 0 512 1024 1536, shown at 512 2048 1024 1536,
      // the edit starting at the first shown.
      {"B-frames (ctts) behind an edit",
       "vide",
       12800,
       {{{4, 512}}, {{1, 512}, {1, 1536}, {2, 0}}, 0, {{160, 512}}},
       0.0,
       2048 / 12800.0},
      {"B-frames without an edit",
       "vide",
       12800,
       {{{4, 512}}, {{1, 512}, {1, 1536}, {2, 0}}},
       512 / 12800.0,
       2560 / 12800.0},
  };
  for (const auto& c : cases) {
    const Bytes moov =
        box("moov", header("mvhd", 0, 1000, 2000) + timed_track(c.kind, c.timescale, c.timing));
    const Mp4Reading reading = read(FTYP + MDAT + moov);
    ASSERT_EQ(reading.why, "") << c.form;
    ASSERT_EQ(reading.index.tracks.size(), 1u) << c.form;
    EXPECT_NEAR(reading.index.tracks[0].start, c.start, 1e-9) << c.form;
    EXPECT_NEAR(reading.index.tracks[0].end, c.end, 1e-9) << c.form;
  }
}

// FFmpeg 4 declares a movie 5.2 s long whose picture track starts 0.08 s
// late, and counts the sound's priming into its header; later versions
// declare 5.28 s. The length is the tracks' as their edits lay them out, the
// same whichever version wrote the file.
TEST(ReadMp4Index, TakesTheMoviesLengthFromItsTracksEdits) {
  const Timing late_pictures = {{{130, 512}}, {}, 0, {{80, -1}, {5200, 0}}};
  const Timing primed_sound = {{{224, 1024}}, {}, 0, {{4757, 1024}}};
  const struct {
    const char* form;
    Bytes moov;
    double length;
  } cases[] = {
      {"a late track behind a header without its empty edit",
       box("moov", header("mvhd", 0, 1000, 5200) + timed_track("vide", 12800, late_pictures) +
                       timed_track("soun", 48000, primed_sound)),
       5.28},
      {"a header counting the sound's priming",
       box("moov", header("mvhd", 0, 1000, 4779) + timed_track("soun", 48000, primed_sound)),
       4.757},
      {"tracks without edit lists", box("moov", header("mvhd", 0, 1000, 9000) + TRACKS),
       94 * 1024 / 48000.0},
      {"no tracks", box("moov", header("mvhd", 0, 1000, 9000)), 9.0},
  };
  for (const auto& c : cases) {
    const Mp4Reading reading = read(FTYP + MDAT + c.moov);
    ASSERT_EQ(reading.why, "") << c.form;
    EXPECT_NEAR(reading.index.length, c.length, 1e-9) << c.form;
  }
}

TEST(ReadMp4Index, SaysWhatIsWrongWithABrokenFile) {
  const Bytes whole = FTYP + MDAT + MOOV;
  const struct {
    const char* fault;
    Bytes file;
    const char* why;
  } cases[] = {
      {"cut off inside a box header", whole + be(400, 4), "cut off inside a box"},
      {"a box running past the file", whole.substr(0, whole.size() - 10), "cut off inside a box"},
      {"a 64-bit size smaller than its header", FTYP + be(1, 4) + "mdat" + be(8, 8),
       "cut off inside a box"},
      {"a size smaller than a header", FTYP + be(4, 4) + "mdat", "cut off inside a box"},
      {"no index", FTYP + MDAT, "without its index"},
      {"an index without its movie header", FTYP + MDAT + box("moov", TRACKS),
       "with an unreadable index"},
      {"a track without its media header",
       FTYP + MDAT + box("moov", header("mvhd", 0, 1000, 2000) + box("trak", box("mdia", ""))),
       "with an unreadable index"},
      {"a movie header cut short", FTYP + MDAT + box("moov", box("mvhd", be(0, 8))),
       "with an unreadable index"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.file).why, c.why) << c.fault;
}

}  // namespace
}  // namespace desilence
