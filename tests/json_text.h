// Reads a JSON document.  The parser is compiled once, in json_text.cc: as
// a template instantiated in every test file that reads a report, it cost
// each of them seconds of compilation.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string_view>

namespace pelox::test {

// The document in `text`, or in the rest of the stream; throws
// nlohmann::json::parse_error when it is not JSON.
nlohmann::json parse_json(std::string_view text);
nlohmann::json parse_json(std::istream& in);

}  // namespace pelox::test
