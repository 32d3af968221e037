// General matrix-vector product and packed symmetric quadratic forms.
#include "numeric/matrix_vector.h"

#include "numeric/blas_vectors.h"

namespace pelox::numeric {

// Takes the int returned by multiply_matrix_vector. The switch has no default, so a value outside
// the enumeration drops through to "unknown".
const char* gemv_status_name(int code) {
    switch (static_cast<GemvStatus>(code)) {
        case GemvStatus::kOk:
            return "ok";
        case GemvStatus::kBadRows:
            return "negative row count";
        case GemvStatus::kBadColumns:
            return "negative column count";
        case GemvStatus::kBadLeadingDimension:
            return "leading dimension below column count";
        case GemvStatus::kBadIncrementX:
            return "negative x increment";
        case GemvStatus::kBadIncrementY:
            return "negative y increment";
    }
    return "unknown";
}

// A is stored by rows, and m and n are its own rows and columns whichever way trans points. The
// first bad argument decides the code, before y is touched.
int multiply_matrix_vector(int trans, int m, int n, double alpha, const double* A, int lda,
                           const double* x, int incx, double beta, double* y, int incy) {
    if (m < 0) return static_cast<int>(GemvStatus::kBadRows);
    if (n < 0) return static_cast<int>(GemvStatus::kBadColumns);
    if (lda < n) return static_cast<int>(GemvStatus::kBadLeadingDimension);
    if (incx < 0) return static_cast<int>(GemvStatus::kBadIncrementX);
    if (incy < 0) return static_cast<int>(GemvStatus::kBadIncrementY);
    // An empty matrix leaves y as it is, even when beta is not 1.
    if (m == 0 || n == 0) return 0;
    if (alpha == 0.0 && beta == 1.0) return 0;

    const int ylen = trans != 0 ? n : m;
    if (beta != 1.0) {
        // Zero is assigned, not multiplied in, so y may come in unset or holding NaN;
        // apply_reflector passes its work array this way.
        if (beta == 0.0) {
            for (int i = 0; i < ylen; ++i) y[static_cast<long>(i) * incy] = 0.0;
        } else {
            for (int i = 0; i < ylen; ++i) y[static_cast<long>(i) * incy] *= beta;
        }
    }
    if (alpha == 0.0) return 0;

    if (trans == 0) {
        for (int i = 0; i < m; ++i) {
            const double* row = A + static_cast<long>(i) * lda;
            double t = 0.0;
            for (int j = 0; j < n; ++j) t += row[j] * x[static_cast<long>(j) * incx];
            double& yi = y[static_cast<long>(i) * incy];
            yi = alpha * t + yi;
        }
    } else {
        // The transposed product adds multiples of whole rows to y instead of taking dot products
        // down the columns, so A is still read along its rows.
        for (int i = 0; i < m; ++i) {
            const double f = x[static_cast<long>(i) * incx];
            // A zero coefficient skips its row, so an infinity or NaN there
            // does not reach y.
            if (f == 0.0) continue;
            const double g = alpha * f;
            const double* row = A + static_cast<long>(i) * lda;
            for (int j = 0; j < n; ++j) {
                double& yj = y[static_cast<long>(j) * incy];
                yj = g * row[j] + yj;
            }
        }
    }
    return 0;
}

// A is packed by rows of its lower triangle, and X holds k vectors of n elements one after
// another. out receives the k(k + 1)/2 values x_j'·A·x_l with l ≤ j, added to what is there when
// acc is nonzero. work (n doubles) is used only for k > 1.
void compute_quadratic_form_packed(const double* A, int n, const double* X, int k, double* out,
                                   double* work, int acc) {
    if (k < 1) return;
    if (k == 1) {
        // x'Ax = Σ_j x_j·(a_jj·x_j + 2·Σ_{i<j} a_ji·x_i): one pass over the
        // packed rows.
        double q = 0.0;
        const double* row = A;
        // row moves on by the already increased j, so the rows start at 0, 1, 3, 6.
        for (int j = 0; j < n; ++j, row += j) {
            double t = 0.0;
            for (int i = 0; i < j; ++i) t += row[i] * X[i];
            // t is doubled because each element off the diagonal stands for two. A = {2, 1, 3} and
            // x = (1, 2) give 2, then 2·(3·2 + 1 + 1) = 16, in all 18.
            q += X[j] * (row[j] * X[j] + t + t);
        }
        if (acc != 0) {
            out[0] += q;
        } else {
            out[0] = q;
        }
        return;
    }
    int pos = 0;
    for (int j = 0; j < k; ++j) {
        const double* xj = X + static_cast<long>(j) * n;
        const double* row = A;
        for (int i = 0; i < n; ++i, row += i) {
            double t = 0.0;
            for (int p = 0; p < i; ++p) t += row[p] * xj[p];
            // Column i below the diagonal: a(p, i) for p ≥ i.
            const double* col = row + i;
            // From a(p, i) to a(p + 1, i) is p + 1 positions, so col must move before p does: for
            // i = 1, from index 2 to index 4.
            for (int p = i; p < n; col += p + 1, ++p) t += *col * xj[p];
            work[i] = t;
        }
        // work now holds all of A·x_j. pos runs on across j, which fills out as a packed triangle:
        // (0,0), (1,0), (1,1) and so on.
        for (int l = 0; l <= j; ++l, ++pos) {
            const double v = compute_dot(work, X + static_cast<long>(l) * n, n);
            if (acc != 0) {
                out[pos] += v;
            } else {
                out[pos] = v;
            }
        }
    }
}

// Row i of the full symmetric matrix times x; row points at the start of packed row i, and the
// rows after it must follow in memory.
double compute_packed_row_dot(const double* row, int i, const double* x, int n) {
    if (n < 1) return 0.0;
    // For i ≥ n the sum stops at the first n elements of the row, and the second loop does not
    // run.
    const int m = i < n - 1 ? i : n - 1;
    double s = 0.0;
    for (int j = 0; j <= m; ++j) s += row[j] * x[j];
    // a(j, i) for j > i lies (i+1) + (i+2) + ... positions after a(i, i).
    const double* p = row + i;
    for (int j = m + 1; j < n; ++j) {
        // With i = 1, p starts at packed index 2, and j = 2 moves it to 4, which is a(2, 1).
        p += j;
        s += *p * x[j];
    }
    return s;
}

}  // namespace pelox::numeric
