// The parameters' sizes in the data's units, from the model-implied moments.
#include "estimate/parameter_units.h"

#include <algorithm>
#include <cmath>

#include "evaluate/group_implied_moments.h"
#include "evaluate/group_matrix_read.h"
#include "grouprec.h"
#include "modelrec.h"
#include "numeric/sweep.h"
#include "packed_index.h"

using pelox::evaluate::compute_group_implied_moments;
using pelox::evaluate::GROUP_MOMENTS_IMPLIED;
using pelox::evaluate::read_group_matrix;

namespace pelox::estimate {

namespace {

// Central differences in a relative step of this size: the moments are
// polynomials of low degree in each parameter, so the truncation error
// (step^2) and the rounding (epsilon / step) stay far below kUnitResidual.
constexpr double kRelativeStep = 1e-5;

// Pivots of the normal equations (unit diagonal) below this are dependent.
constexpr double kCollinearPivot = 1e-10;

// Beyond these the differences (two evaluations per parameter) and the
// matrix of moments by parameters cost more than the sizes are worth.
constexpr int32_t kMaxParameters = 500;
constexpr int64_t kMaxJacobianElements = int64_t{1} << 21;

// Sizes beyond e^700 are of no use and would overflow; so are exponents
// of the scaled system beyond this.
constexpr double kLargestLogUnit = 700.0;
constexpr double kLargestExponent = 1e100;

// One group's block of the stacked moments: its covariances, then its
// means (without the corner element of the augmented layout).
struct GroupBlock {
    int32_t group;
    int32_t p;
    bool means;
    int64_t offset;
    int64_t count;
};

// The groups that a model fits, with their place in the stacked moments.
std::vector<GroupBlock> moment_blocks(const PROCSTATE* ps, int64_t* total) {
    std::vector<GroupBlock> blocks;
    *total = 0;
    for (int32_t gi = 0; gi < ps->group_count; ++gi) {
        const GROUPREC& g = ps->groups[gi];
        if (g.model == nullptr || !g.has_model) continue;
        const bool means = g.model->mean_structure != 0;
        const int64_t count = pelox::packed_size(g.nvar) + (means ? g.nvar : 0);
        blocks.push_back({gi, g.nvar, means, *total, count});
        *total += count;
    }
    return blocks;
}

// Every group's implied moments at ps->parm_values, stacked; false when one
// cannot be evaluated.
bool stacked_moments(PROCSTATE* ps, const std::vector<GroupBlock>& blocks,
                     std::vector<double>* out) {
    std::vector<double> one;
    for (const GroupBlock& b : blocks) {
        if (compute_group_implied_moments(ps, b.group, GROUP_MOMENTS_IMPLIED, one) != 0 ||
            static_cast<int64_t>(one.size()) < b.count)
            return false;
        for (int64_t k = 0; k < b.count; ++k) {
            if (!std::isfinite(one[k])) return false;
            (*out)[b.offset + k] = one[k];
        }
    }
    return true;
}

// The logarithms of the sample standard deviations of every group's
// variables, one dimension each; false when a variance is not positive.
bool log_deviations(const std::vector<GroupBlock>& blocks, const PROCSTATE* ps,
                    std::vector<double>* out) {
    for (const GroupBlock& b : blocks) {
        const std::vector<double> s =
            read_group_matrix(ps->groups[b.group].moment_matrix, 0, pelox::packed_size(b.p));
        if (static_cast<int64_t>(s.size()) < pelox::packed_size(b.p)) return false;
        for (int32_t v = 0; v < b.p; ++v) {
            const double var = s[pelox::packed_index(v, v)];
            if (!std::isfinite(var) || !std::isgreater(var, 0.0)) return false;
            out->push_back(0.5 * std::log(var));
        }
    }
    return true;
}

// R of unit_exponents for the stacked moments m: one column per variable
// of every group.
std::vector<double> unit_changes(const std::vector<GroupBlock>& blocks,
                                 const std::vector<double>& m, int64_t total, int v) {
    std::vector<double> r(static_cast<size_t>(total) * v, 0.0);
    int dim = 0;
    for (const GroupBlock& b : blocks) {
        for (int32_t j = 0; j < b.p; ++j, ++dim) {
            double* col = r.data() + static_cast<int64_t>(dim) * total + b.offset;
            const double* mb = m.data() + b.offset;
            for (int32_t a = 0; a < b.p; ++a)
                for (int32_t c = 0; c <= a; ++c)
                    col[pelox::packed_index(a, c)] = ((a == j ? 1.0 : 0.0) + (c == j ? 1.0 : 0.0)) *
                                                     mb[pelox::packed_index(a, c)];
            if (b.means) {
                const int64_t mean0 = pelox::packed_size(b.p);
                col[mean0 + j] = mb[mean0 + j];
            }
        }
    }
    return r;
}

// Divides the m values at x by their Euclidean length, computed without
// overflow, and returns it; 0 (and x unchanged) for a zero or non-finite
// column.
double to_unit_length(double* x, int m) {
    double largest = 0.0;
    for (int k = 0; k < m; ++k) {
        if (!std::isfinite(x[k])) return 0.0;
        largest = std::fmax(largest, std::fabs(x[k]));
    }
    if (!(largest > 0.0)) return 0.0;
    double s = 0.0;
    for (int k = 0; k < m; ++k) s += (x[k] / largest) * (x[k] / largest);
    const double length = largest * std::sqrt(s);
    for (int k = 0; k < m; ++k) x[k] /= length;
    return length;
}

}  // namespace

bool unit_exponents(int m, int n, int v, const std::vector<double>& moments,
                    const std::vector<double>& a, const std::vector<double>& r,
                    std::vector<double>* e) {
    e->assign(static_cast<size_t>(n) * v, 0.0);
    // Each moment's equation relative to the moment itself: at start values
    // far from the data's scale a moment can be orders of magnitude below
    // the others (a covariance of 1 between variables of variance 1e12 and
    // 1), and its equation, which alone ties some exponents down, would
    // otherwise be lost in their rounding.  A moment that is 0 says nothing
    // of the units.  Then every column is brought to unit length, so that no
    // product below can overflow whatever the units of the moments.
    std::vector<double> ahat(a.begin(), a.begin() + static_cast<int64_t>(m) * n), norm(n);
    std::vector<double> rhat(r.begin(), r.begin() + static_cast<int64_t>(m) * v), size(v);
    for (int k = 0; k < m; ++k) {
        const double weight = moments[k] != 0.0 ? 1.0 / std::fabs(moments[k]) : 0.0;
        for (int i = 0; i < n; ++i) ahat[int64_t{i} * m + k] *= weight;
        for (int d = 0; d < v; ++d) rhat[int64_t{d} * m + k] *= weight;
    }
    for (int i = 0; i < n; ++i) norm[i] = to_unit_length(ahat.data() + int64_t{i} * m, m);
    for (int d = 0; d < v; ++d) size[d] = to_unit_length(rhat.data() + int64_t{d} * m, m);
    auto dot = [m](const double* x, const double* y) {
        double s = 0.0;
        for (int k = 0; k < m; ++k) s += x[k] * y[k];
        return s;
    };
    // Normal equations of the unit columns; a zero column keeps a zero row
    // and is rejected as a pivot.
    std::vector<double> ata(pelox::packed_size(n), 0.0), atr(static_cast<size_t>(n) * v, 0.0);
    for (int i = 0; i < n; ++i) {
        const double* ai = ahat.data() + int64_t{i} * m;
        for (int j = 0; j <= i; ++j)
            ata[pelox::packed_index(i, j)] = dot(ai, ahat.data() + int64_t{j} * m);
        for (int d = 0; d < v; ++d)
            atr[static_cast<size_t>(d) * n + i] = dot(ai, rhat.data() + int64_t{d} * m);
    }
    std::vector<double> work(n);
    numeric::sweep_packed_symmetric(n, ata.data(), work.data(), v, atr.data(), kCollinearPivot);
    std::vector<double> fitted(m);
    for (int d = 0; d < v; ++d) {
        const double* ed = atr.data() + static_cast<size_t>(d) * n;
        std::fill(fitted.begin(), fitted.end(), 0.0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < m; ++k) fitted[k] += ahat[int64_t{i} * m + k] * ed[i];
        double residual = 0.0;
        for (int k = 0; k < m; ++k) {
            const double dk = rhat[int64_t{d} * m + k] - fitted[k];
            residual += dk * dk;
        }
        if (!std::islessequal(residual, kUnitResidual * kUnitResidual)) return false;
        // Back to the columns' own lengths: E(i, d) = ehat(i, d) |r_d| / |a_i|
        // (NaN where that ratio is beyond any use).
        for (int i = 0; i < n; ++i) {
            if (!std::isgreater(norm[i], 0.0) || !std::isgreater(size[d], 0.0)) continue;
            const double log_ratio = std::log(size[d]) - std::log(norm[i]);
            (*e)[static_cast<size_t>(d) * n + i] =
                std::isless(std::fabs(log_ratio), kLargestLogUnit) &&
                        std::isless(std::fabs(ed[i]), kLargestExponent)
                    ? ed[i] * std::exp(log_ratio)
                    : NAN;
        }
    }
    return true;
}

std::vector<double> parameter_data_units(PROCSTATE* ps, int32_t n) {
    if (n <= 0 || n > kMaxParameters || ps->parm_count != n || ps->parm_values == nullptr)
        return {};
    int64_t total = 0;
    const std::vector<GroupBlock> blocks = moment_blocks(ps, &total);
    std::vector<double> log_sd;
    if (blocks.empty() || total * n > kMaxJacobianElements || !log_deviations(blocks, ps, &log_sd))
        return {};
    const int v = static_cast<int>(log_sd.size());

    double* theta = ps->parm_values;
    std::vector<double> m(total), plus(total), minus(total);
    if (!stacked_moments(ps, blocks, &m)) return {};
    // Column i: theta_i times the derivative of the moments, by central
    // differences in a relative step; a parameter at 0 moves nothing there.
    std::vector<double> a(static_cast<size_t>(total) * n, 0.0);
    bool evaluated = true;
    for (int32_t i = 0; i < n && evaluated; ++i) {
        const double value = theta[i];
        if (value == 0.0 || !std::isfinite(value)) continue;
        theta[i] = value * (1.0 + kRelativeStep);
        evaluated = stacked_moments(ps, blocks, &plus);
        theta[i] = value * (1.0 - kRelativeStep);
        evaluated = evaluated && stacked_moments(ps, blocks, &minus);
        theta[i] = value;
        double* ai = a.data() + static_cast<int64_t>(i) * total;
        for (int64_t k = 0; k < total; ++k) ai[k] = (plus[k] - minus[k]) / (2.0 * kRelativeStep);
    }
    if (!evaluated) return {};
    const std::vector<double> r = unit_changes(blocks, m, total, v);
    std::vector<double> e;
    if (!unit_exponents(static_cast<int>(total), n, v, m, a, r, &e)) return {};
    std::vector<double> units(n);
    for (int32_t i = 0; i < n; ++i) {
        if (theta[i] == 0.0 || !std::isfinite(theta[i])) {
            units[i] = NAN;
            continue;
        }
        double log_u = 0.0;
        for (int d = 0; d < v; ++d) log_u += e[static_cast<size_t>(d) * n + i] * log_sd[d];
        units[i] = std::isless(std::fabs(log_u), kLargestLogUnit) ? std::exp(log_u) : NAN;
    }
    return units;
}

}  // namespace pelox::estimate
