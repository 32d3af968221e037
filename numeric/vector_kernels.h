// Element-wise kernels on arrays of doubles: products, scaling, sums,
// strided gathers and scatters, and maximum searches.  No BLAS; they run in
// the procedure's trapping mode.  Counts below 1 mean empty vectors; strides
// are ≥ 1; an output may be the same array as an input, never a partial
// overlap.
#pragma once

namespace pelox::numeric {

// z[i] = x[i]·y[i].
void multiply_vectors_elementwise(double* z, const double* x, const double* y, int n);
// out[i] = a + x[i].
void add_scalar_to_vector(double* out, const double* x, int n, double a);
// y[i] = a·x[i]; y may be x.
void scale_vector_into(double* y, const double* x, int n, double a);
// x[k·incx] = a·x[k·incx] for k < n (no shortcut for a = 0 or 1).
void scale_vector(int n, double a, double* x, int incx);
// Σ x[i]; 0 for n < 1.  Several partial sums: the last bits depend on n.
double sum_vector(const double* x, int n);
// dst[i] = src[i·step], bit-exact copies (NaN payloads kept).
void gather_strided(double* dst, const double* src, int step, int n);
// dst[i·step] = src[i], bit-exact copies.
void scatter_strided(double* dst, int step, const double* src, int n);
// Index of the first largest x[i] (signed comparison); 0 for n < 2.
int find_max_index(const double* x, int n);
// k of the first largest |x[k·incx]|; 0 for n < 2.
int find_max_abs_index(int n, const double* x, int incx);
// max over k < n of |x[k·incx]|; 0 for n < 1 (x not read).
double compute_max_abs_strided(const double* x, int incx, int n);

}  // namespace pelox::numeric
