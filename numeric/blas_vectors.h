// Level-1 vector operations over the BLAS: dot products, sum and maximum of
// absolute values, scaled vector additions.  Every BLAS call runs under the
// convention of blas_calls.h; short vectors and the out-of-place additions
// are computed inline in the trapping mode.
#pragma once

namespace pelox::numeric {

// Σ x[i]·y[i], i < n; inline for short vectors, guarded DDOT otherwise; 0
// for n < 1.
double compute_dot(const double* x, const double* y, int n);
// Σ x[i·incx]·y[i·incy]; inline for short vectors with positive strides,
// guarded DDOT otherwise; 0 for n < 1.
double compute_dot_strided(const double* x, int incx, const double* y, int incy, int n);
// Σ |x[i·incx]|; guarded DASUM; 0 for n < 1.
double compute_abs_sum(const double* x, int incx, int n);
// max |x[i]|, i < n; 0 for n < 1.  NaN elements never win (a NaN in x[0]
// is returned as NaN), exactly as the reference IDAMAX search, but with
// quiet comparisons, so a missing value in x cannot trap.
double compute_max_abs(const double* x, int n);

// y[i] ← y[i] + a·x[i].  n < 1 or a == 0: nothing (x is not read).
void add_scaled_vector(double* y, const double* x, int n, double a);
// y[i] ← y[i] + a·x[i·incx].  n < 1 or a == 0: nothing.
void add_scaled_vector_stride_x(double* y, const double* x, int incx, int n, double a);
// z[i] ← y[i] + a·x[i].  z may be y or x (same address); no partial overlap.
// With z distinct from y and a == 0, z becomes a copy of y.
void add_scaled_vector_into(double* z, const double* y, const double* x, int n, double a);
// z[i] ← y[i] + x[i].  z may be y or x (same address); no partial overlap.
void add_vectors_into(double* z, const double* y, const double* x, int n);

}  // namespace pelox::numeric
