#pragma once

#include <string>

#include "common/failure.h"

namespace desilence {

struct PartContents {
  double length;   // in seconds, as the movie header declares it
  bool has_media;  // whether its media data ("mdat") holds anything
};

// Checks that `part`, an MP4 file ffmpeg wrote, is whole: its top-level
// boxes fill the file exactly and its index ("moov", with the movie header
// "mvhd") is there. ffmpeg can end with status 0 after a trailer it could
// not write, and the join then passes over such a part without a word.
// Throws Failure otherwise; `what` says how the part was cut, for the
// message.
PartContents require_whole_part(const std::string& part, const std::string& what);

// The failure for `part`, which ffmpeg left `why` ("without its index") when
// it cut `what`.
Failure part_failure(const std::string& part, const std::string& why, const std::string& what);

}  // namespace desilence
