#include "assembly/join_check.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>

#include "common/failure.h"
#include "common/seconds.h"
#include "ffmpeg/diagnostics.h"
#include "ffmpeg/runs.h"

namespace desilence {
namespace {

// Where on the joined timeline each part begins.
std::vector<double> part_starts(const std::vector<CutPart>& parts) {
  const std::vector<double> durations = join_durations(part_times(parts));
  std::vector<double> starts = {0.0};
  for (const double duration : durations) starts.push_back(starts.back() + duration);
  return starts;
}

// A join that read data it could not make sense of and fell short: the
// recording holds it (a stretch of zeros, a bad copy), in the piece where
// the joined result ends.
Failure damaged_recording(const JoinedFile& joined, const Mp4Reading& joined_index,
                          const std::vector<CutPart>& parts, const std::string& input,
                          const std::string& output) {
  std::string where;
  if (joined_index.why.empty() && !parts.empty()) {
    const double joined_length = joined_index.index.length;
    const std::vector<double> starts = part_starts(parts);
    std::size_t k = 0;
    while (k + 1 < parts.size() && starts[k + 1] <= joined_length) ++k;
    const Segment& piece = parts[k].segment;
    const double from = std::max(piece.start, 0.0);
    const double stops = std::min(from + std::max(joined_length - starts[k], 0.0), piece.end);
    where = ": from " + millisecond_text(from) + " s to " + millisecond_text(piece.end) +
            " s it holds data that cannot be read, from about " + millisecond_text(stops) + " s on";
  } else {
    where = ": it holds data that cannot be read";
  }
  return Failure(input + " is damaged" + where + " (ffmpeg: " + joined.unreadable +
                 "); a stretch of zeros, as a bad copy or a failing card leaves, reads so. "
                 "Check that it plays through (" +
                 play_through_command(input) + "), and copy or record it again" +
                 left_as_it_was(output));
}

// What most likely made the joined file fall short: what ffmpeg said, a
// folder short of space, or else the join itself.
std::string shortfall_cause(const JoinedFile& joined, const std::string& input) {
  if (says(joined.ffmpeg_said, Said::disk_full)) {
    return " (ffmpeg: " + joined.ffmpeg_said + ")" + std::string(DISK_FULL_ADVICE);
  }
  if (!joined.ffmpeg_said.empty()) return " (ffmpeg: " + joined.ffmpeg_said + ")";
  struct statvfs folder = {};
  struct stat recording = {};
  if (::statvfs(".", &folder) == 0 && ::stat(input.c_str(), &recording) == 0 &&
      static_cast<double>(folder.f_bavail) * static_cast<double>(folder.f_frsize) <
          static_cast<double>(recording.st_size)) {
    return "; the folder is short of free space";
  }
  return "; ffmpeg left some of the parts out, though each was whole; run desilence again";
}

// What track `i` (`track`) of the join lacks of that track of `parts`
// ("picture track 1 holds 75 pictures, not the 125 of its parts"), or "".
// A copy keeps every packet: the track holds the samples (pictures, sound
// packets) of every part, but for the very last, which the join drops when
// its data is cut off (the last picture of a recording its recorder did not
// finish). A track the join encodes again (sound_tracks_encoded_again) holds the
// same sound in packets of the encoder's own length: it lasts as long as
// that track of every part, less at most its last packet.
std::string track_shortfall(const Mp4Track& track, std::size_t i,
                            const std::vector<CutPart>& parts) {
  const std::string number = std::to_string(i + 1);
  if (encoded_again(track)) {
    double held = 0.0;
    double longest_packet = 0.0;
    for (const auto& part : parts) {
      const Mp4Track& held_track = part.tracks[i];
      held += held_track.seconds;
      if (held_track.samples > 0) {
        longest_packet =
            std::max(longest_packet, held_track.seconds / static_cast<double>(held_track.samples));
      }
    }
    if (track.seconds + longest_packet + JOIN_SLACK >= held) return "";
    return "sound track " + number + " lasts " + millisecond_text(track.seconds) + " s, not the " +
           millisecond_text(held) + " s of its parts";
  }
  const auto held = std::accumulate(
      parts.begin(), parts.end(), std::uint64_t{0},
      [&](std::uint64_t sum, const CutPart& part) { return sum + part.tracks[i].samples; });
  if (track.samples + 1 >= held) return "";
  const bool picture = track.kind == TrackKind::picture;
  return std::string(picture ? "picture" : "sound") + " track " + number + " holds " +
         std::to_string(track.samples) + (picture ? " pictures" : " sound packets") + ", not the " +
         std::to_string(held) + " of its parts";
}

}  // namespace

void require_complete_join(const JoinedFile& joined, const Mp4Reading& joined_index,
                           const std::vector<CutPart>& parts, const std::string& input,
                           const std::string& output) {
  const std::string left = left_as_it_was(output);
  // Its length as its movie header declares it, as each part's is read.
  const double joined_length = joined_index.index.length;
  const auto damaged = [&] {
    if (!joined.unreadable.empty())
      throw damaged_recording(joined, joined_index, parts, input, output);
  };
  if (!joined_index.why.empty()) {
    damaged();
    throw Failure("the joined result is incomplete" + shortfall_cause(joined, input) + left);
  }
  const double slack = JOIN_SLACK + JOIN_SLACK_PER_PART * static_cast<double>(parts.size());
  const double parts_length =
      std::accumulate(parts.begin(), parts.end(), 0.0,
                      [](double sum, const CutPart& part) { return sum + part.length; });
  if (joined_length > parts_length + slack) {
    throw Failure("the joined result lasts " + millisecond_text(joined_length) +
                  " s, more than the " + millisecond_text(parts_length) +
                  " s of its parts; something changed the list of parts (" +
                  std::string(LIST_FILE) + ") while desilence ran, so run it again" + left);
  }
  const std::vector<Mp4Track> tracks = media_tracks(joined_index.index.tracks);
  const std::vector<Mp4Track>& expected = parts.empty() ? tracks : parts.front().tracks;
  if (!same_kinds(tracks, expected)) {
    damaged();
    throw Failure("the joined result holds " + track_count_text(count_tracks(tracks)) +
                  ", not the " + track_count_text(count_tracks(expected)) + " of its parts" +
                  shortfall_cause(joined, input) + left);
  }
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (const std::string short_by = track_shortfall(tracks[i], i, parts); !short_by.empty()) {
      damaged();
      throw Failure(std::string("the joined result's ")
                        .append(short_by)
                        .append(shortfall_cause(joined, input))
                        .append(left));
    }
  }
}

}  // namespace desilence
