// The standardized solution of one model: path coefficients, covariances
// and effects in the metric of unit variances, with delta-method variances.
#pragma once

#include <cstdint>
#include <vector>

#include "modelrec.h"

namespace pelox::evaluate {

// One element to standardize.
struct STDSOLITEM {
    double estimate = 0.0;      // in: the unstandardized value (parameter, fixed value or effect)
    double std_value = 0.0;     // out: the standardized value (missing when a variance is tiny)
    double std_variance = 0.0;  // out: delta-method variance (of the effect for kind 3)
    int32_t parameter = -1;     // kinds 1, 2: the element's parameter, -1 when fixed
    int32_t effect_part = 0;    // kinds 3, 4: 0 total, 1 direct, -1 indirect
    int32_t kind = 1;           // StdSolKind
    int32_t row = 0;            // model numbering; RAM: u + m + i is the error of endogenous i
    int32_t column = 0;
    uint8_t row_is_error = 0;
    uint8_t column_is_error = 0;
};

enum StdSolKind : int32_t {
    STD_PATH = 1,        // effect of the column variable on the row variable
    STD_COVARIANCE = 2,  // covariance of the row and column variables
    STD_EFFECT_SE = 3,   // standard error of an unstandardized effect only
    STD_EFFECT = 4,      // standardized effect
};
const char* std_sol_kind_name(int32_t kind);

enum StdSolMode : int32_t {
    STD_MODE_SET_UP = 5,
    STD_MODE_FREE = 6,
    STD_MODE_STANDARDIZE = 7,
};
const char* std_sol_mode_name(int32_t mode);

// The per-model record: the caller fills the first block, set-up the rest.
struct STDSOLEVAL {
    int32_t n_parameters = 0;
    bool want_variances = true;
    bool want_se = false;
    bool want_effects = false;
    MODELREC* model = nullptr;
    const double* parameter_values = nullptr;
    const double* estimate_cov = nullptr;  // packed, order n_parameters
    // Set-up results (RAM: u endogenous then m exogenous, form order).
    int32_t u = 0, m = 0;
    std::vector<double> total_effects;      // RAM: T, u x u row by row
    std::vector<double> exo_total_effects;  // RAM: T Gamma, u x m row by row
    std::vector<double> endo_cov;           // RAM: implied Cov(eta), packed
    std::vector<double> endo_exo_cov;       // RAM: implied Cov(eta, xi), u x m row by row
    std::vector<double> variances;          // all variables
    std::vector<double> error_variances;    // RAM: diagonal of Psi
    int32_t tiny_variance_count = 0;        // variances below DBL_MIN
    bool set_up_done = false;
    bool set_up_failed = false;  // mode 7 then gives missing values
};

// A variance at or below this cannot scale (the smallest normal double).
inline constexpr double kTinyVariance = 2.2250738585072014e-308;
// A delta-method gradient whose every entry is at most this fraction of the
// terms that made it (they cancel) is no dependence.
inline constexpr double kNoDerivative = 1e-10;

// Mode 7's result when the work memory of the standard error is refused:
// the standardized value stands, without a standard error.
inline constexpr int32_t kStandardizeNoMemory = -1;

// Modes 5 (set up: implied variances, effects and covariances at the current
// values; 0, or EVAL_NOT_EVALUABLE when the model cannot be evaluated there),
// 6 (free the buffers) and 7 (standardize *item: 0; 1 when a variance is
// tiny or the set-up failed, std_value then missing; kStandardizeNoMemory).
// *flag is 1 after mode 7 when the element has no standard error.  Other
// modes do nothing.
int32_t evaluate_standardized_solution(int32_t* flag, STDSOLEVAL& ev, int32_t mode,
                                       STDSOLITEM* item);

// Whether an element that mode 7 standardized (status 0) without a standard
// error, while standard errors were computed, is a constant of the model:
// its standardized value depends on no free parameter (the standardized
// variance of an exogenous variable is 1 by definition).
inline bool standardized_constant(const STDSOLEVAL& ev, int32_t status, int32_t flag) {
    return status == 0 && flag != 0 && ev.want_se && ev.estimate_cov != nullptr;
}

// Adds dVar/dtheta of internal variable a (the error of endogenous a with
// `error`) of a RAM-form model into w (n_parameters); clears *flag when it
// adds a term.
void implied_variance_derivatives(int32_t* flag, double* w, const STDSOLEVAL& ev, int32_t a,
                                  bool error);

// Message 2170 for a model with tiny implied variances (after set-up).
void report_tiny_variances(const STDSOLEVAL& ev);

}  // namespace pelox::evaluate
