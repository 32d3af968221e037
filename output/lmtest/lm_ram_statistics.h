// The LM statistics of every fixed element of a RAM-form model (PATH, RAM,
// LINEQS, FACTOR) fitted by ML, GLS, WLS or DWLS, or by FIML to incomplete
// data.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/objective.h"
#include "output/lmtest/lm_records.h"
#include "procstate.h"

namespace pelox::output {

// Results of compute_ram_lm_set.
enum LmComputeStatus : int32_t {
    LMCOMP_OK = 0,
    LMCOMP_NOTHING = 1,      // no candidate element
    LMCOMP_UNSUPPORTED = 2,  // a form, method or parameterization not handled here
    LMCOMP_FAILED = 3,       // the model's moments cannot be formed at the estimates
    LMCOMP_NO_MEMORY = -1,
};
const char* lm_compute_status_name(int32_t status);

// Lays out the nine regions of the model's RAM form (in the model's own
// variable order, also for a recursive form), marks its parameters (status = index, LM cell = Wald
// value) and the elements that cannot be freed, and computes the LM statistic and expected change
// of every other element.  ctx holds the step's groups (build_objective_context), h_inverse the
// inverse information of the n free parameters with the parameters at active bounds partialled out
// (their rows and columns zero).
int32_t compute_ram_lm_set(PROCSTATE* ps, MODELREC& model, pelox::evaluate::ObjectiveContext& ctx,
                           const double* h_inverse, const int32_t* active, int method, LmSet& set);

// One place of a parameter: in a RAM-form model an entry of the form's
// region (entry list), at the form's row and column, with its sign; in a
// pattern-form (MSTRUCT) model a covariance (region 0) or a mean (region 1).
struct LmPlace {
    int32_t region = 0;
    int32_t row = 0;
    int32_t column = 0;
    double sign = 1.0;
};

// The first and information-type second-order terms of the given places
// of a RAM-form or pattern-form model over its groups (weights N_g / N), added into
// gradient (one per place), block (places x places, full) and cross
// (places x n: with the n free parameters, which reach the moments through
// the dependent parameters by the chain rule).  Returns a LmComputeStatus.
int32_t accumulate_ram_place_terms(PROCSTATE* ps, MODELREC& model,
                                   pelox::evaluate::ObjectiveContext& ctx, int method,
                                   const std::vector<LmPlace>& places, double* gradient,
                                   double* block, double* cross);

// The same for a pattern-form (MSTRUCT) model: region 0 its covariances
// (symmetric), region 1 its means.
int32_t compute_pattern_lm_set(PROCSTATE* ps, MODELREC& model,
                               pelox::evaluate::ObjectiveContext& ctx, const double* h_inverse,
                               const int32_t* active, int method, LmSet& set);

// The same for a COSAN model: one region per matrix, in the form's matrix
// order (symmetric storage for DIA and SYM matrices); the elements that the
// matrix type holds at zero, and every element of an identity matrix, are
// fixed by type.  A candidate's derivative sums the places of its matrix
// in the terms.
int32_t compute_cosan_lm_set(PROCSTATE* ps, MODELREC& model, pelox::evaluate::ObjectiveContext& ctx,
                             const double* h_inverse, const int32_t* active, int method,
                             LmSet& set);

}  // namespace pelox::output
