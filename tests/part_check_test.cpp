/*
 * Builds small MP4 files byte by byte in memory and checks what read_mp4_index reports about them.
 * The builders nest: be() encodes integers, box() and wide_box() wrap bodies, and header() and
 * track() assemble what a movie box holds. Shared constants combine these into a valid file, which
 * the tests reorder, swap pieces of or damage. Every case goes through read(), whose result
 * carries either an empty `why` with the contents, or the reason for refusal.
 */
#include "assembly/part_check.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/unique_fd.h"

namespace desilence {
namespace {

using Bytes = std::string;

// Big-endian, as MP4 stores its numbers: be(512, 4) gives 00 00 02 00. Bytes of `value` above
// `count` are dropped silently.
Bytes be(std::uint64_t value, int count) {
  Bytes bytes;
  for (int i = count - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// The size counts its own 4 bytes and the 4 of the type, so an empty body gives 8; `type` must be
// exactly four characters.
Bytes box(const std::string& type, const Bytes& body) {
  return be(8 + body.size(), 4) + type + body;
}

// A box whose size is in the 64-bit field after its type (size 1).
Bytes wide_box(const std::string& type, const Bytes& body) {
  // The header here is 16 bytes: the marker 1, the type and the 8-byte size.
  return be(1, 4) + type + be(16 + body.size(), 8) + body;
}

// A movie or media header: version 0 (32-bit times) or 1 (64-bit).
Bytes header(const std::string& type, int version, std::uint32_t timescale,
             std::uint64_t duration) {
  // The version is the top byte of the first field, the flags the other three. Version 1 widens
  // both timestamps and the duration to 8 bytes, but the timescale stays at 4.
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
  // One entry of 16 bytes: its own size, the codec and 8 of padding.
  const Bytes stsd = box("stsd", be(0, 4) + be(1, 4) + be(16, 4) + codec + Bytes(8, '\0'));
  // A nonzero common size (100) means that no table of sizes per sample has to follow.
  const Bytes stsz = box("stsz", be(0, 4) + be(100, 4) + be(samples, 4));
  const Bytes stts = box("stts", be(0, 4) + be(1, 4) + be(samples, 4) + be(delta, 4));
  const Bytes stbl = box("stbl", stsd + stts + stsz);
  const Bytes hdlr = box("hdlr", be(0, 4) + be(0, 4) + kind + Bytes(12, '\0') + "x" + '\0');
  const Bytes mdia = box("mdia", header("mdhd", 0, timescale, std::uint64_t{samples} * delta) +
                                     hdlr + box("minf", stbl));
  return box("trak", mdia);
}

const Bytes FTYP = box("ftyp", "isom" + be(512, 4) + "isomiso2");
// Pictures last 50 * 512 / 12800 = 2.0 s, sound 94 * 1024 / 48000, about 2.005 s. MOOV below
// copies these bytes, so this must be initialized first.
const Bytes TRACKS = track("vide", "avc1", 50, 512, 12800) + track("soun", "mp4a", 94, 1024, 48000);
const Bytes MOOV = box("moov", header("mvhd", 0, 1000, 2000) + TRACKS);
const Bytes MDAT = box("mdat", Bytes(64, 'm'));

// Uses EXPECT because ASSERT returns without a value, which a function returning a result can't
// do.
Mp4Reading read(const Bytes& bytes) {
  const UniqueFd file(::memfd_create("part", MFD_CLOEXEC));
  EXPECT_GE(file.get(), 0);
  EXPECT_EQ(::write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return read_mp4_index(file.get(), bytes.size());
}

TEST(ReadMp4Index, ReadsTheMovieAndEveryTrack) {
  const Mp4Reading reading = read(FTYP + MDAT + MOOV);
  ASSERT_EQ(reading.why, "");
  EXPECT_TRUE(reading.contents.has_media);
  // From the movie header, 2000 / 1000, not from the slightly longer sound track.
  EXPECT_DOUBLE_EQ(reading.contents.length, 2.0);
  // Must stop the test on a mismatch, as the tracks are indexed next.
  ASSERT_EQ(reading.contents.tracks.size(), 2u);
  const TrackLength& picture = reading.contents.tracks[0];
  EXPECT_EQ(picture.kind, "vide");
  EXPECT_EQ(picture.codec, "avc1");
  EXPECT_EQ(picture.samples, 50u);
  EXPECT_DOUBLE_EQ(picture.seconds, 2.0);
  EXPECT_DOUBLE_EQ(picture.end, 2.0);  // the last picture shown a whole frame
  const TrackLength& sound = reading.contents.tracks[1];
  EXPECT_EQ(sound.kind, "soun");
  EXPECT_EQ(sound.codec, "mp4a");
  EXPECT_EQ(sound.samples, 94u);
  EXPECT_DOUBLE_EQ(sound.end, 94 * 1024 / 48000.0);
}

// Parts over 4 GiB have 64-bit box sizes, long movies version 1 headers,
// and a last box may run to the end of the file (size 0).
TEST(ReadMp4Index, TakesEveryFormOfSizeAndHeader) {
  // The size 0 form works only for the last box. The version 1 case declares 7,200,000 / 1000 =
  // 7200 s over the same 2 s tracks, so its length can come only from the header.
  const struct {
    const char* form;
    Bytes file;
    double length;
    bool has_media;
  } cases[] = {
      {"64-bit media box size", FTYP + wide_box("mdat", Bytes(40, 'm')) + MOOV, 2.0, true},
      {"64-bit index box size",
       FTYP + MDAT + wide_box("moov", header("mvhd", 0, 1000, 2000) + TRACKS), 2.0, true},
      {"media to the end (size 0)", FTYP + MOOV + be(0, 4) + "mdat" + Bytes(40, 'm'), 2.0, true},
      {"empty media", FTYP + MOOV + box("mdat", ""), 2.0, false},
      {"version 1 movie header",
       FTYP + MDAT + box("moov", header("mvhd", 1, 1000, 7'200'000) + TRACKS), 7200.0, true},
  };
  for (const auto& c : cases) {
    const Mp4Reading reading = read(c.file);
    EXPECT_EQ(reading.why, "") << c.form;
    EXPECT_DOUBLE_EQ(reading.contents.length, c.length) << c.form;
    EXPECT_EQ(reading.contents.has_media, c.has_media) << c.form;
    EXPECT_EQ(reading.contents.tracks.size(), 2u) << c.form;
  }
}

TEST(ReadMp4Index, SaysWhatIsWrongWithABrokenFile) {
  const Bytes whole = FTYP + MDAT + MOOV;
  // The first four break the box layout: 4 stray bytes can't hold an 8-byte header, and a declared
  // size of 8 or 4 is less than the 16 or 8 bytes its header takes. The others are laid out
  // soundly but lack the index or something inside it; the short movie header ends before its
  // timescale, 12 bytes in.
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
