#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace desilence {

// Parses a JSON report that a program wrote. Reports echo file names and tags
// byte for byte, which need not be valid UTF-8; every value we read is ASCII,
// so bytes outside ASCII are read as '?' instead of failing the parse. Throws
// Failure naming `program` when the text is not one JSON document.
nlohmann::json parse_json_report(std::string_view report, std::string_view program);

// The same, giving nothing when the text is not one JSON document.
std::optional<nlohmann::json> read_json_report(std::string_view report);

}  // namespace desilence
