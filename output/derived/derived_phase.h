// Entry points of the effects and derived results, which the results driver
// calls per model and phase.
#pragma once

#include <cstdint>

#include "output/results_phase.h"
#include "procstate.h"
#include "statistics_rows_writer.h"

struct MODELREC;

namespace pelox::evaluate {
struct STDSOLEVAL;
struct STDSOLITEM;
}  // namespace pelox::evaluate

namespace pelox::output {

// Where a model's derived results go: the printed tables unless
// `no_print`, and the rows of the statistics data sets through `rows`
// when some group writes one (null otherwise).
struct DerivedOutputs {
    const StatisticsRowsWriter* rows = nullptr;
    bool no_print = false;
};

// The mixture table of a phase.
void print_mixture_summary(PROCSTATE* ps, ResultsPhase phase);
// The table SqMultCorr of one model (error variance, total variance and
// R-square of every dependent variable) at the current estimates.  0, also
// when the model lists no dependent variable; kAllocFailed (-1999) when the
// variances could not be had for lack of memory (nothing printed).
int32_t print_sq_mult_corr(PROCSTATE* ps, MODELREC* model);
// The Determination table of one model; kAllocFailed (-1999) when its
// covariance matrices do not fit in memory (no table), else 0.
int32_t print_determination(PROCSTATE* ps, MODELREC* model);
// The predicted moments of the latent variables and the latent-score
// coefficients of a model, with their statistics rows.
void print_latent_moments_and_scores(PROCSTATE* ps, MODELREC* model, const DerivedOutputs& out);
// The Stability table of a model (unless `no_print`): a StabilityResult,
// kUnstable when effects cannot be computed for the model, or kAllocFailed.
int print_stability(PROCSTATE* ps, MODELREC* model, bool no_print);
// The effects of a model: plain (item kind 3, estimates phase) or
// standardized (kind 4, standardized phase), with their statistics rows.
void report_effects(PROCSTATE* ps, pelox::evaluate::STDSOLEVAL* ev,
                    pelox::evaluate::STDSOLITEM* item, int method, const DerivedOutputs& out);
void report_effpart(PROCSTATE* ps, pelox::evaluate::STDSOLEVAL* ev,
                    pelox::evaluate::STDSOLITEM* item, int method, ResultsPhase phase);

}  // namespace pelox::output
