// Tridiagonal eigenvalues by implicit QL and by bisection.
#include "numeric/tridiag_eigenvalues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "numeric/machine_constants.h"

namespace pelox::numeric {

namespace {

constexpr double kEps = kUnitRoundoff;
constexpr double kTiny = kSafeMinimum;
constexpr double kSqrtTiny = kSqrtSafeMinimum;
constexpr double kSqrtEps = kSqrtUnitRoundoff;
constexpr int kMaxSweeps = 50;

// Moves the eigenvalue found at position l into the descending list
// values[0..l); equal values keep their order of discovery.
void insert_descending(double* values, int* block_index, int l, int tag) {
    const double p = values[l];
    int i = l;
    while (i > 0 && values[i - 1] < p) {
        values[i] = values[i - 1];
        block_index[i] = block_index[i - 1];
        --i;
    }
    values[i] = p;
    block_index[i] = tag;
}

}  // namespace

int compute_tridiag_eigenvalues_ql(int n, double* t, double* values, int* block_index,
                                   double* scratch) {
    const double* d = t;
    const double* e = t + n;
    double* e2 = t + 2 * n;
    double* w = values;
    double* c = scratch;  // c[i] couples w[i] and w[i+1]
    for (int i = 0; i < n; ++i) w[i] = d[i];
    for (int i = 1; i < n; ++i) c[i - 1] = e[i];
    if (n > 0) c[n - 1] = 0.0;
    e2[0] = 0.0;
    int k = -1;
    int tag = 0;

    for (int l = 0; l < n; ++l) {
        int sweeps = 0;
        for (;;) {
            // Look for a negligible coupling, or a split the caller marked.
            int m = l;
            bool guarded = false;
            for (; m < n - 1; ++m) {
                const double cm = std::fabs(c[m]);
                if (cm <= kEps * (std::fabs(w[m]) + std::fabs(w[m + 1])) || cm <= kSqrtTiny) break;
                if (e2[m + 1] == 0.0) {
                    guarded = true;
                    break;
                }
            }
            if (guarded) {
                k = m;
                ++tag;
            } else if (m > k) {
                if (m < n - 1) e2[m + 1] = 0.0;
                k = m;
                ++tag;
            }
            if (m == l) break;

            if (++sweeps > kMaxSweeps) return -(l + 1);
            // One implicit QL sweep from m−1 down to l with the Wilkinson-type
            // shift from the leading 2×2 block.
            double p = w[l];
            double g = (w[l + 1] - p) / (2.0 * c[l]);
            double r = std::fabs(g) <= 1.0 ? std::sqrt(g * g + 1.0)
                                           : std::fabs(g) * std::sqrt((1.0 / g) * (1.0 / g) + 1.0);
            g = w[m] - p + c[l] / (g >= 0 ? g + r : g - r);
            double s = 1.0, cs = 1.0;
            p = 0.0;
            for (int i = m - 1; i >= l; --i) {
                const double f = s * c[i];
                const double b = cs * c[i];
                if (std::fabs(f) >= std::fabs(g)) {
                    const double q = std::fabs(f) <= kTiny ? 0.0 : g / f;
                    const double v = std::sqrt(q * q + 1.0);
                    c[i + 1] = f * v;
                    s = 1.0 / v;
                    cs = q * s;
                } else {
                    const double q = std::fabs(g) <= kTiny ? 0.0 : f / g;
                    const double v = std::sqrt(q * q + 1.0);
                    c[i + 1] = g * v;
                    cs = 1.0 / v;
                    s = q * cs;
                }
                g = w[i + 1] - p;
                r = (w[i] - g) * s + 2.0 * cs * b;
                p = s * r;
                w[i + 1] = g + p;
                g = cs * r - b;
            }
            const double q_old = c[l];
            w[l] = w[l] - p;
            c[l] = g;
            c[m] = 0.0;
            if (std::fabs(p) > kTiny || std::fabs(q_old - g) > kTiny) continue;
            // The sweep changed nothing: accept only a coupling that is small
            // in absolute terms, or relative to a tiny eigenvalue.
            const bool small =
                std::fabs(c[l]) <= kSqrtTiny ||
                (std::fabs(w[l]) <= kEps && std::fabs(c[l]) <= kSqrtEps * std::fabs(w[l]));
            if (!small) return -(l + 1);
            if (l > k) {
                if (l < n - 1) e2[l + 1] = 0.0;
                k = l;
                ++tag;
            }
            break;
        }
        insert_descending(w, block_index, l, tag);
        e2[0] = kDescendingMarker;
    }
    return 0;
}

namespace {

// Sturm count over rows a..b: a plus the number of negative pivots of
// T − xI on those rows.
int sturm_count(const double* d, const double* e, const double* e2, int a, int b, double x) {
    double u = 1.0;
    int s = a;
    for (int i = a; i <= b; ++i) {
        const double v = u != 0.0 ? e2[i] / u : std::fabs(e[i]) / kEps;
        u = d[i] - x - v;
        if (u < 0.0) ++s;
    }
    return s;
}

// Bisects [lo, hi] for a point whose count over all rows equals target.
// Returns true with *x at that point, false (stalled) with *x the last
// midpoint.
bool cut_at_count(const double* d, const double* e, const double* e2, int n, int target, double lo,
                  double hi, double* x) {
    for (;;) {
        *x = (lo + hi) / 2.0;
        // A midpoint that is not strictly inside (the ends adjacent, or
        // not finite) stalls: quiet comparisons, so that a NaN end does too.
        if (!std::isgreater(*x, lo) || !std::isless(*x, hi)) return false;
        const int s = sturm_count(d, e, e2, 0, n - 1, *x);
        if (s < target) {
            lo = *x;
        } else if (s > target) {
            hi = *x;
        } else {
            return true;
        }
    }
}

// |e_i|, the coupling of rows i−1 and i; 0 outside the matrix.
double coupling(const double* e, int n, int i) { return i >= 1 && i < n ? std::fabs(e[i]) : 0.0; }

// The Gershgorin bounds of rows p..q: the smallest d_i − r_i and the
// largest d_i + r_i, r_i the couplings of row i within the rows and to
// the row below q.
void gershgorin_bounds(const double* d, const double* e, int n, int p, int q, double* lo,
                       double* hi) {
    *lo = d[p];
    *hi = d[p];
    for (int i = p; i <= q; ++i) {
        const double r = (i > p ? coupling(e, n, i) : 0.0) + coupling(e, n, i + 1);
        *lo = std::min(*lo, d[i] - r);
        *hi = std::max(*hi, d[i] + r);
    }
}

// The interval [*t1, *t2] that holds the eigenvalues of one-based
// ascending indices *m11..*m22 and no others, within the Gershgorin
// interval [xu, x0]: each end is cut where the Sturm count changes; an end
// whose cut stalls is set a margin past it and its index re-counted.
void cut_to_wanted(const double* d, const double* e, const double* e2, int n, double xu, double x0,
                   double margin, int* m11, int* m22, double* t1, double* t2) {
    *t1 = xu;
    *t2 = x0;
    double x;
    if (*m11 > 1) {
        if (cut_at_count(d, e, e2, n, *m11 - 1, xu, x0, &x)) {
            *t1 = x;
        } else {
            *t1 = x - margin;
            *m11 = sturm_count(d, e, e2, 0, n - 1, *t1) + 1;
        }
    }
    if (*m22 < n) {
        if (cut_at_count(d, e, e2, n, *m22, *t1, x0, &x)) {
            *t2 = x;
        } else {
            *t2 = x + margin;
            *m22 = sturm_count(d, e, e2, 0, n - 1, *t2);
        }
    } else {
        *t2 = x0;
    }
}

// Eigenvalues in ascending order, each with the tag of its block, up to
// `capacity` of them.
struct AscendingValues {
    double* values;
    int* tags;
    int capacity;
    int stored = 0;

