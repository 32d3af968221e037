// The default LM sets of the RAM-form languages (LINEQS, RAM, PATH,
// FACTOR) and of MSTRUCT: one set per region kind, each ranked in a table
// of its own.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "output/lmtest/lm_records.h"
#include "procstate.h"

namespace pelox::output {

struct LmDefaultSet {
    const char* name;    // also the ranked table's name after "LMRank"
    int32_t regions[4];  // RAM-form regions the set covers
    int32_t region_count;
    int32_t set_number;     // minus the catalogue-352 number of the set's title
    int32_t title;          // catalogue-352 label of the ranked table
    const char* title_arg;  // the name the title is formatted with, or null
    bool means_only;        // runs only with a mean structure
};

// The default sets of a language in their order; count 0 for a language
// whose default sets are not built.
const LmDefaultSet* lm_default_sets(int32_t language, int32_t* count);

// Ranks and prints every default set of the model that applies to it.
// rank: the entries of each ranked list (0: none); matrices: LMMAT.
void run_default_lm_sets(PROCSTATE* ps, const MODELREC& model, LmSet& set, int method, int32_t rank,
                         bool matrices = false);

}  // namespace pelox::output
