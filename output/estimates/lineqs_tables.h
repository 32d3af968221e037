// The estimate tables of a LINEQS model: its equations (LINEQSEq), its
// direct effects (LINEQSEffects) and, in matrix form, its vectors and
// matrices; what they share about the record's numbering and row order.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/standardized_solution.h"
#include "modelrec.h"
#include "output/results_phase.h"

struct LINEQSSPEC;
struct VARSPEC;
struct PAIRSPEC;

namespace pelox::output {

// LINEQSEqInit, LINEQSEq or LINEQSEqStd by the phase (model set-up,
// estimates, standardized).
void print_lineqs_equations(MODELREC* model, ResultsPhase phase, pelox::evaluate::STDSOLEVAL* ev);
// LINEQSEffects (estimates phase) or LINEQSEffectsStd (standardized phase);
// nothing in the model set-up phase.
void print_lineqs_effects(MODELREC* model, ResultsPhase phase, pelox::evaluate::STDSOLEVAL* ev);
// LINEQSAlpha, LINEQSNu (with a mean structure, not standardized),
// LINEQSBeta, LINEQSGamma and LINEQSPhi.
void print_lineqs_matrices(MODELREC* model, LINEQSSPEC* spec, ResultsPhase phase,
                           pelox::evaluate::STDSOLEVAL* ev);

// The number of variables that are not error terms (dependent and
// exogenous): a variable numbered at or above it is an error or disturbance.
int32_t lineqs_non_error_count(const LINEQSSPEC* spec);
// The equations in the order the tables show them: as written, or with
// the ordered-specification switch (ordered) those of the observed
// dependents first, then those of the latent ones.
std::vector<int> lineqs_row_order(const LINEQSSPEC* spec, bool ordered);

// The list tables of the list form: LINEQSVarExog, LINEQSMeans (phases 0
// and 2) and LINEQSCovExog.
void print_lineqs_variance_list(MODELREC* model, const LINEQSSPEC* spec, ResultsPhase phase,
                                pelox::evaluate::STDSOLEVAL* ev);
void print_lineqs_means_list(MODELREC* model, const LINEQSSPEC* spec, VARSPEC* user,
                             int32_t user_count, VARSPEC* added, int32_t added_count,
                             ResultsPhase phase);
void print_lineqs_covariance_list(MODELREC* model, const LINEQSSPEC* spec, PAIRSPEC* pairs,
                                  int32_t count, PAIRSPEC* added, int32_t added_count,
                                  ResultsPhase phase, pelox::evaluate::STDSOLEVAL* ev);

}  // namespace pelox::output
