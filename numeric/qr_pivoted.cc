// Householder QR with column pivoting and rank tolerance, and the solves and
// products with its R factor and permutation.
#include "numeric/qr_pivoted.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numeric/norm_rotation.h"
#include "packed_index.h"

namespace pelox::numeric {

// Factors a matrix by Householder reflections, then solves or multiplies with the triangular
// result. factor_qr_pivoted first places the columns that carry pivot codes; each step then picks
// a pivot, tests its remaining norm, builds a reflection and applies it to the later columns and
// to Y. The strict upper triangle stays in X, the diagonal goes to rdiag and the column order to
// pv, and solve_qr_pivoted takes these back as R, rdiag and pv. Its kind number selects the
// operation and the storage layouts.
const char* qr_solve_kind_name(int kind) {
    switch (kind) {
        case 1:
            return "P R^-1 b (columns)";
        case 2:
            return "R'^-1 P' b (columns)";
        case 3:
            return "P R^-1 b (rows)";
        case 4:
            return "R'^-1 P' b (rows)";
        case 5:
            return "P R^-1 b (packed R, columns)";
        case 6:
            return "R'^-1 P' b (packed R, columns)";
        case 7:
            return "P R^-1 b (packed R, rows)";
        case 8:
            return "R'^-1 P' b (packed R, rows)";
        case 11:
            return "P R b (columns)";
        case 12:
            return "R' P' b (columns)";
        case 13:
            return "P R b (rows)";
        case 14:
            return "R' P' b (rows)";
        case 15:
            return "P R b (packed R, columns)";
        case 16:
            return "R' P' b (packed R, columns)";
        case 17:
            return "P R b (packed R, rows)";
        case 18:
            return "R' P' b (packed R, rows)";
        default:
            return "unknown";
    }
}

namespace {

struct Matrix {
    double* data;
    int ld;
    double& operator()(int i, int k) const { return data[static_cast<long>(i) * ld + k]; }
};

// Applies the reflection I − u u'/u(b) held in column b of X (rows b..n−1)
// to column l of M (rows b..n−1).
void reflect_column(const Matrix& x, int n, int b, const Matrix& m, int l) {
    double s = 0.0;
    for (int i = b; i < n; ++i) s += x(i, b) * m(i, l);
    // A reflection built by factor_qr_pivoted has x(b,b) between 1 and 2, so this division cannot
    // meet a zero.
    const double t = -s / x(b, b);
    if (t == 0.0) return;
    for (int i = b; i < n; ++i) m(i, l) = t * x(i, b) + m(i, l);
}

// Places the columns with positive and negative pivot codes; returns 0 or
// −(the 1-based position no code names).  Sets the free range [lo, hi).
int place_coded_columns(int n, int p, int* pv, const Matrix& x, double* mag, int* lo, int* hi) {
    int npos = 0, nneg = 0;
    for (int j = 0; j < p; ++j) {
        if (pv[j] > 0) ++npos;
        if (pv[j] < 0) ++nneg;
    }
    for (int j = 0; j < p; ++j) {
        // From here on mag holds the code sizes and pv the original indices, and exchange keeps
        // both in step with the columns of X. With p = 4 and codes {0, -4, 1, 0}, column 2 goes to
        // the front and column 1 to the end: pv becomes {2, 3, 0, 1} and the free range is [1, 3).
        mag[j] = std::fabs(static_cast<double>(pv[j]));
        pv[j] = j;
    }
    auto exchange = [&](int m, int l) {
        std::swap(mag[m], mag[l]);
        std::swap(pv[m], pv[l]);
        if (n >= 1) {
            for (int i = 0; i < n; ++i) std::swap(x(i, m), x(i, l));
        }
    };
    auto find_from = [&](int start, int position) {
        for (int m = start; m < p; ++m) {
            if (mag[m] == position + 1) return m;
        }
        return -1;
    };
    for (int l = 0; l < npos; ++l) {
        const int m = find_from(0, l);
        // On this return pv no longer holds the codes, and columns of X may already have been
        // exchanged.
        if (m < 0) return -(l + 1);
        if (m != l) exchange(m, l);
    }
    for (int k = p - nneg; k < p; ++k) {
        const int m = find_from(npos, k);
        if (m < 0) return -(k + 1);
        if (m != k) exchange(m, k);
    }
    for (int k = 0; k < p; ++k) {
        const double K = mag[k];
        if (K > 0 && K != k + 1 && K <= p) exchange(k, static_cast<int>(K) - 1);
    }
    *lo = npos;
    *hi = p - nneg;
    return 0;
}

}  // namespace

int factor_qr_pivoted(int n, int p, int ny, int ldx, int ldy, int* pv, double tol, double* X,
                      double* Y, double* rdiag, double* work) {
    if (p <= 0) return 0;
    const Matrix x{X, ldx};
    const Matrix y{Y, ldy};
    if (Y == nullptr) ny = 0;
    // A negative or NaN tolerance would let a zero column reach the
    // division by its norm.
    const double t = std::isgreater(tol, 0.0) ? tol : 0.0;

    int free_lo = 0, free_hi = 0;
    if (pv != nullptr) {
        // rdiag serves as scratch for the codes here, so the norms can be computed only after this
        // call.
        const int rc = place_coded_columns(n, p, pv, x, rdiag, &free_lo, &free_hi);
        if (rc != 0) return rc;
    }
    for (int k = 0; k < p; ++k) {
        rdiag[k] = compute_norm2(n, ldx, X + k);
        if (pv != nullptr) work[k] = rdiag[k];
    }

    int deficient = 0;
    int rotations = 0;
    // For p > n, the entries of rdiag from n on are left over from the norm bookkeeping and are
    // not diagonal elements of R.
    const int steps = std::min(n, p);
    for (int b = 0; b < steps; ++b) {
        if (pv != nullptr && b >= free_lo && b < free_hi) {
            int best = b;
            for (int j = b + 1; j < free_hi; ++j) {
                if (std::isgreaterequal(rdiag[j], rdiag[best])) best = j;
            }
            if (best != b) {
                std::swap(pv[b], pv[best]);
                // Slot b needs no value in return, because the loop below clears rdiag[b] and
                // work[b] before using them.
                rdiag[best] = rdiag[b];
                work[best] = work[b];
                for (int i = 0; i < n; ++i) std::swap(x(i, b), x(i, best));
            }
        }

        double q = 0.0;
        bool deficient_step = false;
        for (;;) {
            // Cleared before the test, so that a deficient step leaves a zero diagonal, and a
            // column rotated away takes a zero norm along, which the norm update below skips.
            rdiag[b] = 0.0;
            if (pv != nullptr) work[b] = 0.0;
            // The norm is measured afresh from row b down; the running values in rdiag serve only
            // to choose the pivot.
            q = compute_norm2(n - b, ldx, &x(b, b));
            if (std::isgreater(q, t)) break;
            // The last `rotations` positions hold columns already rejected, so the bound stops the
            // search before it tries them again. With p = 4 and b = 1, at most two columns are
            // rotated away; if the third also fails, the step is deficient.
            if (pv != nullptr && b < p - 1 - rotations) {
                // Move the negligible column to the end and try the next one
                // in its place.
                for (int i = 0; i < n; ++i) {
                    const double keep = x(i, b);
                    for (int k = b; k < p - 1; ++k) x(i, k) = x(i, k + 1);
                    x(i, p - 1) = keep;
                }
                std::rotate(pv + b, pv + b + 1, pv + p);
                std::rotate(rdiag + b, rdiag + b + 1, rdiag + p);
                std::rotate(work + b, work + b + 1, work + p);
                ++rotations;
                continue;
            }
            deficient_step = true;
            break;
        }
        if (deficient_step) {
            x(b, b) = 0.0;
            ++deficient;
            continue;
        }

        // Giving q the sign of the leading element makes the scaled element nonnegative, so adding
        // 1 cannot cancel. For a column (3, 4), q = 5, u = (1.6, 0.8) and rdiag = -5; reflecting
        // (3, 4) with this u gives (-5, 0).
        if (x(b, b) != 0.0) q = std::copysign(q, x(b, b));
        for (int i = b; i < n; ++i) x(i, b) /= q;
        x(b, b) = 1.0 + x(b, b);
        rdiag[b] = -q;
        if (pv != nullptr) work[b] = -x(b, b);

        for (int l = b + 1; l < p; ++l) reflect_column(x, n, b, x, l);

        // Row b is now final, so its element is taken out of each later column's norm without
        // another pass over the column: a norm of 5 with v = 3 leaves 5·√(1 − 0.36) = 4. If v is
        // at least as large as the stored norm, the formula has nothing left to work with and the
        // norm is recomputed.
        if (pv != nullptr && b + 1 < n) {
            for (int l = b + 1; l < p; ++l) {
                const double r = rdiag[l];
                if (r == 0.0) continue;
                const double v = x(b, l);
                if (std::isgreaterequal(std::fabs(v), std::fabs(r))) {
                    rdiag[l] = compute_norm2(n - b - 1, ldx, &x(b + 1, l));
                    work[l] = rdiag[l];
                } else {
                    const double ratio = v / r;
                    rdiag[l] = r * std::sqrt(std::fmax(0.0, 1.0 - ratio * ratio));
                }
            }
        }

        // Y gets the reflections in the same order as X; a deficient step applies none to either.
        for (int m = 0; m < ny; ++m) reflect_column(x, n, b, y, m);
    }
    return deficient;
}

int solve_qr_pivoted(int kind, int p, int nrhs, int ldr, int ldb, int ldxout, const int* pv,
                     const double* R, const double* B, double* Xout, const double* rdiag,
                     double* work) {
    int base = kind;
    bool product = false;
    if (kind > kQrProductOffset && kind <= kQrProductOffset + 8) {
        product = true;
        base = kind - kQrProductOffset;
    } else if (kind < 1 || kind > 8) {
        return -1;
    }
    if (nrhs < 1) return 0;

    // Kind 17, for example, has base 7: packed R, no transpose, and right-hand sides in rows.
    const bool packed = base >= 5;
    const bool trans = base % 2 == 0;
    const bool rows = (base - 1) % 4 >= 2;
    auto r = [&](int i, int j) {  // i ≤ j
        return packed ? R[packed_index(j, i)] : R[static_cast<long>(i) * ldr + j];
    };
    // factor_qr_pivoted leaves u(k), not R(k,k), on the diagonal of X, so its factor must be
    // passed together with rdiag.
    auto diag = [&](int k) { return rdiag != nullptr ? rdiag[k] : r(k, k); };
    auto rhs = [&](int j, int k) {
        return rows ? B[static_cast<long>(j) * ldb + k] : B[static_cast<long>(k) * ldb + j];
    };

    int zeros = 0;
    for (int j = 0; j < nrhs; ++j) {
        double* out = Xout + static_cast<long>(j) * ldxout;
        if (!trans) {
            // The final scatter through pv cannot be done in place, so the vector is worked on in
            // scratch; without pv it is formed directly in out.
            double* z = pv != nullptr ? work : out;
            for (int k = 0; k < p; ++k) z[k] = rhs(j, k);
            if (product) {
                // Runs upward because row k needs the elements after k still unmodified.
                for (int k = 0; k < p; ++k) {
                    double s = diag(k) * z[k];
                    for (int i = k + 1; i < p; ++i) s += r(k, i) * z[i];
                    z[k] = s;
                }
            } else {
                // Back substitution: the components after k are already solved. One set to zero
                // for a zero diagonal adds nothing to the rows above.
                for (int k = p - 1; k >= 0; --k) {
                    double s = z[k];
                    for (int i = k + 1; i < p; ++i) s -= r(k, i) * z[i];
                    const double d = diag(k);
                    if (d == 0.0) {
                        z[k] = 0.0;
                        ++zeros;
                    } else {
                        z[k] = s / d;
                    }
                }
            }
            if (pv != nullptr) {
                for (int k = 0; k < p; ++k) out[pv[k]] = z[k];
            }
        } else {
            // With pv, B must not share storage with Xout, since out[k] is written before later
            // elements of b are read.
            for (int k = 0; k < p; ++k) out[k] = rhs(j, pv != nullptr ? pv[k] : k);
            if (product) {
                // Runs downward, the reverse of the product above, because R' is lower triangular
                // and element k needs the earlier ones unmodified.
                for (int k = p - 1; k >= 0; --k) {
                    double s = 0.0;
                    for (int i = 0; i < k; ++i) s += r(i, k) * out[i];
                    out[k] = s + diag(k) * out[k];
                }
            } else {
                // Forward substitution, with the same treatment of a zero diagonal as in the
                // untransposed solve.
                for (int k = 0; k < p; ++k) {
                    double s = out[k];
                    for (int i = 0; i < k; ++i) s -= r(i, k) * out[i];
                    const double d = diag(k);
                    if (d == 0.0) {
                        out[k] = 0.0;
                        ++zeros;
                    } else {
                        out[k] = s / d;
                    }
                }
            }
        }
    }
    // Every right-hand side meets the same diagonal, so the division is exact: two zero elements
    // and three right-hand sides count 6, and 2 is returned.
    return product ? 0 : zeros / nrhs;
}

}  // namespace pelox::numeric
