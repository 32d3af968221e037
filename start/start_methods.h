// The initial estimation of RAM-form models: the per-model sequence, the
// routines it runs between methods and the per-model methods, all working
// on one model's start-value work set.
//
// Work set of one model (prepared by the driver, released after it):
// - working vector: one double per parameter of the step in parameter-table
//   order; a missing value (any value whose exponent bits are all ones)
//   means "no start value yet"; methods only fill such elements;
// - entry start values: form.entry_starts[block][k] for the k-th parameter
//   entry of each block, all missing when the sequence begins; a method
//   proposes a value by writing it there and the transfer averages them;
// - working moment matrix: packed lower triangle over the model's n
//   variables in matrix positions, the observed block holding the pooled
//   sample covariances and every other element missing at the start;
// - mean vector: n pooled sample means (latent ones missing), only with a
//   mean structure;
// - position map: the matrix position of each model variable (dependent
//   variables first, then independent ones);
// - row-complete flags: n ints, 1 when row i of the moment matrix has no
//   missing element.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model_forms.h"

namespace pelox::start {

// Which methods gave start values, shared by all models of one run of the
// initial-estimation driver.
struct STARTRESULT {
    int32_t slot[10];
};
enum StartResultSlot : int32_t {
    START_ALL_GIVEN = 0,        // every parameter had a value before any method
    START_USER = 1,             // some value was given by the user
    START_OBSERVED = 2,         // values from the moments of observed variables
    START_RANDOM = 3,           // random values
    START_LATENT_PRIMARY = 4,   // the primary latent-variable method
    START_FILL_IN = 5,          // joint LS, regression, covariances, means
    START_LATENT_FALLBACK = 6,  // the fallback latent-variable method
    START_2SLS = 7,             // two-stage least squares
    START_DEFAULTS = 8,         // default values were needed
    START_NO_MEMORY = 9,        // a method ran out of memory
};

// Per-model method results: 0 success, 10 out of memory (slot 9 set), other
// values failure.
inline constexpr int kStartNoMemory = 10;

// Outcome of the path and mean methods, in the codes above: the sequence
// transfers proposals only after kProposed.
enum class StartOutcome : int {
    kProposed = 0,         // values or proposals written
    kNothingProposed = 1,  // the method does not apply, or found nothing to propose
    kSingular = -1,        // a factorization of the method's system failed
    kMissingMoment = -2,   // a moment the method needs is missing
    kNoMemory = kStartNoMemory,
};
const char* start_outcome_name(StartOutcome outcome);

// The default singularity tolerance of the factorisations of this phase.
inline constexpr double kStartSingularity = 1.053671212772351e-8;

// The per-model sequence of a RAM-form model.
void estimate_general_starts(RAMFORM* form, double* moments, double* means,
                             const int32_t* positions, int32_t* row_flags, double* working,
                             STARTRESULT* result);

// Routines the sequence runs between methods.
void propagate_path_moments(RAMFORM* form, int32_t end, int32_t start, double* moments,
                            const int32_t* positions, const double* working);
// The row-complete flags of the working moment matrix of order `order`.
void mark_complete_rows(const double* moments, int32_t order, int32_t* row_flags);
int count_missing_entries(RAMFORM* form, int32_t order, const double* moments,
                          const double* working, int32_t* row_flags, int32_t parm_count,
                          int32_t kind);
void collect_entry_starts(MODELREC* model, double* working, int32_t parm_count);

// The per-model methods.
int estimate_latent_starts_primary(RAMFORM* form, double* moments, const int32_t* positions,
                                   int32_t* row_flags, double* working, STARTRESULT* result);
int estimate_latent_starts_fallback(RAMFORM* form, double* moments, const int32_t* positions,
                                    int32_t* row_flags, double* working, STARTRESULT* result);
int estimate_latent_covariances_by_composites(RAMFORM* form, double* moments,
                                              const int32_t* positions, double* working);
StartOutcome estimate_path_starts_joint(RAMFORM* form, double* moments, const int32_t* positions,
                                        double* working, double tolerance, STARTRESULT* result);
StartOutcome estimate_path_starts_2sls(RAMFORM* form, double* moments, const int32_t* positions,
                                       int32_t* row_flags, double* working, STARTRESULT* result);
StartOutcome estimate_path_starts_regression(RAMFORM* form, double* moments,
                                             const int32_t* positions, double* working,
                                             double tolerance, STARTRESULT* result);
int estimate_covariance_starts(RAMFORM* form, double* moments, const int32_t* positions,
                               double* working, STARTRESULT* result);
// Alternative path start values of a model with feedback loops whose
// current path values put det(I - B) at or beyond zero: each candidate is a
// list of (parameter, value) pairs replacing values the path methods found
// (those without a value in before_paths).  Empty when the loops are not
// near singular or no alternative can be formed.
using FeedbackCandidate = std::vector<std::pair<int32_t, double>>;
std::vector<FeedbackCandidate> feedback_start_candidates(const RAMFORM& f, const double* moments,
                                                         const int32_t* positions,
                                                         const double* working,
                                                         const double* before_paths);
// The step's objective at a complete vector of start values (ML for the
// methods the evaluator lacks); missing when it cannot be evaluated there.
double start_objective(const double* working);

// Parameters still without a value among the n of working.
int count_missing_values(const double* working, int32_t n);
// The running count of missing values and the slots it credits:
// record(slot) sets the slot when fewer values are missing than at best.
struct StartProgress {
    const double* working;
    int32_t parm_count;
    STARTRESULT* result;
    int best;
    void record(int slot);
};

// The sequence of a FACTOR model (exploratory, or with more than half of
// its loadings free), in place of the general one.
void estimate_factor_starts(RAMFORM* form, double* moments, double* means, const int32_t* positions,
                            int32_t* row_flags, double* working, STARTRESULT* result);
// Free loadings, and free unique and factor (co)variances, still missing.
int count_missing_loading_entries(RAMFORM* form, const double* working);
int count_missing_variance_entries(RAMFORM* form, const double* working);
// Loadings and unique variances of a FACTOR model from the principal
// factors of S - Psi; *done is set when a value was proposed.  Returns 1
// for a model of another language, else 0.
int compute_factor_analytic_start(int* done, RAMFORM* form, double* moments,
                                  const int32_t* positions, double* working, STARTRESULT* result);

StartOutcome estimate_mean_starts(RAMFORM* form, double* means, const int32_t* positions,
                                  double* working, STARTRESULT* result);

}  // namespace pelox::start
