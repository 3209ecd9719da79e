#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desilence {

// A seconds value as FFmpeg command lines take it: the shortest digits that
// read back as the same double; positional (with at least one digit after the
// point) for zero and magnitudes in [1e-4, 1e16), exponent form otherwise
// (5e-05, 1e+16).
std::string seconds_text(double seconds);

// Reads a whole decimal text ("7", ".5", "-0.01", "2.26757e-05") as a double.
// Empty when anything is left over or the value is not finite.
std::optional<double> read_decimal(std::string_view text);

}  // namespace desilence
