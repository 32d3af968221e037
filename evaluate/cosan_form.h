// The COSAN form: implied moments of a sum of matrix-product terms and
// their first derivatives (McDonald 1978, covariance structure analysis).
//   Sigma = sum_t F_t1 ... F_tk P_t F_tk' ... F_t1'
//   mu    = sum_t F_t1 ... F_tk m_t
// with the last factor the term's symmetric central matrix P_t when it has
// one (its mean is then F_t1 ... F_t(k-1) m_t), and each factor a matrix X,
// X^-1 or (I - X)^-1.
#pragma once

#include <cstdint>

#include "languages/cosan_language.h"
#include "moment_deriv.h"

namespace pelox::evaluate {

// Implied covariances (packed, order nvar) and, with out.has_means, means of
// the form at out.parameter_vector, and with `derivatives` their first
// derivatives (mode 1).  A factor whose inverse does not exist stops the
// step (message 2800, return code 999); returns 1 then under a host that
// does not stop, else 0.
int32_t compute_cosan_moments(COSANSPEC& form, bool derivatives, MOMENTDERIV& out);

enum CosanDerivMode : int32_t {
    COSAN_ALL_PARAMETERS = 1,  // every parameter entry into its mapped rows
    COSAN_ONE_ELEMENT = 2,     // one element into a given row
};
// Derivatives of the implied moments into the form's output record
// (form.output, the MOMENTDERIV the moments went to).  COSAN_ALL_PARAMETERS
// lays out and fills the derivative blocks of every parameter of the
// model.  Any other mode adds the derivative with respect to element (row,
// column) of the matrix at `position` of term `term` (position -1: the
// term's mean vector) into row target_row of blocks 3 and 5, which the
// caller has laid out.  Values are the parameter values.  EVAL_OK, or
// EVAL_BAD_ELEMENT for an element outside the model or no output record,
// EVAL_NOT_EVALUABLE for a singular factor.
int32_t compute_cosan_derivatives(COSANSPEC& form, int32_t mode, int32_t term, int32_t position,
                                  int32_t row, int32_t column, int32_t target_row,
                                  const double* values);

}  // namespace pelox::evaluate
