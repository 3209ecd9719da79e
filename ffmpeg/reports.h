#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace desilence {

// Parses a JSON report that ffprobe wrote. Reports echo file names and tags
// byte for byte, which need not be valid UTF-8; every value we read is ASCII,
// so bytes outside ASCII are read as '?' instead of failing the parse. Throws
// Failure when the text is not one JSON document.
nlohmann::json parse_json_report(std::string_view report);

// The same, giving nothing when the text is not one JSON document.
std::optional<nlohmann::json> read_json_report(std::string_view report);

// A seconds member of a report's `object`: a finite number, or a string
// holding one in decimal or exponent notation, with an optional sign and
// surrounding white space ("30.500000", "N/A" gives nothing).
std::optional<double> json_seconds(const nlohmann::json& object, const char* name);

// The comma-separated fields of a line of a CSV report (ffprobe quotes no
// field we ask for).
std::vector<std::string_view> csv_fields(std::string_view line);

}  // namespace desilence
