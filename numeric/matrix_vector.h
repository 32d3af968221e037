// Matrix-vector products: general row-stored matrices, quadratic forms and
// single rows of row-packed symmetric matrices.
#pragma once

namespace pelox::numeric {

// Argument codes of multiply_matrix_vector (the negated argument position).
enum class GemvStatus : int {
    kOk = 0,
    kBadRows = -1,
    kBadColumns = -2,
    kBadLeadingDimension = -6,
    kBadIncrementX = -8,
    kBadIncrementY = -11,
};
const char* gemv_status_name(int code);

// y ← beta·y + alpha·op(A)·x for the row-stored m×n matrix A (element (i,j)
// at A[i·lda + j]); op(A) = A when trans == 0, A' otherwise.  beta == 0
// clears y (NaN included); with trans ≠ 0 a row whose x element is exactly 0
// is skipped.  Returns 0 or a GemvStatus code before touching y.
int multiply_matrix_vector(int trans, int m, int n, double alpha, const double* A, int lda,
                           const double* x, int incx, double beta, double* y, int incy);

// Quadratic forms with the row-packed symmetric A of order n.  k == 1:
// out[0] = x'Ax for X = x.  k > 1: for j < k and l ≤ j, out receives
// x_l'·A·x_j in row-packed order (the packed k×k matrix X'AX); the columns
// x_j of X are contiguous blocks of n.  acc ≠ 0 adds to out instead of
// storing.  work holds n doubles (used only for k > 1); k < 1 does nothing.
void compute_quadratic_form_packed(const double* A, int n, const double* X, int k, double* out,
                                   double* work, int acc);

// Σ_{j<n} a(i,j)·x[j] where row points at a(i,0) of a row-packed symmetric
// matrix; entries right of the diagonal are found by walking down column i.
// 0 for n < 1.
double compute_packed_row_dot(const double* row, int i, const double* x, int n);

}  // namespace pelox::numeric
