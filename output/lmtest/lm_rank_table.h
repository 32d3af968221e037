// The ranked list of one LM set: its largest statistics, each element named
// by its place in the model's own language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modelrec.h"
#include "output/lmtest/lm_records.h"
#include "procstate.h"

namespace pelox::output {

inline constexpr int32_t kDefaultRankCount = 10;

// One set as its printers see it.
struct LmSetView {
    const char* name = nullptr;
    int32_t title = 0;                // catalogue-352 label of a default set's table
    int32_t set_title = 0;            // catalogue-352 title of a default set (its notes)
    const char* title_arg = nullptr;  // its argument, or null
    int32_t language = 0;
    int32_t rank_count = kDefaultRankCount;
    bool statement_set = false;  // a set of an LMTESTS statement, named `name`
    // The regions of the set: the nine RAM-form regions, two of MSTRUCT, or
    // one per COSAN matrix.
    std::vector<uint8_t> mask = std::vector<uint8_t>(9, 0);
};

struct LmRankEntry {
    double lm = -1.0;  // -1: empty
    double change = 0.0;
    int32_t region = 0;
    int32_t row = 0;
    int32_t column = 0;
};

// The rank_count largest statistics of the candidates of the masked
// regions, walked region by region, row by row; an element equal to one
// already listed goes ahead of it.  *testable counts the candidates and
// singular candidates.  Returns the entries that are filled.
int32_t rank_lm_set(const LmSet& set, const uint8_t* mask, int32_t rank_count, LmRankEntry* entries,
                    int64_t* testable);

// How an element is named: its type text and the names of its row and
// column variables, and for a RAM model the 1-based RAM numbers of its row
// and column (column 1 for a mean or an intercept; 0 otherwise).  Region,
// row and column are in the model's own order; in a covariance region the
// larger RAM number goes first, with its name.
struct LmLocationLabel {
    std::string type, var1, var2;
    int32_t row = 0, column = 0;
};
LmLocationLabel label_parameter_location(const MODELREC& model, int32_t language, int32_t region,
                                         int32_t row, int32_t column);

// Ranks a set and prints its table, or the line that says why there is none.
void print_lm_ranking(PROCSTATE* ps, const MODELREC& model, const LmSet& set, const LmSetView& view,
                      int method);

}  // namespace pelox::output
