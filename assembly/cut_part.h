#pragma once

#include <string>
#include <vector>

#include "assembly/join_timeline.h"
#include "assembly/mp4_index.h"
#include "common/segment.h"

namespace desilence {

// One part file as it was cut.
struct CutPart {
  std::string file;              // "part_N.mp4"
  double length;                 // as its index declares it
  Segment segment;               // the stretch of the recording it holds
  std::vector<Mp4Track> tracks;  // its picture and sound tracks, in order
  PartTimes times;               // where its picture and sound begin and end
};

// The times of each of `parts`, in order.
std::vector<PartTimes> part_times(const std::vector<CutPart>& parts);

// The names of `parts`, in order: the list the join takes.
std::vector<std::string> part_files(const std::vector<CutPart>& parts);

}  // namespace desilence
