// The hand-written part of the manual's lists: for each statement, option
// and option value a topic, a default and a one-line meaning, kept in
// docs/manual/descriptions.txt and merged into the generated lists.
#pragma once

#include <map>
#include <string>

namespace pelox::manual {

struct Description {
    std::string topic;    // where the manual lists a PROC option ("estimation", ...)
    std::string deflt;    // the default, as the user reads it
    std::string meaning;  // one line on what it does
    int line = 0;         // in the descriptions file
    bool used = false;    // rendered into some list
};

// Keys: "STATEMENT NAME", "TABLE OPTION" and "TABLE OPTION=VALUE", upper case.
using Descriptions = std::map<std::string, Description>;

// Reads lines "KEY | topic | default | meaning" (no field holds a "|");
// "#" lines and blank lines are skipped.  Returns false with the line's number and fault in
// `error`.
bool read_descriptions(const std::string& path, Descriptions& out, std::string& error);

}  // namespace pelox::manual
