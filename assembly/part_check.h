#pragma once

#include <string>

namespace desilence {

// Throws Failure unless `part`, an MP4 file ffmpeg wrote, is whole: its
// top-level boxes fill the file exactly, its index ("moov") is there, and
// its media data ("mdat") holds something. ffmpeg can end with status 0
// after a trailer it could not write, and the join then passes over such a
// part without a word. `what` says how the part was cut, for the message.
void require_whole_part(const std::string& part, const std::string& what);

}  // namespace desilence
