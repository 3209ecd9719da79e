/*
 * Pins the exact text of ffmpeg filter graphs and argument lists, where order matters as much as
 * content. The scan tests compare filter strings, from the plain detector to a graph merging
 * several tracks. The join test spells out one full argument list for a plain copy and derives the
 * FLAC list from it, so the two may differ only in the inserted flags. Only text is compared: a
 * graph ffmpeg would refuse still passes if it matches.
 */
#include "ffmpeg/commands.h"

#include <gtest/gtest.h>

#include <string>

namespace desilence {
namespace {

TEST(SilenceScanCommand, FilterArgument) {
  EXPECT_EQ(silence_filter(), "silencedetect=noise=-30dB:d=1.0");
  // The same detector with a printer chained after it, which writes to descriptor 1022, the number
  // the join's output uses too.
  EXPECT_EQ(silence_report_filter(),
            "silencedetect=noise=-30dB:d=1.0,ametadata=mode=print:file=/dev/fd/1022");
}

// Each track placed on the recording's timeline and lasting as long as it
// (amerge ends with its shortest input), in a layout amerge takes.
TEST(SilenceScanCommand, MergedFilterGraph) {
  // Labels come from the stream index, not the position: tracks 0 and 3 become [t0] and [t3],
  // while `inputs` counts them, 2.
  EXPECT_EQ(merged_silence_filter({0, 3}, 12.5),
            "[0:0]aresample=async=1:first_pts=0,apad=whole_dur=12.5,aformat=channel_layouts="
            "mono|stereo|2.1|3.0|4.0|quad|5.0|5.1|6.1|7.1[t0];"
            "[0:3]aresample=async=1:first_pts=0,apad=whole_dur=12.5,aformat=channel_layouts="
            "mono|stereo|2.1|3.0|4.0|quad|5.0|5.1|6.1|7.1[t3];"
            "[t0][t3]amerge=inputs=2,silencedetect=noise=-30dB:d=1.0,"
            "ametadata=mode=print:file=/dev/fd/1022");
  const std::string three = merged_silence_filter({0, 3, 4}, 7.25);
  EXPECT_TRUE(three.starts_with("[0:0]aresample=async=1:first_pts=0,apad=whole_dur=7.25,"))
      << three;
  // The leading ";" shows that this chain is separated from the one before it.
  EXPECT_NE(three.find(";[0:4]aresample=async=1:first_pts=0,apad=whole_dur=7.25,"),
            std::string::npos)
      << three;
  EXPECT_TRUE(
      three.ends_with("[t4];[t0][t3][t4]amerge=inputs=3,silencedetect=noise=-30dB:d=1.0,"
                      "ametadata=mode=print:file=/dev/fd/1022"))
      << three;
}

// A FLAC track the join encodes again is decoded from each part whole
// (FFmpeg 9 would cut a part's last packet short where its sound starts
// late): the decoders' flag goes before the parts' list, the encoder after
// the copy of every other track.
TEST(JoinCommand, EncodesFlacAgainFromWholePackets) {
  Recording recording;
  recording.name = "talk.mp4";
  // These reach the arguments unchanged, after both inputs and before "-map_metadata".
  const std::vector<std::string> maps = {"-map", "0:V?", "-map", "0:a?"};
  const std::vector<std::string> copied = {"-y",
                                           "-copyts",
                                           "-f",
                                           "concat",
                                           "-safe",
                                           "0",
                                           "-i",
                                           "list.txt",
                                           "-protocol_whitelist",
                                           "file",
                                           "-format_whitelist",
                                           "mov,matroska,mpegts,avi",
                                           "-i",
                                           "/dev/fd/1021",
                                           "-map",
                                           "0:V?",
                                           "-map",
                                           "0:a?",
                                           "-map_metadata",
                                           "1",
                                           "-map_chapters",
                                           "-1",
                                           "-c",
                                           "copy",
                                           "-strict",
                                           "experimental",
                                           "-f",
                                           "mp4",
                                           "/dev/fd/1022"};
  EXPECT_EQ(join_command(recording, 7, ".talk_r.mp4", "list.txt", maps, {}).arguments, copied);
  const Command flac = join_command(recording, 7, ".talk_r.mp4", "list.txt", maps, {1});
  std::vector<std::string> expected = copied;
  // Position 2 is just after "-y" and "-copyts", so the flag precedes the first "-i" and applies
  // to that input alone.
  expected.insert(expected.begin() + 2, {"-flags2", "+skip_manual"});
  // The last five entries are "-strict" to the output path, so this lands right after "-c copy";
  // ffmpeg lets the later matching codec option win.
  expected.insert(expected.end() - 5, {"-c:a:1", "flac"});
  EXPECT_EQ(flac.arguments, expected);
  // The real names travel here, since the arguments hold only /dev/fd paths for both files.
  EXPECT_EQ(flac.run_files.written_name, ".talk_r.mp4");
  EXPECT_EQ(flac.run_files.read_name, "talk.mp4");
}

}  // namespace
}  // namespace desilence
