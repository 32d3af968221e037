// Scaled back-substitution for the eigenvectors of a quasi-triangular matrix.
#include "numeric/quasi_triangular_eigenvectors.h"

#include <algorithm>
#include <cmath>

#include "numeric/blas_vectors.h"
#include "numeric/general_eigen_constants.h"
#include "numeric/matrix_vector.h"
#include "numeric/small_system_solve.h"
#include "numeric/vector_kernels.h"

namespace pelox::numeric {
namespace {

// The matrix, the overflow thresholds and the three work vectors: column
// sums of the strict upper part (the growth a block's solution can cause in
// the rest of the right-hand side), then the real and imaginary parts of x.
struct Solve {
    const double* t;
    // Stride between rows, so consecutive elements of one column lie ldt doubles apart.
    int ldt;
    int n;
    // Smallest pivot threshold of the solves. bignum is just under its reciprocal, the ceiling
    // that the growth tests compare against.
    double smlnum;
    double bignum;
    double* colsum;
    double* xr;
    double* xi;

    double at(int i, int j) const { return t[static_cast<long>(i) * ldt + j]; }
    // Address of T(i, j). Callers step down the column from it with stride ldt, or pass it as the
    // corner of a diagonal block.
    const double* col(int i, int j) const { return t + static_cast<long>(i) * ldt + j; }
    // The bound on j is tested first, so the last row is not read past the matrix.
    bool pair_below(int j) const { return j + 1 < n && at(j + 1, j) != 0.0; }
};

// Column k of a row-stored matrix with row stride ld.
double* column(double* v, int ld, int k) { return v + k; }

// Scales rows [from, to) of x so that its largest |component| becomes 1.
void normalise_real(double* v, int ld, int from, int to) {
    double* c = v + static_cast<long>(from) * ld;
    // The index found counts from row `from`, hence the shifted base c. The range must hold a
    // nonzero component, since its largest magnitude is the divisor; dividing by the magnitude
    // keeps the signs.
    const int ii = find_max_abs_index(to - from, c, ld);
    scale_vector(to - from, 1.0 / std::fabs(c[static_cast<long>(ii) * ld]), c, ld);
}

// The same for a column pair, with |re| + |im| as the modulus.
void normalise_pair(double* re, double* im, int ld, int from, int to) {
    double emax = 0.0;
    for (int k = from; k < to; ++k)
        emax = std::max(emax, std::fabs(re[static_cast<long>(k) * ld]) +
                                  std::fabs(im[static_cast<long>(k) * ld]));
    // One factor serves both columns: scaling them separately would change the ratio of real to
    // imaginary part and the result would no longer be an eigenvector.
    const double remax = 1.0 / emax;
    scale_vector(to - from, remax, re + static_cast<long>(from) * ld, ld);
    scale_vector(to - from, remax, im + static_cast<long>(from) * ld, ld);
}

void zero_rows(double* c, int ld, int from, int to) {
    for (int k = from; k < to; ++k) c[static_cast<long>(k) * ld] = 0.0;
}

// (T(0..ki−1) − wr)·x = scale·rhs, solved upward block by block.
void solve_right_real(const Solve& s, int ki) {
    const double wr = s.at(ki, ki);
    // Threshold for the small solver, relative to |wr| but not below smlnum, so it stays positive
    // when the eigenvalue is zero.
    const double smin = std::max(kGeUnitRoundoff * std::fabs(wr), s.smlnum);
    // An eigenvector is free up to a factor, so component ki is fixed at 1 and column ki of T
    // moves to the right-hand side with its sign changed. For T = [[1, 2], [0, 3]] and ki = 1, the
    // right-hand side is −2, (1 − 3)·x = −2 gives x = 1, and the vector is (1, 1).
    s.xr[ki] = 1.0;
    for (int k = 0; k < ki; ++k) s.xr[k] = -s.at(k, ki);
    double x[4];
    double scale, xnorm;
    // Highest row not yet solved. After a 2 × 2 block on rows j − 1, j it is j − 2, so the loop's
    // visit to j − 1 is skipped.
    int jnxt = ki - 1;
    for (int j = ki - 1; j >= 0; --j) {
        if (j > jnxt) continue;
        // Walking upward meets a block at its lower row, so the subdiagonal element to the left of
        // the diagonal tells whether row j − 1 belongs to it.
        const bool two = j > 0 && s.at(j, j - 1) != 0.0;
        const int j1 = two ? j - 1 : j;
        jnxt = two ? j - 2 : j - 1;
        solve_small_system(0, two ? 2 : 1, 1, smin, 1.0, s.col(j1, j1), s.ldt, 1.0, 1.0, s.xr + j1,
                           s.n, wr, 0.0, x, 2, &scale, &xnorm);
        // Keep the update of the remaining right-hand side from overflowing.
        if (xnorm > 1.0) {
            const double beta = two ? std::max(s.colsum[j - 1], s.colsum[j]) : s.colsum[j];
            // Tests beta·xnorm > bignum by a division, because the product itself could overflow.
            // Dividing both x and scale by xnorm keeps them consistent with each other.
            if (beta > s.bignum / xnorm) {
                x[0] /= xnorm;
                if (two) x[2] /= xnorm;
                scale /= xnorm;
            }
        }
        // Rescales the whole vector, component ki included, so that the solved part and the
        // remaining right-hand side still belong to one system. The new x already carries the
        // factor and is therefore stored afterwards. Component ki may no longer be 1 from here on.
        if (scale != 1.0) scale_vector(ki + 1, scale, s.xr, 1);
        s.xr[j1] = x[0];
        if (two) s.xr[j] = x[2];
        // Moves the solved unknowns to the right-hand side of the rows above the block; each later
        // block then finds its right-hand side ready.
        add_scaled_vector_stride_x(s.xr, s.col(0, j1), s.ldt, j1, -x[0]);
        if (two) add_scaled_vector_stride_x(s.xr, s.col(0, j), s.ldt, j1, -x[2]);
    }
}

// The complex pair on rows ki − 1, ki, with the shift wr + i·wi.
void solve_right_pair(const Solve& s, int ki) {
    const double wr = s.at(ki, ki);
    // Taking the roots before multiplying avoids overflow or underflow in the product of the two
    // off-diagonal elements. For off-diagonals 4 and −1, wi = 2·1 = 2. The real part comes from
    // one diagonal element, so the block must have equal diagonal elements.
    const double wi =
        std::sqrt(std::fabs(s.at(ki, ki - 1))) * std::sqrt(std::fabs(s.at(ki - 1, ki)));
    const double smin = std::max(kGeUnitRoundoff * (std::fabs(wr) + std::fabs(wi)), s.smlnum);
    // Dividing by the larger off-diagonal element keeps the computed component at most about 1 in
    // size. With 4 above and −1 below the diagonal, wi = 2 and the starting pair is (1, 0.5i).
    if (std::fabs(s.at(ki - 1, ki)) >= std::fabs(s.at(ki, ki - 1))) {
        s.xr[ki - 1] = 1.0;
        s.xi[ki] = wi / s.at(ki - 1, ki);
    } else {
        s.xr[ki - 1] = -wi / s.at(ki, ki - 1);
        s.xi[ki] = 1.0;
    }
    // Component ki − 1 is purely real and component ki purely imaginary. The right-hand sides
    // below use this: the real part needs column ki − 1 alone, the imaginary part column ki alone.
    s.xr[ki] = 0.0;
    s.xi[ki - 1] = 0.0;
    for (int k = 0; k < ki - 1; ++k) {
        s.xr[k] = -s.xr[ki - 1] * s.at(k, ki - 1);
        s.xi[k] = -s.xi[ki] * s.at(k, ki);
    }
    double x[4];
    double scale, xnorm;
    int jnxt = ki - 2;
    for (int j = ki - 2; j >= 0; --j) {
        if (j > jnxt) continue;
        const bool two = j > 0 && s.at(j, j - 1) != 0.0;
        const int j1 = two ? j - 1 : j;
        jnxt = two ? j - 2 : j - 1;
        // Two right-hand sides are solved together. Only xr is passed: the imaginary part is
        // reached through the stride s.n, which requires xi to lie exactly n doubles after xr.
        solve_small_system(0, two ? 2 : 1, 2, smin, 1.0, s.col(j1, j1), s.ldt, 1.0, 1.0, s.xr + j1,
                           s.n, wr, wi, x, 2, &scale, &xnorm);
        if (xnorm > 1.0) {
            const double beta = two ? std::max(s.colsum[j - 1], s.colsum[j]) : s.colsum[j];
            if (beta > s.bignum / xnorm) {
                const double rec = 1.0 / xnorm;
                // x holds real and imaginary part side by side for each row, so a 2 × 2 block
                // fills four entries and a single row two.
                for (int k = 0; k < (two ? 4 : 2); ++k) x[k] *= rec;
                scale *= rec;
            }
        }
        if (scale != 1.0) {
            scale_vector(ki + 1, scale, s.xr, 1);
            scale_vector(ki + 1, scale, s.xi, 1);
        }
        s.xr[j1] = x[0];
        s.xi[j1] = x[1];
        if (two) {
            s.xr[j] = x[2];
            s.xi[j] = x[3];
        }
        // The elements of T are real, so the real and imaginary parts are updated independently,
        // each with its own part of x.
        add_scaled_vector_stride_x(s.xr, s.col(0, j1), s.ldt, j1, -x[0]);
        add_scaled_vector_stride_x(s.xi, s.col(0, j1), s.ldt, j1, -x[1]);
        if (two) {
            add_scaled_vector_stride_x(s.xr, s.col(0, j), s.ldt, j1, -x[2]);
            add_scaled_vector_stride_x(s.xi, s.col(0, j), s.ldt, j1, -x[3]);
        }
    }
}

// Before a block whose column sum exceeds vcrit the partial solution is
// rescaled to 1, so that the dot products of the next blocks cannot
// overflow (the left solves' growth control).
struct Growth {
    // Largest component magnitude met in the solution since the last rescaling, starting from the
    // 1 of the fixed component.
    double vmax = 1.0;
    // Largest column sum that a dot product can take without passing bignum: bignum / vmax,
    // renewed after each block.
    double vcrit;
};

// Must run before the block's dot products. It scales from row ki to the end, thus also the
// right-hand sides not yet solved, which keeps the system consistent; vmax and vcrit then return
// to their starting values.
void rescale_if_critical(const Solve& s, Growth* g, double beta, int ki, bool complex) {
    if (beta <= g->vcrit) return;
    const double rec = 1.0 / g->vmax;
    scale_vector(s.n - ki, rec, s.xr + ki, 1);
    if (complex) scale_vector(s.n - ki, rec, s.xi + ki, 1);
    g->vmax = 1.0;
    g->vcrit = s.bignum;
}

// xᵀ·(T(ki+1.., ki+1..) − wr) = scale·rhsᵀ, solved downward block by block.
void solve_left_real(const Solve& s, int ki) {
    const double wr = s.at(ki, ki);
    const double smin = std::max(kGeUnitRoundoff * std::fabs(wr), s.smlnum);
    s.xr[ki] = 1.0;
    // Row ki of T to the right of the diagonal, negated, is the right-hand side, since the left
    // solve works with the transpose.
    for (int k = ki + 1; k < s.n; ++k) s.xr[k] = -s.at(ki, k);
    Growth g{1.0, s.bignum};
    double x[4];
    double scale, xnorm;
    int jnxt = ki + 1;
    for (int j = ki + 1; j < s.n; ++j) {
        if (j < jnxt) continue;
        const bool two = s.pair_below(j);
        jnxt = two ? j + 2 : j + 1;
        // Number of components already solved between ki and this block; zero for the first block.
        // Component ki is left out because its share is already in the right-hand side.
        const int len = j - ki - 1;
        rescale_if_critical(s, &g, two ? std::max(s.colsum[j], s.colsum[j + 1]) : s.colsum[j], ki,
                            false);
        // Unlike the right solve, which updates all remaining rows after each block, this one
        // gathers the contributions of the solved components just before they are needed.
        s.xr[j] -= compute_dot_strided(s.col(ki + 1, j), s.ldt, s.xr + ki + 1, 1, len);
        if (two)
            s.xr[j + 1] -= compute_dot_strided(s.col(ki + 1, j + 1), s.ldt, s.xr + ki + 1, 1, len);
        // The transpose flag matters for a 2 × 2 block alone; a single element is its own
        // transpose.
        solve_small_system(two ? 1 : 0, two ? 2 : 1, 1, smin, 1.0, s.col(j, j), s.ldt, 1.0, 1.0,
                           s.xr + j, s.n, wr, 0.0, x, 2, &scale, &xnorm);
        if (scale != 1.0) scale_vector(s.n - ki, scale, s.xr + ki, 1);
        s.xr[j] = x[0];
        g.vmax = std::max(std::fabs(x[0]), g.vmax);
        if (two) {
            s.xr[j + 1] = x[2];
            g.vmax = std::max(std::fabs(x[2]), g.vmax);
        }
        // A larger vmax lowers the column sum the next block may have before a rescaling.
        g.vcrit = s.bignum / g.vmax;
    }
}

// The complex pair on rows ki, ki + 1; the left vector belongs to wr − i·wi
// in the transposed solve.
void solve_left_pair(const Solve& s, int ki) {
    const double wr = s.at(ki, ki);
    const double wi =
        std::sqrt(std::fabs(s.at(ki, ki + 1))) * std::sqrt(std::fabs(s.at(ki + 1, ki)));
    const double smin = std::max(kGeUnitRoundoff * (std::fabs(wr) + std::fabs(wi)), s.smlnum);
    // As in the right solve, the larger off-diagonal element is the divisor. With 4 above and −1
    // below the diagonal, wi = 2 and the starting pair is (0.5, 1i).
    if (std::fabs(s.at(ki, ki + 1)) >= std::fabs(s.at(ki + 1, ki))) {
        s.xr[ki] = wi / s.at(ki, ki + 1);
        s.xi[ki + 1] = 1.0;
    } else {
        s.xr[ki] = 1.0;
        s.xi[ki + 1] = -wi / s.at(ki + 1, ki);
    }
    s.xr[ki + 1] = 0.0;
    s.xi[ki] = 0.0;
    // The first row of the pair feeds the real part and the second the imaginary part, because the
    // other two parts were just set to zero.
    for (int k = ki + 2; k < s.n; ++k) {
        s.xr[k] = -s.xr[ki] * s.at(ki, k);
        s.xi[k] = -s.xi[ki + 1] * s.at(ki + 1, k);
    }
    Growth g{1.0, s.bignum};
    double x[4];
    double scale, xnorm;
    int jnxt = ki + 2;
    for (int j = ki + 2; j < s.n; ++j) {
        if (j < jnxt) continue;
        const bool two = s.pair_below(j);
        jnxt = two ? j + 2 : j + 1;
        // Both rows of the pair are left out, as their share is already in the right-hand side.
        const int len = j - ki - 2;
        rescale_if_critical(s, &g, two ? std::max(s.colsum[j], s.colsum[j + 1]) : s.colsum[j], ki,
                            true);
        // Covers one or two columns of T. Each dot product stops before row j, so the second pass
        // does not depend on what the first one stored.
        for (int r = j; r < (two ? j + 2 : j + 1); ++r) {
            s.xr[r] -= compute_dot_strided(s.col(ki + 2, r), s.ldt, s.xr + ki + 2, 1, len);
            s.xi[r] -= compute_dot_strided(s.col(ki + 2, r), s.ldt, s.xi + ki + 2, 1, len);
        }
        solve_small_system(two ? 1 : 0, two ? 2 : 1, 2, smin, 1.0, s.col(j, j), s.ldt, 1.0, 1.0,
                           s.xr + j, s.n, wr, -wi, x, 2, &scale, &xnorm);
        if (scale != 1.0) {
            scale_vector(s.n - ki, scale, s.xr + ki, 1);
            scale_vector(s.n - ki, scale, s.xi + ki, 1);
        }
        s.xr[j] = x[0];
        s.xi[j] = x[1];
        g.vmax = std::max({std::fabs(x[0]), std::fabs(x[1]), g.vmax});
        if (two) {
            s.xr[j + 1] = x[2];
            s.xi[j + 1] = x[3];
            g.vmax = std::max({std::fabs(x[2]), std::fabs(x[3]), g.vmax});
        }
        g.vcrit = s.bignum / g.vmax;
    }
}

// Counts the columns that howmny 's' needs, moving the flag of a pair to
// its first row.
int count_selected(const Solve& s, int* select) {
    int m = 0;
    for (int j = 0; j < s.n; ++j) {
        if (s.pair_below(j)) {
            // Either flag selects the whole pair: flags (0, 1) become (1, 0) and count as two
            // columns. The vector routines then test the first row's flag alone.
            if (select[j] != 0 || select[j + 1] != 0) {
                select[j] = 1;
                m += 2;
            }
            select[j + 1] = 0;
            ++j;
        } else if (select[j] != 0) {
            ++m;
        }
    }
    return m;
}

// Takes the eigenvalues from the bottom up, solves each in the work vectors and then either copies
// the result out or multiplies it into vr. The upward order is essential with `over`: column ki is
// overwritten using columns 0 to ki − 1, which must still hold their input values.
void right_vectors(const Solve& s, bool over, const int* select, int m, double* vr, int ldvr) {
    const int n = s.n;
    // Output columns are filled from the last to the first, so the vectors end up in the order of
    // the diagonal.
    int is = m - 1;
    for (int ki = n - 1; ki >= 0; --ki) {
        const bool pair = ki > 0 && s.at(ki, ki - 1) != 0.0;
        const int first = pair ? ki - 1 : ki;
        if (select != nullptr && select[first] == 0) {
            // Moves to the upper row of a skipped pair, so that the loop's own decrement passes
            // both rows; `is` stays, as no column is used.
            ki = first;
            continue;
        }
        if (!pair) {
            solve_right_real(s, ki);
            if (!over) {
                double* c = column(vr, ldvr, is);
                scatter_strided(c, ldvr, s.xr, ki + 1);
                normalise_real(c, ldvr, 0, ki + 1);
                // The components below row ki are zero because T is upper quasi-triangular; they
                // must be written, since the solve does not produce them.
                zero_rows(c, ldvr, ki + 1, n);
            } else {
                double* c = column(vr, ldvr, ki);
                // Forms vr(0..ki − 1)·x + x[ki]·vr(ki) in place. The actual x[ki] is passed
                // because scaling may have changed it from 1. For ki = 0 there are no earlier
                // columns and x[0] is still 1, so normalising suffices.
                if (ki > 0)
                    multiply_matrix_vector(0, n, ki, 1.0, vr, ldvr, s.xr, 1, s.xr[ki], c, ldvr);
                normalise_real(c, ldvr, 0, n);
            }
            --is;
        } else {
            solve_right_pair(s, ki);
            if (!over) {
                double* re = column(vr, ldvr, is - 1);
                double* im = column(vr, ldvr, is);
                scatter_strided(re, ldvr, s.xr, ki + 1);
                scatter_strided(im, ldvr, s.xi, ki + 1);
                normalise_pair(re, im, ldvr, 0, ki + 1);
                zero_rows(re, ldvr, ki + 1, n);
                zero_rows(im, ldvr, ki + 1, n);
            } else {
                double* re = column(vr, ldvr, ki - 1);
                double* im = column(vr, ldvr, ki);
                if (ki > 1) {
                    // Column ki − 1 can be overwritten before the imaginary part is formed: xi[ki
                    // − 1] is zero, so that part takes nothing from it. Likewise xr[ki] is zero,
                    // so the real part needs nothing from column ki.
                    multiply_matrix_vector(0, n, ki - 1, 1.0, vr, ldvr, s.xr, 1, s.xr[ki - 1], re,
                                           ldvr);
                    multiply_matrix_vector(0, n, ki - 1, 1.0, vr, ldvr, s.xi, 1, s.xi[ki], im,
                                           ldvr);
                } else {
                    // The pair occupies rows 0 and 1, so no earlier columns exist and each column
                    // just takes its own factor.
                    scale_vector(n, s.xr[ki - 1], re, ldvr);
                    scale_vector(n, s.xi[ki], im, ldvr);
                }
                normalise_pair(re, im, ldvr, 0, n);
            }
            is -= 2;
            ki = first;
        }
    }
}

// Mirror of right_vectors: it goes from the top down because a left vector has components from row
// ki on. With `over`, column ki is rebuilt from the columns to its right, which must still hold
// their input values.
void left_vectors(const Solve& s, bool over, const int* select, double* vl, int ldvl) {
    const int n = s.n;
    int is = 0;
    for (int ki = 0; ki < n; ++ki) {
        const bool pair = s.pair_below(ki);
        if (select != nullptr && select[ki] == 0) {
            // Steps over the second row of a skipped pair, whose flag was cleared by
            // count_selected and which has no vector of its own.
            if (pair) ++ki;
            continue;
        }
        if (!pair) {
            solve_left_real(s, ki);
            if (!over) {
                double* c = column(vl, ldvl, is);
                scatter_strided(c + static_cast<long>(ki) * ldvl, ldvl, s.xr + ki, n - ki);
                normalise_real(c, ldvl, ki, n);
                // The components above row ki are zero in a left vector and are not produced by
                // the solve.
                zero_rows(c, ldvl, 0, ki);
            } else {
                double* c = column(vl, ldvl, ki);
                // The last eigenvalue has no columns to its right, and its x[ki] is still 1.
                if (ki < n - 1)
                    multiply_matrix_vector(0, n, n - ki - 1, 1.0, vl + ki + 1, ldvl, s.xr + ki + 1,
                                           1, s.xr[ki], c, ldvl);
                normalise_real(c, ldvl, 0, n);
            }
            ++is;
        } else {
            solve_left_pair(s, ki);
            if (!over) {
                double* re = column(vl, ldvl, is);
                double* im = column(vl, ldvl, is + 1);
                scatter_strided(re + static_cast<long>(ki) * ldvl, ldvl, s.xr + ki, n - ki);
                scatter_strided(im + static_cast<long>(ki) * ldvl, ldvl, s.xi + ki, n - ki);
                normalise_pair(re, im, ldvl, ki, n);
                zero_rows(re, ldvl, 0, ki);
                zero_rows(im, ldvl, 0, ki);
            } else {
                double* re = column(vl, ldvl, ki);
                double* im = column(vl, ldvl, ki + 1);
                // For a pair on the last two rows there is nothing to multiply, so the two columns
                // are only scaled by their own components.
                if (ki < n - 2) {
                    multiply_matrix_vector(0, n, n - ki - 2, 1.0, vl + ki + 2, ldvl, s.xr + ki + 2,
                                           1, s.xr[ki], re, ldvl);
                    multiply_matrix_vector(0, n, n - ki - 2, 1.0, vl + ki + 2, ldvl, s.xi + ki + 2,
                                           1, s.xi[ki + 1], im, ldvl);
                } else {
                    scale_vector(n, s.xr[ki], re, ldvl);
                    scale_vector(n, s.xi[ki + 1], im, ldvl);
                }
                normalise_pair(re, im, ldvl, 0, n);
            }
            is += 2;
            // Together with the loop's increment this passes both rows of the pair.
            ++ki;
        }
    }
}

}  // namespace

const char* quasi_triangular_vectors_status_name(int code) {
    // The enumeration has int as its underlying type, so any int may be converted; a value without
    // a case reaches the final return.
    switch (static_cast<QuasiTriangularVectorsStatus>(code)) {
        case QuasiTriangularVectorsStatus::kOk:
            return "ok";
        case QuasiTriangularVectorsStatus::kBadSide:
            return "bad side";
        case QuasiTriangularVectorsStatus::kBadHowMany:
            return "bad howmny";
        case QuasiTriangularVectorsStatus::kBadOrder:
            return "negative order";
        case QuasiTriangularVectorsStatus::kTooFewColumns:
            return "mm below the columns needed";
        case QuasiTriangularVectorsStatus::kBadLdt:
            return "ldt below n";
        case QuasiTriangularVectorsStatus::kBadLdvl:
            return "ldvl below mm";
        case QuasiTriangularVectorsStatus::kBadLdvr:
            return "ldvr below mm";
    }
    return "unknown code";
}

// Checks the arguments, splits work into three vectors, stores the column sums and runs the
// requested sides. In mode 's' select is modified, even when the call then fails because mm is too
// small.
int compute_quasi_triangular_eigenvectors(int side, int howmny, int* select, int n, const double* t,
                                          int ldt, double* vl, int ldvl, double* vr, int ldvr,
                                          int mm, int* m, double* work) {
    const bool rightv = side == 'r' || side == 'b';
    const bool leftv = side == 'l' || side == 'b';
    if (!rightv && !leftv) return static_cast<int>(QuasiTriangularVectorsStatus::kBadSide);
    if (howmny != 'a' && howmny != 'o' && howmny != 's')
        return static_cast<int>(QuasiTriangularVectorsStatus::kBadHowMany);
    if (n < 0) return static_cast<int>(QuasiTriangularVectorsStatus::kBadOrder);
    if (ldt < n) return static_cast<int>(QuasiTriangularVectorsStatus::kBadLdt);
    if (leftv && ldvl < mm) return static_cast<int>(QuasiTriangularVectorsStatus::kBadLdvl);
    if (rightv && ldvr < mm) return static_cast<int>(QuasiTriangularVectorsStatus::kBadLdvr);
    // Grows with n to leave room for sums of n terms. For n = 0 it is zero and bignum infinite,
    // but the routine returns before either is used.
    const double smlnum = kGeSafeMin * (n / kGeUnitRoundoff);
    // The order of the work vectors is fixed: column sums, then xr, then xi directly behind it, as
    // the complex solves rely on that distance of n.
    const Solve s{t, ldt, n, smlnum, 0.9999999999999999 / smlnum, work, work + n, work + 2 * n};
    const bool somev = howmny == 's';
    *m = somev ? count_selected(s, select) : n;
    if (mm < *m) return static_cast<int>(QuasiTriangularVectorsStatus::kTooFewColumns);
    if (n == 0) return 0;

    work[0] = 0.0;
    // Sums the magnitudes above the diagonal: a column (3, −4, 5) with its diagonal in row 2 gives
    // 7. Both sides read these sums and neither changes them.
    for (int j = 1; j < n; ++j) work[j] = compute_abs_sum(s.col(0, j), ldt, j);
    const bool over = howmny == 'o';
    // A null pointer means every eigenvalue, so select is not read unless howmny is 's'.
    const int* sel = somev ? select : nullptr;
    if (rightv) right_vectors(s, over, sel, *m, vr, ldvr);
    if (leftv) left_vectors(s, over, sel, vl, ldvl);
    return 0;
}

}  // namespace pelox::numeric
