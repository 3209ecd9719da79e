#include "analysis/audio_tracks.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace desilence {
namespace {

TEST(ReadAudioTracks, OneStreamIndexPerLine) {
  EXPECT_EQ(read_audio_tracks("", "a.mp4"), std::vector<int>{});
  EXPECT_EQ(read_audio_tracks("1\n", "a.mp4"), std::vector<int>{1});
  EXPECT_EQ(read_audio_tracks("1\n2\n\n", "a.mp4"), (std::vector<int>{1, 2}));
  EXPECT_EQ(read_audio_tracks("0\r\n3", "a.mp4"), (std::vector<int>{0, 3}));
  // AC-3 and E-AC-3 tracks: side data after the index and on a line of its own.
  EXPECT_EQ(read_audio_tracks("1,\n\n2,\n,side data\n", "a.mp4"), (std::vector<int>{1, 2}));
  for (const char* list : {"one\n", "-1\n", " 1\n", "1.0,\n", "99999999999999\n"}) {
    EXPECT_THROW(read_audio_tracks(list, "a.mp4"), Failure) << list;
  }
}

}  // namespace
}  // namespace desilence
