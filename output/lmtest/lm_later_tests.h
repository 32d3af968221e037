// Tests of the "ModificationIndex" phase beside the LM sets: the stepwise
// Wald test, and the LM tests of releasing equality constraints,
// dependent-parameter places and active boundary constraints.
#pragma once

#include <cstdint>

#include "output/lmtest/lm_equality_places.h"

struct NAMEREF;

namespace pelox::output {

// SINGULAR= for a sweep of pivot k of an information or covariance matrix
// of the parameters, judged as on the matrix with each parameter divided by
// the root of its diagonal element d0 before any sweep (its correlation
// form), so that the parameters' units do not decide: a pivot is swept
// when it is above tol d0, a swept one (-1 / pivot) swept back when its
// size is above tol / d0; the tolerance itself where d0 is not a positive
// number.
double relative_sweep_tolerance(double tol, double d0, bool swept);

// The stepwise Wald test of the n estimates with covariance v (packed,
// order n, with room for a border row: (n+1)(n+2)/2 doubles; it comes back
// as it went in) at the chi-square critical value; the work comes from the
// caller's temporary pool.  Returns 0, or -1 when the work memory is short.
int print_wald_test(PROCSTATE* ps, const double* estimates, double* v, NAMEREF* names, int32_t n,
                    double critical, double singular_tol, int32_t* pool_handle);

// The LM tests of the active boundary constraints, from the gradient and
// the inverse information of the n free parameters (packed).  Returns 0.
int print_lagrange_boundary(PROCSTATE* ps, int32_t n, int32_t active_count,
                            const int32_t* active_codes, const double* gradient,
                            const double* information, double* information_inverse, int method,
                            int32_t* pool_handle);

// The LM tests of releasing one place of each independent parameter of the
// list, from v, the inverse information of the n free parameters (packed;
// swept and swept back), h the information and g the gradient.  Returns 0,
// or -1 when the work memory is short.
int print_lagrange_equality(PROCSTATE* ps, const EqParmList& list, double* v, const double* h,
                            const double* g, int method, int32_t* pool_handle);

// The same for the places of the dependent parameters of the list: the
// released place becomes a free parameter while the others keep the
// parameter's definition.  The programming statements are run at the
// expected changes; the parameter values come back as they were.  Returns
// 0, or -1 when the work memory is short.
int print_lagrange_dep_parm_equality(PROCSTATE* ps, const EqParmList& list, double* v,
                                     const double* h, const double* g, int method,
                                     int32_t* pool_handle);

}  // namespace pelox::output
