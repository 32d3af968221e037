// The statements and option tables of the grammar, named the way the user's
// manual lists them: each option table once, with the statements that
// accept it, each spelling as it is typed.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grammar/statement_table.h"

namespace pelox::manual {

// One option table of the grammar under the key the manual and its
// descriptions use ("PROC", "DATA", "NLOPTIONS", ...).
struct OptionTable {
    std::string key;
    std::span<const grammar::Option> options;
    std::vector<std::string> statements;  // canonical names of the statements that accept it
};

// The spellings of a "|"-separated name list as typed: a trailing "$" marks
// a second spelling or an internal switch and is not typed.
std::vector<std::string> spellings(std::string_view names);
// The first spelling, as typed.
std::string typed_name(std::string_view names);
// The keyword a statement is written with ("PROC" for the PROC statement).
std::string statement_name(int index);

// Every option table the statements use, in the order of first use.  Fails
// (returns false and says which) when a statement uses a table the manual
// has no key for.
bool option_tables(std::vector<OptionTable>& out, std::string& error);

}  // namespace pelox::manual
