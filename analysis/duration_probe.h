#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desilence {

// The length of `input` in seconds, from ffprobe's format report.
double probe_duration(const std::string& input);

// The length of a file this run wrote, the same way; nothing when ffprobe
// reports none (an unfinished file has no index to report it from).
std::optional<double> probe_written_duration(const std::string& file);

// Reads "duration" of the "format" object in a JSON report: a number, or a
// string holding one (white space and a sign allowed). Throws Failure, naming
// `input`, when the report has no such duration.
double read_duration(std::string_view report, const std::string& input);

}  // namespace desilence
