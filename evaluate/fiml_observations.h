// FIML observation by observation: the inverse covariance matrix of each
// observation's present variables, moved from one missing-data pattern to
// the next by sweeping only the variables whose presence changes, and the
// walk over a group's incomplete observations that hands each one, with
// its pattern's state, to the objective (mode 1) or to an accumulator of
// its own (mode 2, the seam of the Lagrange-multiplier tests).
#pragma once

#include <cstdint>
#include <vector>

#include "misspattern.h"
#include "moment_deriv.h"

// The state of the current pattern.
struct PATTERNSTATE {
    int32_t present_count = 0;           // p_o
    uint8_t* present = nullptr;          // per variable, 1 = present
    int32_t* pattern_map = nullptr;      // model moment -> position in the pattern's moments, or -1
    double* pattern_inverse = nullptr;   // packed Sigma_o^-1, order p_o
    double* pattern_residual = nullptr;  // x_o - mu_o of the current observation
    double pattern_log_det = 0.0;        // ln|Sigma_o|
};

// Status bytes of the sweep: a pivot not swept, and swept.
inline constexpr char kPivotFree = '0';
inline constexpr char kPivotSwept = '1';

// Sweeps the packed symmetric matrix a (order n) on pivot k, or undoes an
// earlier sweep on k when status[k] says it is swept (Goodnight 1979);
// work holds n doubles.  Starting from Sigma^-1, the rows and columns of the
// pivots never swept hold the inverse of their covariance submatrix.
// Returns the pivot value met, or 0 (nothing done) when its absolute value
// is below `tolerance`.
double sweep_packed_pivot(double* a, int32_t k, int32_t n, char* status, double* work,
                          double tolerance);

// Moves the swept inverse from the current presence bytes to the pattern's
// (list kinds 1-3 toggle the listed variables, 7 lists the present, 8 the
// absent ones; any other kind changes nothing), adding ln|pivot| of each
// sweep to the state's log-determinant, and rebuilds the compact inverse
// when a sweep was made.  0, or 1 when a pivot is below the tolerance.
int32_t sweep_to_pattern(int32_t* sweep_count, double* compact_inverse, double* full_inverse,
                         double* work, char* status, int32_t p, const MISSPATTERN& pattern,
                         PATTERNSTATE& state, double tolerance);

// The model-to-pattern moment map of the present variables: each entry of
// the model-to-group map (W(W+1)/2 covariances, then W means with
// `means`; W = L + n_exo_obs, L = n_endo when recursive, else n_endo_obs)
// becomes the position of that moment among the pattern's packed
// covariances (then its means), or -1.
int32_t compose_pattern_index_map(int32_t* out, const int32_t* model_map, const uint8_t* present,
                                  int32_t p, int32_t n_exo_obs, int32_t n_endo_obs, int32_t n_endo,
                                  int32_t recursive, bool means);

// Where a group's incomplete observations come from: its patterns in
// memory; else its records in memory (each observation its own pattern);
// else a reader that fills p values and the frequency into its buffer and
// says whether there was an observation.  The single complete record joins
// with all variables present (and is not counted as observed values).
struct FimlRecordSources {
    const MISSPATTERN* patterns = nullptr;
    int32_t pattern_count = 0;
    const double* records = nullptr;
    int32_t record_count = 0;
    int32_t record_step = 0;  // doubles per record: p values, then the frequency
    const double* single_complete_record = nullptr;
    bool (*read_next)(void* reader, double* buffer) = nullptr;
    void* reader = nullptr;
};

// Receives one observation of mode 2: its pattern's state and its (floored)
// frequency; nonzero ends the walk with that code.
struct FimlObservationSink {
    int32_t (*observation)(void* user, const PATTERNSTATE& state, double frequency) = nullptr;
    void* user = nullptr;
};

enum FimlMode : int32_t {
    FIML_MODE_OBJECTIVE = 1,  // sums frequency times the observation's kernel value
    FIML_MODE_OBSERVATIONS = 2,
};

// The walk over the group's incomplete observations at implied moments
// Sigma (packed) and mu of its p variables.  Mode 1: *value = sum f_i F_i,
// F_i = ln|Sigma_o| + e_o' Sigma_o^-1 e_o, and *observed = sum f_i p_o over
// the incomplete observations; mode 2: every observation goes to the sink;
// any other mode does nothing.  An observation whose frequency is missing
// or below 1 is skipped; others count by their integer part.  The state's
// pattern map is composed from model_map when it is given.  0, or 1 when
// Sigma or a pivot is below the tolerance, or the sink's code.
int32_t evaluate_fiml_function(double* value, double* observed, const FimlObservationSink* sink,
                               const FimlRecordSources& sources, const double* sigma,
                               const double* mu, int32_t p, const int32_t* model_map,
                               const FORMSIZES& sizes, double tolerance, int32_t mode);
