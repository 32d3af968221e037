// The mean equations' start values: intercepts at the observed means less
// the other terms' share, latent means by weighted least squares over the
// equations no intercept takes.
#include "start/mean_equations.h"

#include <cmath>

#include "host/missing_values.h"
#include "numeric/sweep.h"
#include "packed_index.h"

namespace pelox::start {

namespace {

enum class Role { None, Intercept, Shared };

// The rows an equation of which is usable: a known mean and a positive
// size.
bool usable_row(const MeanEquations& eq, int j) {
    return !is_missing(eq.r[j]) && std::isgreater(eq.sizes[j], 0.0) && std::isfinite(eq.sizes[j]);
}

}  // namespace

std::vector<double> mean_equation_starts(const MeanEquations& eq) {
    const int n = eq.n, q = eq.q;
    auto at = [&](int j, int k) { return eq.d[static_cast<size_t>(k) * n + j]; };
    std::vector<double> theta(static_cast<size_t>(q), missing_value());
    std::vector<Role> role(static_cast<size_t>(q), Role::None);
    std::vector<int> row_of(static_cast<size_t>(q), -1);
    std::vector<bool> taken(static_cast<size_t>(n), false);
    for (int k = 0; k < q; ++k) {
        int rows = 0, last = -1;
        for (int j = 0; j < n; ++j)
            if (at(j, k) != 0.0) ++rows, last = j;
        if (rows == 0) continue;
        if (rows == 1 && !taken[last]) {
            role[k] = Role::Intercept;
            row_of[k] = last;
            taken[last] = true;
        } else {
            role[k] = Role::Shared;
        }
    }
    // The shared unknowns over the free rows, each row divided by its size
    // and each column by its length, so that the sweep's pivot tolerance
    // is relative: a column the free rows do not reach, or reach only
    // along the others, stays 0.
    std::vector<int> shared;
    for (int k = 0; k < q; ++k)
        if (role[k] == Role::Shared) shared.push_back(k);
    const int m = static_cast<int>(shared.size());
    if (m > 0) {
        std::vector<double> a(static_cast<size_t>(m) * n, 0.0), y(static_cast<size_t>(n), 0.0);
        for (int j = 0; j < n; ++j) {
            if (taken[j] || !usable_row(eq, j)) continue;
            y[j] = eq.r[j] / eq.sizes[j];
            for (int c = 0; c < m; ++c)
                a[static_cast<size_t>(c) * n + j] = at(j, shared[c]) / eq.sizes[j];
        }
        std::vector<double> length(static_cast<size_t>(m), 0.0);
        for (int c = 0; c < m; ++c) {
            double s = 0.0;
            for (int j = 0; j < n; ++j)
                s += a[static_cast<size_t>(c) * n + j] * a[static_cast<size_t>(c) * n + j];
            length[c] = std::sqrt(s);
            if (length[c] > 0.0)
                for (int j = 0; j < n; ++j) a[static_cast<size_t>(c) * n + j] /= length[c];
        }
        std::vector<double> normal(static_cast<size_t>(packed_size(m)), 0.0), rhs(m, 0.0),
            work(static_cast<size_t>(m), 0.0);
        for (int c = 0; c < m; ++c) {
            const double* ac = a.data() + static_cast<size_t>(c) * n;
            for (int j = 0; j < n; ++j) rhs[c] += ac[j] * y[j];
            for (int e = 0; e <= c; ++e) {
                const double* ae = a.data() + static_cast<size_t>(e) * n;
                double s = 0.0;
                for (int j = 0; j < n; ++j) s += ac[j] * ae[j];
                normal[packed_index(c, e)] = s;
            }
        }
        numeric::sweep_packed_symmetric(m, normal.data(), work.data(), 1, rhs.data(),
                                        numeric::kSweepTolerance);
        for (int c = 0; c < m; ++c) theta[shared[c]] = length[c] > 0.0 ? rhs[c] / length[c] : 0.0;
    }
    for (int k = 0; k < q; ++k) {
        if (role[k] != Role::Intercept) continue;
        const int j = row_of[k];
        if (is_missing(eq.r[j])) continue;
        double rest = eq.r[j];
        for (const int s : shared) rest -= at(j, s) * theta[s];
        theta[k] = rest / at(j, k);
    }
    return theta;
}

}  // namespace pelox::start
