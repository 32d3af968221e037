// Tests of the "ModificationIndex" phase beside the LM sets: the stepwise
// Wald test and the LM test for active boundary constraints.  Until they
// are built their entries are placeholders (lmtest_placeholders.cc).
#pragma once

#include <cstdint>

struct NAMEREF;

// The stepwise Wald test of the n estimates with covariance v (packed,
// order n; the callee may work on it) at the chi-square critical value.
// Returns 0, or -1 on failure.
int print_wald_test(const double* estimates, double* v, NAMEREF* names, int32_t n, double critical,
                    double singular_tol, int32_t* pool_handle);

// The LM tests of the active boundary constraints.  Returns 0.
int print_lagrange_boundary(int32_t n, int32_t active_count, const int32_t* active_codes,
                            const double* gradient, const double* information,
                            double* information_inverse, int method, int32_t* pool_handle);
