// The parser's messages: catalogue 352 entries written to the host's log
// with their arguments, as the module's messages are.
#pragma once

#include <vector>

#include "host/parse/parser.h"

namespace pelox::host::parse {

void parse_message(Host& host, int number, const std::vector<MsgArg>& args);

}  // namespace pelox::host::parse
