// Standard bases for eigenvector clusters and the eigenvector sign
// convention.
#include "numeric/eigenvector_clusters.h"

#include <cmath>
#include <new>
#include <utility>

#include "numeric/blas_vectors.h"
#include "numeric/machine_constants.h"
#include "numeric/vector_kernels.h"

namespace pelox::numeric {

namespace {

// Gives eigenvectors a reproducible form. Neighbouring eigenvalues that nearly coincide are
// grouped, and each group's vectors, taken as matrix rows, are replaced in place by the R factor
// of a pivoted QR factorisation. A separate pass clears negligible elements and fixes each
// vector's sign; it works on one vector at a time and shares no state with the grouping.
constexpr double kClusterRelTol = 1.110223024625157e-13;
constexpr double kTinyElement = 1.110223024625157e-14;
constexpr double kSignTol = kSqrtUnitRoundoff;

// Starts the lifetime of n ints in caller-provided double scratch.
int* int_scratch(double* where, int n) {
    int* p = reinterpret_cast<int*>(where);
    for (int i = 0; i < n; ++i) new (p + i) int(0);
    return p;
}

}  // namespace

int factor_cluster_qr_pivoted(int k, int n, const int* members, int* pivots, double tol,
                              double* vectors, double* qraux, double* norms, double* row) {
    // Row i is a whole member vector and column l is component l across the group, so the norms
    // below run over members. k must not exceed n, since each step uses up one column.
    auto X = [&](int i) { return vectors + static_cast<long>(members[i]) * n; };
    auto column_norm = [&](int l, int from) {
        double s = 0.0;
        for (int i = from; i < k; ++i) s += X(i)[l] * X(i)[l];
        return std::sqrt(s);
    };
    // qraux holds the running norm of what remains of a column, norms its value when last computed
    // in full.
    for (int l = 0; l < n; ++l) qraux[l] = norms[l] = column_norm(l, 0);

    int dependent = 0;
    for (int j = 0; j < k; ++j) {
        int f = j;
        for (int l = j + 1; l < n; ++l) {
            if (qraux[l] > qraux[f]) f = l;
        }
        pivots[j] = f;
        qraux[f] = qraux[j];
        norms[f] = norms[j];
        for (int i = j; i < k; ++i) std::swap(X(i)[j], X(i)[f]);
        const double nrm = column_norm(j, j);
        if (nrm <= tol) {
            ++dependent;
            X(j)[j] = 0.0;
        } else {
            const double s = X(j)[j] < 0.0 ? -nrm : nrm;
            for (int i = j; i < k; ++i) X(i)[j] *= 1.0 / s;
            // s has the pivot's sign, so adding 1 cannot cancel. A column (3, 4) has norm 5 and
            // becomes (1.6, 0.8); the reflection maps it to (-5, 0).
            X(j)[j] += 1.0;
            const int rest = n - j - 1;
            if (rest > 0) {
                // Rank-one update of the later columns, row by row so that
                // each member vector is traversed contiguously.
                double* r = row + j + 1;
                for (int l = 0; l < rest; ++l) r[l] = 0.0;
                for (int i = j; i < k; ++i) add_scaled_vector(r, X(i) + j + 1, rest, X(i)[j]);
                const double scale = -1.0 / X(j)[j];
                for (int l = 0; l < rest; ++l) r[l] *= scale;
                for (int i = j; i < k; ++i) add_scaled_vector(X(i) + j + 1, r, rest, X(i)[j]);
                for (int l = j + 1; l < n; ++l) {
                    if (qraux[l] == 0.0) continue;
                    const double ratio = X(j)[l] / qraux[l];
                    const double tt = std::fmax(0.0, 1.0 - ratio * ratio);
                    const double grow = qraux[l] / norms[l];
                    // The remaining norm is downdated cheaply, but once it is tiny beside the last
                    // full value, cancellation has eaten its digits and it is summed afresh.
                    if (1.0 + 0.5 * tt * grow * grow == 1.0) {
                        qraux[l] = norms[l] = column_norm(l, j + 1);
                    } else {
                        qraux[l] *= std::sqrt(tt);
                    }
                }
            }
            // Stored only now, because the update above still needed the reflector's leading
            // component in this place.
            X(j)[j] = -s;
        }
        for (int i = j + 1; i < k; ++i) X(i)[j] = 0.0;
    }
    for (int i = 0; i < k; ++i) {
        // Row i took part only in the swaps of steps 0 to i, so just those are undone, last one
        // first.
        for (int l = i; l >= 0; --l) std::swap(X(i)[pivots[l]], X(i)[l]);
    }
    return dependent;
}

int canonicalize_eigenvector_clusters(int n, int m, const double* t, const double* values,
                                      double* vectors, double* scratch) {
    if (m < 2) return 0;
    const double* d = t;
    const double* e = t + n;
    double b = std::fabs(d[0]);
    // e[0] is not read; the off-diagonal entries start at e[1].
    for (int i = 1; i < n; ++i) b += std::fabs(d[i]) + std::fabs(e[i]);
    const double tol = b * kClusterRelTol;

    double* qraux = scratch;
    double* norms = scratch + n;
    // The 2n ints fill the third block of n doubles, between norms and row.
    int* members = int_scratch(scratch + 2 * n, 2 * n);
    int* pivots = members + n;
    double* row = scratch + 3 * n;

    int start = 0;
    for (int r = 1; r <= m; ++r) {
        // Each value is compared with its neighbour only, so 0, 0.8 tol and 1.6 tol form one
        // group. Reaching r = m closes the last group.
        if (r < m && std::fabs(values[r] - values[r - 1]) < tol) continue;
        // The group start..r−1 is closed.
        const int k = r - start;
        if (k >= 2) {
            for (int i = 0; i < k; ++i) members[i] = start + i;
            if (factor_cluster_qr_pivoted(k, n, members, pivots, kClusterPivotTol, vectors, qraux,
                                          norms, row) != 0) {
                // Groups handled earlier, and this one, have already been overwritten by now.
                return 1;
            }
        }
        start = r;
    }
    return 0;
}

void zero_tiny_elements(int n, int m, double* vectors) {
    const double tiny = n * kTinyElement;
    for (int r = 0; r < m; ++r) {
        double* v = vectors + static_cast<long>(r) * n;
        for (int i = 0; i < n; ++i) {
            if (std::fabs(v[i]) <= tiny) v[i] = 0.0;
        }
        const double s = sum_vector(v, n);
        bool negate;
        // A sum this close to zero has a sign set by rounding, so the leading element decides:
        // (-0.7071, 0.7071) is negated, while (0.7071, -0.7071) stays.
        if (std::fabs(s) < kSignTol) {
            double c = 0.0, h = 0.0;
            for (int i = 0; i < n; ++i) {
                if (std::fabs(v[i]) > h + kSignTol) {
                    c = v[i];
                    h = std::fabs(v[i]);
                }
            }
            negate = c < 0.0;
        } else {
            negate = s < 0.0;
        }
        if (negate) {
            for (int i = 0; i < n; ++i) v[i] = -v[i];
        }
    }
}

}  // namespace pelox::numeric
