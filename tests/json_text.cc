/*
 * Parses strict JSON: empty input, comments or trailing text throw.
 */
#include "tests/json_text.h"

#include <istream>

namespace pelox::test {

nlohmann::json parse_json(std::string_view text) { return nlohmann::json::parse(text); }

// Consumes the stream to its end.
nlohmann::json parse_json(std::istream& in) { return nlohmann::json::parse(in); }

}  // namespace pelox::test