    // Merges one eigenvalue into the list: entries ≤ v stay first.
    void merge(double v, int tag) {
        if (stored >= capacity) return;
        int i = stored;
        while (i > 0 && values[i - 1] > v) {
            values[i] = values[i - 1];
            tags[i] = tags[i - 1];
            --i;
        }
        values[i] = v;
        tags[i] = tag;
        ++stored;
    }
};

// The eigenvalues of the unreduced block p..q that lie in [t1, t2], by
// bisection on the block's Sturm count to the tolerance eps1 (a few units
// of roundoff of the block's bounds when eps1 ≤ 0), merged into `out`
// with `tag`.  lower and upper hold n doubles, indexed by the one-based
// eigenvalue index: the bounds each bisection narrows for the next.
void bisect_block(const double* d, const double* e, const double* e2, int n, int p, int q,
                  double t1, double t2, double eps1, double* lower, double* upper,
                  AscendingValues& out, int tag) {
    double bu, b0;
    gershgorin_bounds(d, e, n, p, q, &bu, &b0);
    const double x1 = kEps * std::max(std::fabs(bu), std::fabs(b0));
    const double tol = eps1 > 0 ? eps1 : x1;
    const int size = q - p + 1;
    const double lb = std::max(t1, bu - size * x1);
    const double ub = std::min(t2, b0 + size * x1);
    const int m1 = sturm_count(d, e, e2, p, q, lb) + 1;
    const int m2 = sturm_count(d, e, e2, p, q, ub);
    if (m1 > m2) return;
    for (int i = m1; i <= m2; ++i) {
        lower[i - 1] = lb;
        upper[i - 1] = ub;
    }
    double hi = ub;
    for (int k = m2; k >= m1; --k) {
        double lo = lb;
        for (int i = k; i >= m1; --i) {
            if (lower[i - 1] > lb) {
                lo = lower[i - 1];
                break;
            }
        }
        hi = std::min(hi, upper[k - 1]);
        while (hi - lo > kMachineEpsilon * (std::fabs(lo) + std::fabs(hi)) + std::fabs(tol)) {
            const double xm = (lo + hi) / 2.0;
            // Ends too close to be halved (a tolerance that underflows near
            // 0): the interval is as narrow as it gets.
            if (!std::isgreater(xm, lo) || !std::isless(xm, hi)) break;
            const int s = sturm_count(d, e, e2, p, q, xm);
            if (s < k) {
                lo = xm;
                if (s < m1) {
                    lower[m1 - 1] = xm;
                } else {
                    lower[s] = xm;
                    upper[s - 1] = std::min(upper[s - 1], xm);
                }
            } else {
                hi = xm;
            }
        }
        upper[k - 1] = lo < 0.0 && 0.0 < hi ? 0.0 : (lo + hi) / 2.0;
    }
    for (int k = m1; k <= m2; ++k) out.merge(upper[k - 1], tag);
}

}  // namespace

int compute_tridiag_eigenvalues_bisect(int n, int m, double eps1, double* t, double* values,
                                       int* block_index, double* scratch) {
    if (m == 0 || n < 1) return 0;
    const double* d = t;
    const double* e = t + n;
    double* e2 = t + 2 * n;
    const int count = std::abs(m);
    int m11 = m > 0 ? n - m + 1 : 1;
    int m22 = m11 + count - 1;

    // Couplings negligible beside their diagonal neighbours split the matrix.
    e2[0] = 0.0;
    for (int i = 1; i < n; ++i) {
        if (std::fabs(e[i]) <= kEps * (std::fabs(d[i - 1]) + std::fabs(d[i]))) e2[i] = 0.0;
    }
    double xu, x0;
    gershgorin_bounds(d, e, n, 0, n - 1, &xu, &x0);
    const double margin = n * kEps * std::max(std::fabs(xu), std::fabs(x0));
    xu -= margin;
    x0 += margin;
    double t1, t2;
    cut_to_wanted(d, e, e2, n, xu, x0, margin, &m11, &m22, &t1, &t2);
    const int R = m22 - m11 + 1;
    if (R < 1) return 0;

    AscendingValues out{values, block_index, R};
    int tag = 0;
    for (int p = 0; p < n && out.stored < R;) {
        ++tag;
        int q = p;
        while (q < n - 1 && e2[q + 1] != 0.0) ++q;
        if (p == q) {
            if (t1 <= d[p] && d[p] <= t2) out.merge(d[p], tag);
        } else {
            bisect_block(d, e, e2, n, p, q, t1, t2, eps1, scratch, scratch + n, out, tag);
        }
        p = q + 1;
    }

    const int stored = out.stored;
    if (m > 0) {
        std::reverse(values, values + stored);
        std::reverse(block_index, block_index + stored);
        e2[0] = kDescendingMarker;
    }
    return stored;
}

}  // namespace pelox::numeric
