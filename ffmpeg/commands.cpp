#include "ffmpeg/commands.h"

#include "common/seconds.h"
#include "process/handed_descriptors.h"

namespace desilence {
namespace {

void append(std::vector<std::string>& arguments, const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
}

}  // namespace

std::string silence_filter() {
  return "silencedetect=noise=" + std::string(SILENCE_THRESHOLD) +
         ":d=" + seconds_text(SILENCE_DURATION);
}

std::string silence_report_filter() {
  return silence_filter() + ",ametadata=mode=print:file=" + handed_write_path();
}

std::string merged_silence_filter(const std::vector<int>& tracks, double duration) {
  // amerge pairs samples by position, whatever their times: each track is
  // first placed on the recording's timeline, silence before its start and
  // in its gaps. aresample leaves the channel layout open, which amerge
  // cannot take, so aformat names the layouts it may choose from.
  std::string filter;
  std::string merged_inputs;
  for (const int track : tracks) {
    const std::string label = "[t" + std::to_string(track) + "]";
    filter += "[0:" + std::to_string(track) +
              "]aresample=async=1:first_pts=0,apad=whole_dur=" + seconds_text(duration) +
              ",aformat=" + std::string(MERGED_TRACK_LAYOUTS) + label + ";";
    merged_inputs += label;
  }
  return filter + merged_inputs + "amerge=inputs=" + std::to_string(tracks.size()) + "," +
         silence_report_filter();
}

Command streams_probe_command(const Recording& recording) {
  std::vector<std::string> arguments = {
      "-v",           "error",        "-print_format", "json", "-show_program_version",
      "-show_format", "-show_streams"};
  append(arguments, recording_input());
  return {arguments, reading(recording)};
}

Command keyframe_probe_command(const Recording& recording, std::size_t track, bool every_picture) {
  // "V" leaves out attached pictures: a cover image is no video to cut.
  std::vector<std::string> arguments = {"-v", "error", "-select_streams",
                                        "V:" + std::to_string(track)};
  // Decoding only the key packets tells which are whole pictures on their
  // own, at the cost of one picture per keyframe interval.
  if (!every_picture) append(arguments, {"-skip_frame", "nokey"});
  // A picture's time is "pts_time" from FFmpeg 5 on and "pkt_pts_time"
  // before; each version prints the one it knows and passes over the other.
  // (Its best-effort time is no stand-in: for MPEG-4 Part 2 with B pictures
  // it is the next packet's.)
  append(arguments,
         {"-show_entries", "packet=pts_time,dts_time,flags:frame=pts_time,pkt_pts_time,pict_type",
          "-of", "csv"});
  append(arguments, recording_input());
  return {arguments, reading(recording)};
}

Command idr_list_command(const Recording& recording, std::size_t track) {
  // Only the key packets are read; the bitstream filter keeps only the IDR
  // slices (NAL unit type 5) of each and drops a packet left empty, so
  // ffmpeg lists just those packets, and no picture data is written.
  std::vector<std::string> arguments = {"-discard", "nokey"};
  append(arguments, recording_input());
  append(arguments, {"-map", "0:V:" + std::to_string(track), "-c", "copy", "-copyts", "-bsf:v",
                     "filter_units=pass_types=5", "-f", "framecrc", "-"});
  return {arguments, reading(recording)};
}

Command silence_scan_command(const Recording& recording) {
  std::vector<std::string> arguments = recording_input();
  append(arguments, {"-af", silence_report_filter(), "-f", "null", "-"});
  return {arguments, reporting(recording)};
}

Command merged_silence_scan_command(const Recording& recording, const std::vector<int>& tracks,
                                    double duration) {
  std::vector<std::string> arguments = recording_input();
  // The merged sound is the only stream the run needs: without -vn the
  // picture would be decoded too, beside the filter graph's output.
  append(arguments,
         {"-vn", "-filter_complex", merged_silence_filter(tracks, duration), "-f", "null", "-"});
  return {arguments, reporting(recording)};
}

Command cut_command(const Recording& recording, int file, const std::string& part, double start,
                    double end, const std::vector<std::string>& maps) {
  std::vector<std::string> arguments = {"-y"};
  append(arguments, recording_input());
  // A piece that starts where the recording does is copied from its very
  // start, without -ss: the recording's own edit lists then still hide
  // what it hides (the pictures a trim left before its first shown one, an
  // encoder's priming), where a start before 0 would shift them into view.
  if (start > 0.0) append(arguments, {"-ss", seconds_text(start)});
  append(arguments, {"-to", seconds_text(end)});
  append(arguments, maps);
  append(arguments, {"-c", "copy"});
  // A part cut from within the recording begins where its earliest packet
  // does. Otherwise its sound (which starts at the first packet after the
  // cut) gets an empty edit as long as that packet's distance from the cut,
  // and FFmpeg 9, reading the part for the join, then decodes its last
  // packet short by as much: a FLAC join, which encodes the sound again,
  // lost that much at every join.
  if (start > 0.0) append(arguments, {"-avoid_negative_ts", "make_zero"});
  // ffmpeg copies some sound (FLAC) into MP4 only when told to accept what it
  // calls experimental; the part holds nothing the recording does not.
  // ffmpeg writes through the descriptor the run created the part with, never
  // through its name, which something else could have replaced by now.
  append(arguments, {"-strict", "experimental", "-f", "mp4", handed_write_path()});
  return {arguments, writing_into(recording, file, part)};
}

Command join_command(const Recording& recording, int file, const std::string& joined,
                     std::string_view list_file, const std::vector<std::string>& maps,
                     const std::vector<std::size_t>& encoded_again) {
  // The first part's times are kept as they are (-copyts): what it holds
  // before its start (pictures a trim of the recording hid, an encoder's
  // priming) stays before the output's start, hidden as in the recording,
  // instead of being shifted into view.
  std::vector<std::string> arguments = {"-y", "-copyts"};
  // Sound encoded again is decoded from the parts whole: FFmpeg 9 marks the
  // last packet of a part whose sound starts after its picture (an empty
  // edit) to be cut short by that start, which would lose that much of
  // the sound at every such join; every packet a part holds is one the
  // join keeps, and the next part starts where its sound ends.
  if (!encoded_again.empty()) append(arguments, {"-flags2", "+skip_manual"});
  append(arguments, {"-f", "concat", "-safe", "0", "-i", std::string(list_file)});
  // The recording, as a second input, lends the output its own tags (title,
  // creation_time, ...); its chapters would point at times that moved.
  append(arguments, recording_input());
  append(arguments, maps);
  append(arguments, {"-map_metadata", "1", "-map_chapters", "-1", "-c", "copy"});
  // A copied FLAC frame keeps its number from the recording, and some
  // decoders fill a jump in those numbers with silence laid over the sound
  // after it; FLAC is lossless, so encoding it again numbers the frames
  // afresh and changes no sample.
  for (const std::size_t sound : encoded_again) {
    append(arguments, {"-c:a:" + std::to_string(sound), "flac"});
  }
  // Written through the descriptor the run created the file with.
  append(arguments, {"-strict", "experimental", "-f", "mp4", handed_write_path()});
  return {arguments, writing_into(recording, file, joined)};
}

}  // namespace desilence
