#pragma once

#include <string>

namespace desilence {

// Checks that `part`, an MP4 file ffmpeg wrote, is whole: its top-level
// boxes fill the file exactly, its index ("moov", with the movie header
// "mvhd") is there, and its media data ("mdat") holds something. ffmpeg can
// end with status 0 after a trailer it could not write, and the join then
// passes over such a part without a word. Returns the part's length in
// seconds, as its movie header declares it. Throws Failure otherwise; `what`
// says how the part was cut, for the message.
double require_whole_part(const std::string& part, const std::string& what);

}  // namespace desilence
