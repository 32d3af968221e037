// A programming statement as the host's parser hands it on to the statement
// compiler: its text (ending with ";") and where it starts in the program.
#pragma once

#include <string>

namespace pelox::host::program {

struct StatementText {
    int line = 0;
    std::string text;
    int column = 1;  // of the statement's first character on `line`
};

}  // namespace pelox::host::program
