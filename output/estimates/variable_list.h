// The list tables of one-variable entries (variances, means) that the list
// languages share: the entries of one or more lists, classed by their
// variable, in the order of the lists or, with the ordered-specification
// switch, one pass per SpecType.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "languages/entry_blocks.h"
#include "output/estimates/list_frame.h"

// One list of one-variable entries.
struct VarList {
    const VARSPEC* block;
    int32_t count;
};

namespace pelox::output {

// How a language shows the entries of its one-variable lists.
struct VarListRules {
    // The SpecType of an entry's variable; false when the entry is not shown.
    std::function<bool(int32_t variable, int32_t* spec_type)> classify;
    // The SpecTypes in the order the ordered-specification switch shows
    // them; a row of another SpecType is then left out.
    std::vector<int32_t> passes;
    // What the standardized phase does with the entry of a variable.
    std::function<void(int32_t variable, int32_t spec_type, ListEntry* e)> locate;
};

// Prints table base (catalogue 352 label) of the entries the model uses
// from the lists; nothing when none is shown.  add_foot notes the added
// entries.
void print_variable_list(const ListSettings& st, const char* base, int label,
                         pelox::evaluate::STDSOLEVAL* ev, const VarList* lists, int list_count,
                         const VarListRules& rules, bool add_foot);

}  // namespace pelox::output
