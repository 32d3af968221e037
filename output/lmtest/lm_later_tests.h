// Tests of the "ModificationIndex" phase beside the LM sets: the stepwise
// Wald test, and the LM tests of releasing active boundary constraints.
#pragma once

#include <cstdint>

struct NAMEREF;

// The stepwise Wald test of the n estimates with covariance v (packed,
// order n, with room for a border row: (n+1)(n+2)/2 doubles; it comes back
// as it went in) at the chi-square critical value; the work comes from the
// caller's temporary pool.  Returns 0, or -1 when the work memory is short.
int print_wald_test(const double* estimates, double* v, NAMEREF* names, int32_t n, double critical,
                    double singular_tol, int32_t* pool_handle);

// The LM tests of the active boundary constraints, from the gradient and
// the inverse information of the n free parameters (packed).  Returns 0.
int print_lagrange_boundary(int32_t n, int32_t active_count, const int32_t* active_codes,
                            const double* gradient, const double* information,
                            double* information_inverse, int method, int32_t* pool_handle);
