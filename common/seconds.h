#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desilence {

// A seconds value as FFmpeg command lines take it: the shortest digits that
// read back as the same double, always positional with at least one digit
// after the point (0.0, 42.0, 0.00005, 10000000000000000.0). ffmpeg rejects the
// exponent form ("5e-05") as a time.
std::string seconds_text(double seconds);

// A seconds value for a message, rounded to the millisecond: "23.989".
std::string millisecond_text(double seconds);

// Reads a whole decimal text ("7", ".5", "-0.01", "2.26757e-05") as a double.
// Empty when anything is left over or the value is not finite.
std::optional<double> read_decimal(std::string_view text);

}  // namespace desilence
