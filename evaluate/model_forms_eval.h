// Evaluators of the internal model forms: implied moments and their first
// derivatives into a MOMENTDERIV, and the dispatcher that picks the form.
#pragma once

#include <cstdint>
#include <vector>

#include "model_forms.h"
#include "moment_deriv.h"

// Relative singularity tolerance of I - B when the PROC option is absent.
inline constexpr double kDefaultSingularity = 1.053671212772351e-8;

// Sizes of a model's internal form (RAM, pattern); false for other forms.
bool form_sizes(int32_t form_code, const void* form, FORMSIZES* out);

// Number of doubles the derivative blocks of a model need (L and p of the
// sizes, the block row counts of its PARMUSE, blocks 4 and 5 with means).
int64_t derivative_buffer_size(const MODELREC& model, const FORMSIZES& sizes, bool with_means);
// Number of doubles of the moments buffer (with the corner when with means).
int64_t moments_buffer_size(const FORMSIZES& sizes, bool with_means);

// Dense work of a RAM evaluation: T = (I - B)^-1 (u x u) and T Gamma (u x m),
// both with their columns contiguous (element (i, j) at j*u + i).
struct RamWork {
    std::vector<double> t;
    std::vector<double> t_gamma;
};

// Implied moments (and with `derivatives` their first derivatives) of a RAM
// form at out.parameter_vector (McArdle and McDonald 1984):
//   Cov(eta) = T (Gamma Phi Gamma' + Gamma C + C' Gamma' + Psi) T'
//   Cov(xi, eta) = (Phi Gamma' + C) T',  Cov(xi) = Phi,
//   E(eta) = T (Wu + Gamma Wm),  E(xi) = Wm.
// EVAL_NOT_EVALUABLE when I - B is singular (relative pivot below `tol`).
int32_t compute_ram_moments(const RAMFORM& form, const MODELREC* model, MOMENTDERIV& out,
                            bool derivatives, double tol, RamWork* work = nullptr);

// First derivatives of the observed moments of a RAM form (mode 1: every
// parameter entry into its rows), from T, T Gamma and the moments just formed.
void compute_ram_derivatives(const RAMFORM& form, const MODELREC& model, MOMENTDERIV& out,
                             const RamWork& work);

// Pattern form: every covariance and mean is a fixed value or a parameter.
int32_t fill_pattern_moments(const PATTERNFORM& form, const MODELREC* model, MOMENTDERIV& out,
                             bool derivatives);

// Dispatcher: form code (kModelOwnForm = the model's own), request code as
// in MomentRequest.  Returns the evaluator's status, 0 for forms it does not
// evaluate.
int32_t evaluate_model_form(int32_t form_code, void* form, MOMENTDERIV& out, MODELREC* model,
                            bool derivatives, int32_t request, double tol = kDefaultSingularity);
