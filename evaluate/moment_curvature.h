// The terms of the exact (observed) Hessian of a normal-theory criterion
// that come from the second derivatives of the implied moments: with the
// gradient -<K, Sigma_k> - 2 J'mu_k (K = W E W + J J', J = W e for ML),
// differentiating Sigma_k and mu_k once more gives
//   -<K, Sigma_kl> - 2 J'mu_kl,
// the Hessian of phi(theta) = -<K, Sigma(theta)> - 2 J'mu(theta) with K
// and J held fixed.  The first-derivative terms are InformationFactors'.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/discrepancy_kernels.h"
#include "evaluate/model_forms_eval.h"
#include "modelrec.h"
#include "moment_deriv.h"

namespace pelox::evaluate {

// Whether the second derivatives of a model's moments are known here: a
// pattern form (its moments are linear in the parameters) or a RAM form.
bool moment_curvature_known(const MODELREC& model);

// hessian (packed over all parameters) += weight times the Hessian of phi
// for one group of the model, whose kernel state st (at the evaluation's
// point) gives K and J through its moment index map.  `work` holds T and
// T Gamma of the evaluation (RAM form); `values` is the parameter vector.
void add_moment_curvature(const MODELREC& model, const FORMSIZES& sizes, const RamWork& work,
                          const double* values, const int32_t* index_map,
                          const DiscrepancyState& st, double weight, double* hessian);

}  // namespace pelox::evaluate
