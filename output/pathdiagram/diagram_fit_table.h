// The fit statistics shown beside a path diagram: which of 24 positions,
// in which order, and their value texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stmtnode.h"

namespace pelox::output {

inline constexpr int kPdFitPositions = 24;

struct PdFitEntry {
    std::string label;
    std::string value;
};

// The requests of a PATHDIAGRAM statement's FITINDEX= option.
struct PdFitRequests {
    bool statement = false;    // a statement was given
    bool selection = false;    // FITINDEX= was given
    bool default_set = false;  // FITINDEX=[DEFAULT]
    bool all = false;          // FITINDEX=[ALL]
    bool position[kPdFitPositions] = {};
    std::vector<int32_t> order;  // the codes in the order written
};
PdFitRequests read_pd_fit_requests(const STMTNODE* statement);

// The position a FITINDEX= code names, or -1.
int pd_fit_position_of_code(int32_t code);
// The label of a position.
const char* pd_fit_label(int position);

// The entries: the positions shown (the default set unless a selection is
// given; FIML-only and chi-square-based positions gated by the method) in
// the requested order, then position order; a missing "-2 Log-Like" or "N
// Incomp Obs" is dropped, any other missing value shows ".".  fit holds the
// overall fit vector by slot.
std::vector<PdFitEntry> pd_fit_entries(const double* fit, int method, const PdFitRequests& r,
                                       int decimals);

}  // namespace pelox::output
