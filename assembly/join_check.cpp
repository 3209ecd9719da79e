#include "assembly/join_check.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <numeric>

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
                           const std::vector<CutPart>& parts, const std::string& input,
                           const std::string& output) {
  if (!joined_length) {
    throw Failure("the joined result is incomplete" + shortfall_cause(joined, input) + "; " +
                  output + " was left as it was");
  }
  const double parts_length =
      std::accumulate(parts.begin(), parts.end(), 0.0,
                      [](double sum, const CutPart& part) { return sum + part.length; });
  const double first_lead = parts.empty() ? 0.0 : std::max(-parts.front().segment.start, 0.0);
  if (*joined_length < parts_length - JOIN_LENGTH_TOLERANCE - first_lead) {
    throw Failure("the joined result lasts " + millisecond_text(*joined_length) + " s, not the " +
                  millisecond_text(parts_length) + " s of its parts" +
                  shortfall_cause(joined, input) + "; " + output + " was left as it was");
  }
}

}  // namespace desilence
