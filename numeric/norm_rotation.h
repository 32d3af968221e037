// Scaled Euclidean norm and plane rotations of strided vectors.
#pragma once

namespace pelox::numeric {

// ‖x‖₂ of the strided vector, scaled by its largest magnitude c so that no
// square overflows or underflows: c·√Σ(x_k/c)², negligible terms skipped.
// A single nonzero element v gives |v| exactly; 0 for n < 1.
double compute_norm2(int n, int incx, const double* x);

// (x_k, y_k) ← (c·x_k + s·y_k, c·y_k − s·x_k) for k < n, positive strides.
void apply_plane_rotation(double* x, int incx, double* y, int incy, int n, double c, double s);

// The same rotation with the argument order and stride rules of the BLAS
// DROT: a negative stride starts at (1 − n)·inc.  s == 0 does nothing
// (whatever c); c == 0 swaps with y negated, without multiplying.
void rotate_vectors(int n, int incx, int incy, double c, double s, double* x, double* y);

}  // namespace pelox::numeric
