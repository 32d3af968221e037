// Inverse iteration on tridiagonal blocks and Householder back-transformation.
#include "numeric/tridiag_eigenvectors.h"

#include <algorithm>
#include <cmath>

#include "numeric/blas_vectors.h"
#include "numeric/machine_constants.h"
#include "packed_index.h"

namespace pelox::numeric {

const char* eigenvector_acceptance_name(int code) {
    switch (code) {
        case kVectorsFullGrowth:
            return "full growth";
        case kVectorsGrowth1e2:
            return "growth at least 0.01 after three iterations";
        case kVectorsGrowth1e4:
            return "growth at least 0.0001 after ten iterations";
        case kVectorsGrowthTiny:
            return "positive growth after ten iterations";
        default:
            return "unknown";
    }
}

namespace {

constexpr double kEps = kUnitRoundoff;
constexpr double kSqrtTiny = kSqrtSafeMinimum;
// Iterations after which a vector that never grew is given up.
constexpr int kNoGrowthIterations = 20;

// The factored shifted block of one eigenvalue and its iteration vector.
struct Factored {
    double* rv1;  // diagonal of U
    double* rv2;  // first superdiagonal
    double* rv3;  // second superdiagonal
    double* rv4;  // multipliers
    double* rv6;  // iteration vector
};

// Gaussian elimination with row interchanges of T − x1·I on rows p..q, as
// TINVIT does; every element of the iteration vector starts at uk.
void factor_shifted_block(const double* d, const double* e, int p, int q, double x1, double uk,
                          double eps3, const Factored& f) {
    double u = 0.0, v = 0.0, xu = 1.0;
    for (int i = p; i <= q; ++i) {
        f.rv6[i] = uk;
        if (i != p) {
            if (std::fabs(e[i]) >= std::fabs(u)) {
                // Exchange rows i−1 and i.
                xu = u / e[i];
                f.rv4[i] = xu;
                f.rv1[i - 1] = e[i];
                f.rv2[i - 1] = d[i] - x1;
                f.rv3[i - 1] = i != q ? e[i + 1] : 0.0;
                u = v - xu * f.rv2[i - 1];
                v = -xu * f.rv3[i - 1];
                continue;
            }
            xu = e[i] / u;
            f.rv4[i] = xu;
            f.rv1[i - 1] = u;
            f.rv2[i - 1] = v;
            f.rv3[i - 1] = 0.0;
        }
        u = d[i] - x1 - xu * v;
        if (i != q) v = e[i + 1];
    }
    f.rv1[q] = u == 0.0 ? eps3 : u;
    f.rv2[q] = 0.0;
    f.rv3[q] = 0.0;
}

}  // namespace

int compute_tridiag_eigenvectors(int n, int m, const double* t, const double* values,
                                 int* block_index, double* vectors, double* scratch) {
    if (m <= 0) return kVectorsFullGrowth;
    const double* d = t;
    const double* e = t + n;
    const double* e2 = t + 2 * n;
    const Factored f{scratch, scratch + n, scratch + 2 * n, scratch + 3 * n, scratch + 4 * n};
    double* rv6 = f.rv6;
    std::fill(vectors, vectors + static_cast<long>(m) * n, 0.0);
    if (n == 1) block_index[0] = 1;
    const double order = 1.0 - e2[0];
    int code = kVectorsFullGrowth;

    int tag = 0;
    for (int p = 0; p < n;) {
        ++tag;
        int q = p;
        while (q < n - 1 && e2[q + 1] != 0.0) ++q;
        const int size = q - p + 1;

        double x0 = 0.0, eps2 = 0.0, eps3 = 0.0, eps4 = 0.0, uk = 0.0;
        int group = 0, s = p;
        bool first = true;
        for (int r = 0; r < m; ++r) {
            if (block_index[r] != tag) continue;
            double* z = vectors + static_cast<long>(r) * n;
            double x1 = values[r];
            if (p == q) {
                z[p] = 1.0;
                x0 = x1;
                continue;
            }
            if (first) {
                double norm = std::fabs(d[p]);
                for (int i = p + 1; i <= q; ++i) norm += std::fabs(d[i]) + std::fabs(e[i]);
                eps2 = 1e-3 * norm;
                // Not below the smallest normal double: a block so small
                // that the tolerance underflows to 0 would leave a zero
                // pivot to divide by, and a vector that never grows.
                eps3 = std::fmax(kEps * norm, kSafeMinimum);
                eps4 = size * eps3;
                uk = eps4 / std::sqrt(static_cast<double>(size));
                s = p;
                group = 0;
                first = false;
            } else if (std::fabs(x1 - x0) >= eps2) {
                group = 0;
            } else {
                ++group;
                // Repeated or out-of-order values are pushed apart in the
                // list's direction, so their vectors differ.
                if (order * (x1 - x0) <= 0.0) x1 = x0 + order * eps3;
            }

            factor_shifted_block(d, e, p, q, x1, uk, eps3, f);
            for (int its = 1;; ++its) {
                for (int i = q; i >= p; --i) {
                    const double next = i + 1 <= q ? rv6[i + 1] : 0.0;
                    const double next2 = i + 2 <= q ? rv6[i + 2] : 0.0;
                    rv6[i] = (rv6[i] - next * f.rv2[i] - next2 * f.rv3[i]) / f.rv1[i];
                }
                if (group > 0) {
                    int j = r;
                    for (int done = 0; done < group; ++done) {
                        do {
                            --j;
                        } while (block_index[j] != tag);
                        const double* zj = vectors + static_cast<long>(j) * n;
                        const double c = compute_dot(rv6 + p, zj + p, size);
                        add_scaled_vector_into(rv6 + p, rv6 + p, zj + p, size, -c);
                    }
                }
                double g = 0.0;
                for (int i = p; i <= q; ++i) g += std::fabs(rv6[i]);
                // Accept full growth (or a growth that is not a number), then
                // weaker growth after more iterations.
                if (!std::isless(g, 1.0)) break;
                if (its >= 3 && g >= 0.01) {
                    code = std::min(code, static_cast<int>(kVectorsGrowth1e2));
                    break;
                }
                if (its >= 10 && g >= 1e-4) {
                    code = std::min(code, static_cast<int>(kVectorsGrowth1e4));
                    break;
                }
                if (its >= 10 && g > 0.0) {
                    code = kVectorsGrowthTiny;
                    break;
                }
                // No growth at all, ever (a block so small that its
                // tolerances underflow to 0): the unit vector at s is taken
                // rather than iterating for ever.
                if (its >= kNoGrowthIterations) {
                    std::fill(rv6 + p, rv6 + q + 1, 0.0);
                    rv6[s] = 1.0;
                    code = kVectorsGrowthTiny;
                    break;
                }
                if (g == 0.0) {
                    rv6[s] = eps4;
                    s = s == q ? p : s + 1;
                } else {
                    const double scale = eps4 / g;
                    for (int i = p; i <= q; ++i) rv6[i] *= scale;
                }
                for (int i = p + 1; i <= q; ++i) {
                    double u = rv6[i];
                    if (f.rv1[i - 1] == e[i]) {
                        u = rv6[i - 1];
                        rv6[i - 1] = rv6[i];
                    }
                    rv6[i] = u - f.rv4[i] * rv6[i - 1];
                }
            }

            double big = 0.0;
            for (int i = p; i <= q; ++i) big = std::fmax(big, std::fabs(rv6[i]));
            // Scaled by the largest element where the squares would
            // overflow, or underflow to a length of 0.
            if (big > kSqrtHuge / std::sqrt(static_cast<double>(size)) ||
                (big > 0.0 && big < kSqrtTiny)) {
                for (int i = p; i <= q; ++i) rv6[i] /= big;
            }
            const double inv = 1.0 / std::sqrt(compute_dot(rv6 + p, rv6 + p, size));
            for (int i = p; i <= q; ++i) z[i] = rv6[i] * inv;
            x0 = x1;
        }
        p = q + 1;
    }
    return code;
}

void back_transform_eigenvectors(int n, int m, const double* a, double* vectors) {
    if (n <= 1 || m <= 0) return;
    for (int i = 1; i < n; ++i) {
        const double* w = a + packed_size(i);
        const double h = w[i];
        if (!(std::fabs(h) > kSqrtTiny)) continue;
        for (int r = 0; r < m; ++r) {
            double* z = vectors + static_cast<long>(r) * n;
            const double c = compute_dot(w, z, i) / (-h) / h;
            add_scaled_vector_into(z, z, w, i, c);
        }
    }
}

}  // namespace pelox::numeric
