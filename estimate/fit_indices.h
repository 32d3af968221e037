// The fit-index computation: the inputs it gathers from the procedure's
// records, the kernels that fill the fit vectors, and the helpers the fit
// table and other phases share (print masks, residual forms, baselines,
// the chi-square correction, the implied moments of a group).
#pragma once

#include <cstdint>
#include <limits>
#include <memory_resource>
#include <string>
#include <vector>

#include "fit_vector.h"
#include "procstate.h"

namespace pelox::estimate {

// Guards of the fit arithmetic.
inline constexpr double kFitTiny = 2.2250738585072014e-308;  // smallest normalised double
inline constexpr double kFitTiny1 = 2.225073858507202e-308;  // the next larger double
inline constexpr double kFitSqrtTiny = 1.491668147e-154;
inline constexpr double kFitExpLimit = 709.782712893384;

// Chi-square correction types.
enum ChiCorrType : int32_t {
    CHICORR_GIVEN = 1,
    CHICORR_COMPSYM = 2,
    CHICORR_SPHERICITY = 3,
    CHICORR_EQCOVMAT = 4,
    CHICORR_UNCORR = 5,
    CHICORR_FIXCOV = 6,
    CHICORR_TYPEH = 7,
    CHICORR_NONE = 10,
};

// One group as the fit computation sees it.  Matrices are packed lower
// triangles in the group's variable order; `s_means` and `implied_means`
// are used when `means` is set.
struct FitGroup {
    int32_t p = 0;
    int32_t number = 0;  // for messages
    std::string label;   // for messages (the group title)
    const NAMEREF* variables = nullptr;
    double nobs = 0.0;            // N_g
    double incomplete = 0.0;      // m_g
    double weight_count = 0.0;    // n_g
    bool means = false;           // the group's moments include means
    bool means_excluded = false;  // its model has a mean structure that is not analyzed
    std::vector<double> s;        // sample covariances
    std::vector<double> s_means;
    std::vector<double> w;      // weight: GLS S^-1 (or INWGT=), ML the inverse implied covariances
    bool input_weight = false;  // GLS weight read from a data set
    double log_det = 0.0;       // ln|S|, missing when unknown
    double kurtosis = 0.0;      // multivariate kurtosis, missing when not computed
    double fit_value = 0.0;     // F_g at the estimates, missing when it cannot be evaluated
    // FIML: the group's values of the saturated and baseline fits, missing
    // when not fitted.
    double saturated_value = std::numeric_limits<double>::quiet_NaN();
    double baseline_value = std::numeric_limits<double>::quiet_NaN();
    // FIML: the three values above are taken in the group's reference units
    // (so that their differences, the chi-squares, do not round with the
    // data's units); each reported value adds this.
    double units_value = 0.0;
    bool failed = false;          // the model could not be evaluated for this group
    bool implied_ok = false;      // implied moments formed
    std::vector<double> implied;  // implied covariances
    std::vector<double> implied_means;
    // Parameter usage, one cell per independent parameter (mark_model_parameters).
    std::vector<int32_t> usage;
    bool single_model = true;
};

// Everything the kernels read besides the groups.
struct FitInputs {
    int32_t baseline_given = 0;
    BASELINEFIT baseline{};
    int32_t stage = 2;
    int32_t method = 0;  // the call's method code
    int32_t mode = FITMODE_OVERALL;
    std::vector<FitGroup> groups;
    double total = 0.0;      // T
    double fit_value = 0.0;  // F, missing when it cannot be evaluated
    // FIML: what the reported F (and F_sat, F0) add to fit_value (and the
    // saturated and baseline records' value), as FitGroup::units_value.
    double units_value = 0.0;
    // Parameter table and constraint status.
    int32_t q = 0;
    int32_t equality_mix = 0;  // E_mix
    int32_t equality_lin = 0;  // E_lin
    int32_t inequality_rows = 0;
    int32_t dropped = 0;                   // D
    int32_t active = 0;                    // A
    int32_t active_bounds = 0;             // A_b
    int32_t active_lin = 0;                // A_lin
    const int32_t* bound_codes = nullptr;  // q or null
    // q flags or empty: 1 for an active bound that the equality rows (and
    // the active bounds before it) already hold (bounds_held_by_equalities).
    std::vector<uint8_t> bounds_held;
    // q flags or null: 1 for a parameter that reaches no moment at the
    // estimates (U), out of the parameter count like X.
    const int32_t* unreached = nullptr;
    // Linear-constraint rows in row order: parameters of their entries.
    std::vector<std::vector<int32_t>> row_parms;
    std::vector<int32_t> row_status;   // per row, empty when unknown
    std::vector<int32_t> row_dropped;  // per equality row, -10000 dropped
    bool no_adjust_df = false;
    double df_reduce = 0.0;
    // Saturated and baseline fits (FIML): null when none.
    const FITRESULT* saturated = nullptr;
    const FITRESULT* baseline_fit = nullptr;
    int32_t saturated_status = SATURATED_NOT_FITTED;
    // Options of the call.
    double alpha_rmsea = 0.05;  // tail probabilities (already halved)
    double alpha_ecvi = 0.05;
    double close_fit = 0.05;
    double chi_c = 0.0;  // correction factor
    int32_t chi_type = CHICORR_NONE;
    // Work memory of the residual-based indices; a request it cannot serve
    // (std::bad_alloc) leaves the group's and the overall RMR, SRMR and GFI
    // missing with a message instead of ending the step.
    std::pmr::memory_resource* work_memory = std::pmr::get_default_resource();
};

// Derived flags of one call.
struct FitFlags {
    int32_t effective_method = 0;
    bool no_chisq = false;
    bool fiml = false;
    bool lsfiml = false;
    bool means = false;
    bool means_excluded = false;
    bool saturated_usable = true;
    bool baseline_usable = true;
};

FitFlags derive_fit_flags(const FitInputs& in);
int32_t effective_fit_method(int32_t method);

// The default print mask (49 bytes, FITMASK_HIDDEN = not shown) of the
// step; method is the effective method.  Returns 0.
int make_fit_print_mask(const PROCSTATE* ps, uint8_t* mask, int32_t k, int32_t means,
                        int32_t overall, int32_t no_chisq, int32_t method, int32_t baseline_given);
// The default print mask with the two inputs it reads from the step
// spelled out: whether the first group's kurtosis is present and whether
// the step has a baseline FITRESULT.
int make_fit_print_mask_with(uint8_t* mask, int32_t k, int32_t means, int32_t overall,
                             int32_t no_chisq, int32_t method, int32_t baseline_given,
                             bool kurtosis_present, bool baseline_record);

// The last FITINDEX statement of the step (null without one); with `note`,
// message 1998 once when there are several.
STMTNODE* find_fitindex(PROCSTATE* ps, bool note);

// The selection mask of a FITINDEX statement node (all shown without one).
void make_fit_selection_mask(uint8_t* mask, const STMTNODE* fitindex);

// Residual forms and baselines over packed moments: R and S hold the c
// packed covariances followed, with means, by the p means.
double compute_residual_quadratic_form(const double* w, const double* r, int32_t p, bool means,
                                       int32_t method);
// The size of a WLS, DWLS or GLS value whose weight was read from a data
// set, as the optimizer takes it (evaluate::wls_value_size,
// evaluate::gls_value_size); 1 for a weight formed from the data, another
// method, or where it cannot be had.
double given_weight_value_size(const FitGroup& g, int method);
double compute_baseline_fit_value(int32_t method, bool general_weight, const double* s,
                                  const double* w, int32_t p, double log_det, bool means,
                                  const FitGroup* group);

// The correction factor of a test of a covariance structure.
double compute_chisq_correction(int32_t type, double x, const std::vector<FitGroup>& groups,
                                int32_t count, double w);
// The choice of c for one call (messages as they apply); the default mask
// decides whether a chi-square is shown at all.
void choose_chisq_correction(FitInputs& in, const FitFlags& flags, const uint8_t* default_mask,
                             const STMTNODE* options, const STMTNODE* fitindex, bool automatic);

// Which of the n parameters' active bounds (codes 1, -1 and 2) the
// equality rows (count x n, row major) already hold: a bound whose
// parameter the rows, with the active bounds of the parameters before it,
// leave no freedom.  One flag per parameter; all 0 without rows or codes.
std::vector<uint8_t> bounds_held_by_equalities(int32_t n, const std::vector<double>& rows,
                                               const int32_t* bound_codes);

// Marks the parameters that a model uses: 1 covariance structure, 2 mean
// structure only.
void mark_model_parameters(int32_t* usage, int32_t q, const MODELREC* model);

// The hard guard of the critical-N search.
inline constexpr int kCriticalNMaxSteps = 1000000;
// The largest total sample size whose corrected chi-square stays below
// crit, stepping from the start value o; missing when the search does not
// settle within kCriticalNMaxSteps steps.
double search_critical_n(double o, double crit, double f_corrected, double e0, int32_t type,
                         const std::vector<FitGroup>& groups, double total);

// What the model-information step hands to the other indices.
struct FitTotals {
    double chisq = 0.0;  // missing after a negative or uncomputable value
    double q_eff = 0.0;  // effective parameter count
};
// Results of fill_model_information.
enum ModelInformationResult : int {
    MODELINFO_DONE = 0,
    MODELINFO_NO_OBSERVATIONS = 1,  // the groups hold no observation: the call ends quietly
};
const char* model_information_result_name(int result);
// Model information, baseline, chi-square, df and p-value (slots 0-21).
ModelInformationResult fill_model_information(FitInputs& in, const FitFlags& flags,
                                              std::vector<FITVECTOR>& vectors, FitTotals& totals);
// The absolute, parsimony and incremental indices; `elliptic_shown` tells
// whether the default mask shows the elliptic rows.
void fill_fit_statistics(FitInputs& in, const FitFlags& flags, std::vector<FITVECTOR>& vectors,
                         const FitTotals& totals, bool elliptic_shown);

// Fills the vectors (k + 1 for FITMODE_GROUPS with several groups, else
// one): model information, chi-square, then the other indices.  Returns 0,
// or 1 when the call ends without output (no observations).
int fill_fit_vectors(FitInputs& in, const FitFlags& flags, std::vector<FITVECTOR>& vectors,
                     bool elliptic_shown);

// Gathers the inputs of one call from the procedure state: groups, sample
// moments, F and F_g at the current parameter values, implied moments.
void gather_fit_inputs(PROCSTATE* ps, FitInputs& in);

}  // namespace pelox::estimate
