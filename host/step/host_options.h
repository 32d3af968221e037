// The host system options the command line sets (--option NAME=VALUE): the
// names the host and the procedure read, and the values each takes.
#pragma once

#include <string>

namespace pelox::host {

// An empty string, or the one-line usage error for --option name=value: a
// name that is no host option, or a value the option does not take.
std::string check_host_option(const std::string& name, const std::string& value);

}  // namespace pelox::host
