#include "assembly/join_check.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "common/failure.h"
#include "common/seconds.h"

namespace desilence {
namespace {

// What most likely made the joined file fall short: what ffmpeg said, a
// folder short of space, or else the join itself.
std::string shortfall_cause(const JoinedFile& joined, const std::string& input) {
  if (!joined.ffmpeg_said.empty()) return " (ffmpeg: " + joined.ffmpeg_said + ")";
  struct statvfs folder {};
  struct stat recording {};
  if (::statvfs(".", &folder) == 0 && ::stat(input.c_str(), &recording) == 0 &&
      static_cast<double>(folder.f_bavail) * static_cast<double>(folder.f_frsize) <
          static_cast<double>(recording.st_size)) {
    return "; the folder is short of free space";
  }
  return "; ffmpeg left some of the parts out, though each was whole; run desilence again";
}

}  // namespace

void require_complete_join(const JoinedFile& joined, std::optional<double> joined_length,
                           const Mp4Reading& joined_index, const std::vector<CutPart>& parts,
                           const std::string& input, const std::string& output) {
  const std::string left = "; " + output + " was left as it was";
  if (!joined_length || !joined_index.why.empty()) {
    throw Failure("the joined result is incomplete" + shortfall_cause(joined, input) + left);
  }
  const double slack = JOIN_SLACK + JOIN_SLACK_PER_PART * static_cast<double>(parts.size());
  const double parts_length =
      std::accumulate(parts.begin(), parts.end(), 0.0,
                      [](double sum, const CutPart& part) { return sum + part.length; });
  if (*joined_length > parts_length + slack) {
    throw Failure("the joined result lasts " + millisecond_text(*joined_length) +
                  " s, more than the " + millisecond_text(parts_length) +
                  " s of its parts; something changed the list of parts (" +
                  std::string(LIST_FILE) + ") while desilence ran, so run it again" + left);
  }
  const std::vector<TrackLength> tracks = media_tracks(joined_index.contents.tracks);
  const std::vector<TrackLength>& expected = parts.empty() ? tracks : parts.front().tracks;
  const bool same_kinds =
      std::equal(tracks.begin(), tracks.end(), expected.begin(), expected.end(),
                 [](const TrackLength& a, const TrackLength& b) { return a.kind == b.kind; });
  if (!same_kinds) {
    throw Failure("the joined result holds " + track_count_text(count_tracks(tracks)) +
                  ", not the " + track_count_text(count_tracks(expected)) + " of its parts" +
                  shortfall_cause(joined, input) + left);
  }
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const double held = std::accumulate(
        parts.begin(), parts.end(), 0.0,
        [&](double sum, const CutPart& part) { return sum + part.tracks[i].seconds; });
    // The join may end a track a sample early (the last picture of a
    // recording cut off by its recorder).
    double longest_sample = 0.0;
    for (const auto& part : parts) {
      const TrackLength& track = part.tracks[i];
      if (track.samples > 0) {
        longest_sample =
            std::max(longest_sample, track.seconds / static_cast<double>(track.samples));
      }
    }
    if (tracks[i].seconds < held - slack - longest_sample) {
      throw Failure("the joined result's " +
                    std::string(tracks[i].kind == "vide" ? "picture" : "sound") + " track " +
                    std::to_string(i + 1) + " lasts " + millisecond_text(tracks[i].seconds) +
                    " s, not the " + millisecond_text(held) + " s of its parts" +
                    shortfall_cause(joined, input) + left);
    }
  }
}

}  // namespace desilence
