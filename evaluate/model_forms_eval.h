// Evaluators of the internal model forms: implied moments and their first
// derivatives into a MOMENTDERIV, and the dispatcher that picks the form.
#pragma once

#include <cstdint>
#include <vector>

#include "model_forms.h"
#include "moment_deriv.h"
#include "numeric/machine_constants.h"

namespace pelox::evaluate {

// Relative singularity tolerance of I - B when the PROC option is absent.
inline constexpr double kDefaultSingularity = pelox::numeric::kSqrtUnitRoundoff;

// Sizes of a model's internal form (RAM, pattern); false for other forms.
bool form_sizes(int32_t form_code, const void* form, FORMSIZES* out);

// Number of doubles the derivative blocks of a model need (L and p of the
// sizes, the block row counts of its PARMUSE, blocks 4 and 5 with means).
int64_t derivative_buffer_size(const MODELREC& model, const FORMSIZES& sizes, bool with_means);
// Number of doubles of the moments buffer of n variables: the packed
// covariances, and with means the n means and the corner, (n+1)(n+2)/2.
int64_t moments_buffer_size(int64_t n, bool with_means);
// The same for the n_endo + n_exo variables of a form.
int64_t moments_buffer_size(const FORMSIZES& sizes, bool with_means);

// Dense work of a RAM evaluation: T = (I - B)^-1 (u x u) and T Gamma (u x m),
// both with their columns contiguous (element (i, j) at j*u + i).
// With request 6 or 7 also the extra outputs for latent-variable scores:
// intercept_means = T Wu (u, with means), exo_cov = Phi (packed m) and
// residual_cov (packed u): request 6 the T Psi T' terms of the Psi entries
// among observed endogenous variables, request 7 all of T Psi T'.
struct RamWork {
    std::vector<double> t;
    std::vector<double> t_gamma;
    std::vector<double> intercept_means;
    std::vector<double> residual_cov;
    std::vector<double> exo_cov;
    // For each row of the first derivative block (the covariances among
    // the observed endogenous variables): variables that cover its
    // nonzeros (each nonzero has an index among them), ascending, when
    // cover_known[row] is set; every variable otherwise.
    std::vector<std::vector<int32_t>> cover;
    std::vector<uint8_t> cover_known;
    // Set by the caller when the derivative buffer still holds the rows of
    // this form's last evaluation with derivatives, untouched since: the
    // covers above then say where they hold nonzeros, and only those rows
    // and columns are cleared (the first block of a large model takes
    // hundreds of megabytes).
    bool rows_as_left = false;
    // Set by the caller when the derivative buffer holds zeros only (taken
    // anew, never written): nothing in the first block needs clearing, and
    // the pages of rows that stay zero are not touched.
    bool rows_zero = false;
    // The derivatives' work (a column of the moments; the nonzeros of an
    // update), kept for its capacity.
    std::vector<double> column;
    std::vector<int32_t> support;
};

// Implied moments (and with `derivatives` their first derivatives) of a RAM
// form at out.parameter_vector (McArdle and McDonald 1984):
//   Cov(eta) = T (Gamma Phi Gamma' + Gamma C + C' Gamma' + Psi) T'
//   Cov(xi, eta) = (Phi Gamma' + C) T',  Cov(xi) = Phi,
//   E(eta) = T (Wu + Gamma Wm),  E(xi) = Wm.
// EVAL_NOT_EVALUABLE when I - B is singular (relative pivot below `tol`).
// `request` 6 or 7 (REQ_SCORES_*) also forms the extra outputs into *work.
int32_t compute_ram_moments(const RAMFORM& form, const MODELREC* model, MOMENTDERIV& out,
                            bool derivatives, double tol, RamWork* work = nullptr,
                            int32_t request = 0);

// First derivatives of the observed moments of a RAM form (mode 1: every
// parameter entry into its rows), from T, T Gamma and the moments just formed.
void compute_ram_derivatives(const RAMFORM& form, const MODELREC& model, MOMENTDERIV& out,
                             RamWork& work);

// Pattern form: every covariance and mean is a fixed value or a parameter.
int32_t fill_pattern_moments(const PATTERNFORM& form, const MODELREC* model, MOMENTDERIV& out,
                             bool derivatives);

// Derivative blocks of the pattern form alone.  PATTERN_ALL_PARAMETERS lays
// out and fills the blocks of every parameter (the other arguments unused).
// Any other mode adds 1 for one element of a parameter the model does not
// have yet, in row `row` of a block with `row_count` rows: kind
// PATTERN_COV_ELEMENT covariance (i, j) in block 3, PATTERN_MEAN_ELEMENT mean
// i in block 5 (only with has_means); other kinds change nothing.
// EVAL_OK, or EVAL_BAD_ELEMENT for an element or row outside the blocks.
enum PatternDerivMode : int32_t { PATTERN_ALL_PARAMETERS = 1, PATTERN_ONE_ELEMENT = 2 };
enum PatternElementKind : int32_t { PATTERN_COV_ELEMENT = 0, PATTERN_MEAN_ELEMENT = 1 };
int32_t fill_derivative_pattern(const PATTERNFORM& form, const MODELREC& model, MOMENTDERIV& out,
                                int32_t mode, int32_t kind, int32_t i, int32_t j, int32_t row,
                                int64_t row_count);

// Dispatcher: form code (kModelOwnForm = the model's own), request code as
// in MomentRequest.  Returns the evaluator's status, 0 for forms it does not
// evaluate.  A RAM form's work (and, for requests 6 and 7, its extra
// outputs) is left in *ram_work when the caller passes one.
int32_t evaluate_model_form(int32_t form_code, void* form, MOMENTDERIV& out, MODELREC* model,
                            bool derivatives, int32_t request, double tol = kDefaultSingularity,
                            RamWork* ram_work = nullptr);

}  // namespace pelox::evaluate
