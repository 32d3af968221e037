// The LM sets of a LISMOD model: one region per LISMOD matrix (in the
// matrix order _LAMBDAX_ ... _KAPPA_), read off the statistics of the RAM
// form that the model is fitted in, the region codes of its LMTESTS sets
// and its default sets.
#pragma once

#include <cstdint>

#include "evaluate/objective.h"
#include "languages/lismod_language.h"
#include "modelrec.h"
#include "output/lmtest/lm_records.h"
#include "procstate.h"

namespace pelox::output {

// Where element (row, column) of LISMOD matrix `matrix` sits in the model's
// RAM form: its region and indices in the model's own variable order.
// Region -1 when the matrix has no place in the form (a matrix that the
// model's lists leave out).
struct LismodRamPlace {
    int32_t region = -1;
    int32_t row = 0;
    int32_t column = 0;
};
LismodRamPlace lismod_ram_place(const LISMODSPEC& s, int32_t matrix, int32_t row, int32_t column);

// The LISMOD matrix and its row and column of element (row, column) of a
// RAM-form region (model order); false when no matrix holds that element.
bool lismod_place_of_ram(const LISMODSPEC& s, int32_t region, int32_t row, int32_t column,
                         int32_t* matrix, int32_t* matrix_row, int32_t* matrix_column);

// The twelve regions of the model's LM set: the statistics of its RAM form
// at the places of the LISMOD matrices.  A matrix that the model leaves out
// (or a mean vector without a mean structure) stays uncomputed.  Returns a
// LmComputeStatus.
int32_t compute_lismod_lm_set(PROCSTATE* ps, MODELREC& model,
                              pelox::evaluate::ObjectiveContext& ctx, const double* h_inverse,
                              const int32_t* active, int method, LmSet& set);

// Marks the regions that a region code of an LMTESTS set covers (never
// clears one).
void mark_lismod_regions(uint8_t* mask, const LISMODSPEC& s, bool means, int32_t code);
// Marks the regions of the default sets.
void mark_lismod_default_regions(uint8_t* mask, const LISMODSPEC& s, bool means);

// Ranks and prints (and with `matrices` shows as matrices) every default
// set that applies to the model's LISMOD form.
void run_lismod_default_sets(PROCSTATE* ps, const MODELREC& model, LmSet& set, int method,
                             int32_t rank, bool matrices);

}  // namespace pelox::output
