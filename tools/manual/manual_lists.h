// The lists of the user's manual rendered from the grammar tables and the
// hand-written descriptions: the statements, the options of a statement (or
// of the PROC statement on one topic) and the values of one option.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tools/manual/descriptions.h"
#include "tools/manual/grammar_catalogue.h"

namespace pelox::manual {

struct ListContext {
    std::vector<OptionTable> tables;
    Descriptions descriptions;
    std::set<std::string> rendered;     // keys of the statements and options listed
    std::set<std::string> undescribed;  // keys listed without a description
};

// The markdown of one generated region:
//   "statements"                 every statement
//   "options proc TOPIC"         the PROC, GROUP and MODEL options on TOPIC
//   "options TABLE"              every option of an option table
//   "values TABLE OPTION"        the values of one keyword option
// Returns false with the fault in `error` for a region it does not know.
bool render_region(const std::string& spec, ListContext& ctx, std::string& out, std::string& error);

// The option tables whose options the PROC statement lists by topic.
bool is_proc_family(const std::string& table_key);

}  // namespace pelox::manual
