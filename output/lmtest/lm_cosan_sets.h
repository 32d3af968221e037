// The LM sets of a COSAN model: one region per matrix.  Statement sets name
// matrices (MATRIX=) or kinds of matrices (central, factor, mean); the
// default sets are one per matrix that can hold a parameter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "languages/cosan_language.h"
#include "modelrec.h"
#include "output/lmtest/lm_records.h"
#include "output/lmtest/lm_requests.h"
#include "procstate.h"

namespace pelox::output {

// The matrices that a set's MATRIX= names pick, by matrix index; an unknown
// name (message 2667) or an identity matrix (message 2668) picks none.
std::vector<int32_t> resolve_cosan_matrix_names(const MODELREC& model, const COSANSPEC& form,
                                                const LmRequest& request);

// Marks the matrices that a set covers (never clears one): the named
// matrices, and those that its region codes select.
void mark_cosan_regions(const COSANSPEC& form, bool means, const LmRequest& request,
                        const std::vector<int32_t>& named, uint8_t* mask);

// Whether matrix k can be tested: not an identity, and in the model.
bool cosan_matrix_testable(const COSANSPEC& form, bool means, int32_t k);

// Ranks and prints one default set per testable matrix, in the order of
// the matrices' names.
void run_cosan_default_sets(PROCSTATE* ps, const MODELREC& model, LmSet& set, int method,
                            int32_t rank, bool matrices);

}  // namespace pelox::output
