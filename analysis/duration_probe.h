#pragma once

#include <string>
#include <string_view>

namespace desilence {

// The length of `input` in seconds, from ffprobe's format report.
double probe_duration(const std::string& input);

// Reads "duration" of the "format" object in a JSON report: a number, or a
// string holding one (white space and a sign allowed). Throws Failure, naming
// `input`, when the report has no such duration.
double read_duration(std::string_view report, const std::string& input);

}  // namespace desilence
