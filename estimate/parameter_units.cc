// The parameters' sizes in the data's units, from the model-implied moments.
#include "estimate/parameter_units.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "evaluate/group_matrix_read.h"
#include "evaluate/objective_adapter.h"
#include "grouprec.h"
#include "modelrec.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"

using pelox::evaluate::implied_moment_jacobian;
using pelox::evaluate::ObjectiveContext;
using pelox::evaluate::read_group_matrix;
using pelox::evaluate::SparseColumns;

namespace pelox::estimate {

namespace {

// Pivots of the normal equations (unit diagonal) below this are dependent.
constexpr double kCollinearPivot = 1e-10;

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

// R of unit_exponents times the columns of `weights` (v rows, `count`
// columns): for every combination w, the moments' change when the units of
// variable d change by the relative amount w_d, a covariance of a and b by
// (w_a + w_b) sigma_ab, a mean of a by w_a mu_a.
std::vector<double> combined_unit_changes(const std::vector<GroupBlock>& blocks,
                                          const std::vector<double>& m, int64_t total,
                                          const std::vector<double>& weights, int v, int count) {
    std::vector<double> r(static_cast<size_t>(total) * count, 0.0);
    for (int c = 0; c < count; ++c) {
        const double* w = weights.data() + static_cast<int64_t>(c) * v;
        double* col = r.data() + static_cast<int64_t>(c) * total;
        int dim = 0;
        for (const GroupBlock& b : blocks) {
            const double* wb = w + dim;
            const double* mb = m.data() + b.offset;
            double* rb = col + b.offset;
            for (int32_t i = 0; i < b.p; ++i)
                for (int32_t j = 0; j <= i; ++j)
                    rb[pelox::packed_index(i, j)] = (wb[i] + wb[j]) * mb[pelox::packed_index(i, j)];
            if (b.means) {
                const int64_t mean0 = pelox::packed_size(b.p);
                for (int32_t i = 0; i < b.p; ++i) rb[mean0 + i] = wb[i] * mb[mean0 + i];
            }
            dim += b.p;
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

// The normal equations' matrix (packed) of the columns of a, from the rows'
// nonzeros: O(sum over the moments of the square of the parameters that
// move it), where the dense product costs O(n^2 m).
std::vector<double> normal_matrix(const SparseColumns& a) {
    const int n = a.columns();
    const int64_t m = a.rows;
    std::vector<int64_t> row_start(m + 1, 0);
    for (const int64_t k : a.row) ++row_start[k + 1];
    for (int64_t k = 0; k < m; ++k) row_start[k + 1] += row_start[k];
    // Each row's entries in the order of the columns.
    std::vector<int32_t> col(a.row.size());
    std::vector<double> val(a.row.size());
    std::vector<int64_t> next(row_start.begin(), row_start.end() - 1);
    for (int i = 0; i < n; ++i)
        for (int64_t t = a.start[i]; t < a.start[i + 1]; ++t) {
            const int64_t at = next[a.row[t]]++;
            col[at] = i;
            val[at] = a.value[t];
        }
    std::vector<double> ata(pelox::packed_size(n), 0.0);
    for (int64_t k = 0; k < m; ++k)
        for (int64_t p = row_start[k]; p < row_start[k + 1]; ++p) {
            double* row_p = ata.data() + pelox::packed_size(col[p]);
            for (int64_t q = row_start[k]; q <= p; ++q) row_p[col[q]] += val[p] * val[q];
        }
    return ata;
}

// The exponents e (n values) of the change from unit-sized variables to
// the data's, the logarithms of the deviations `log_sd`, for the columns
// `a` of unit_exponents: each parameter's size is exp(e_i).  Solved for
// every variable's own change where the parameters carry the units of each
// variable: only the sum of each parameter's exponents weighted by the
// logarithms makes its size, so that one combination of the unit changes
// is solved for, and a second one with fixed weights of no pattern
// confirms it (a change that the parameters cannot carry leaves a residual
// in almost every combination).  Where they do not, a model may still
// carry a change of all its variables alike (the fixed loadings of a
// growth model tie the variables' units to one another): then the change
// common to all the variables, the mean of the logarithms, gives the
// sizes.  False where the parameters carry neither.
bool carried_exponents(const std::vector<GroupBlock>& blocks, const std::vector<double>& m,
                       int64_t total, const std::vector<double>& log_sd, const SparseColumns& a,
                       std::vector<double>* e) {
    const int v = static_cast<int>(log_sd.size());
    const int n = a.columns();
    std::vector<double> weights(log_sd);
    for (int d = 0; d < v; ++d)
        weights.push_back(0.5 + std::fmod(0.6180339887498949 * (d + 1), 1.0));
    if (unit_exponents(static_cast<int>(total), n, 2, m, a,
                       combined_unit_changes(blocks, m, total, weights, v, 2), e))
        return true;
    double mean = 0.0;
    for (const double l : log_sd) mean += l / v;
    const std::vector<double> common(v, mean);
    return unit_exponents(static_cast<int>(total), n, 1, m, a,
                          combined_unit_changes(blocks, m, total, common, v, 1), e);
}

// The logarithm of each stacked moment's size in the data's units: the
// sum of the log deviations of its two variables (of its one for a mean).
std::vector<double> moment_log_sizes(const std::vector<GroupBlock>& blocks,
                                     const std::vector<double>& log_sd, int64_t total) {
    std::vector<double> out(total, 0.0);
    int dim = 0;
    for (const GroupBlock& b : blocks) {
        double* block = out.data() + b.offset;
        for (int32_t i = 0; i < b.p; ++i)
            for (int32_t j = 0; j <= i; ++j)
                block[pelox::packed_index(i, j)] = log_sd[dim + i] + log_sd[dim + j];
        if (b.means)
            for (int32_t i = 0; i < b.p; ++i) block[pelox::packed_size(b.p) + i] = log_sd[dim + i];
        dim += b.p;
    }
    return out;
}

}  // namespace

double size_at_zero(const std::vector<double>& moment_log_sizes, const SparseColumns& derivatives,
                    int32_t i) {
    double size = NAN;
    for (int64_t t = derivatives.start[i]; t < derivatives.start[i + 1]; ++t) {
        const double slope = std::fabs(derivatives.value[t]);
        if (!std::isfinite(slope) || !std::isgreater(slope, 0.0)) continue;
        const double log_ratio = moment_log_sizes[derivatives.row[t]] - std::log(slope);
        if (!std::isless(std::fabs(log_ratio), kLargestLogUnit)) continue;
        const double candidate = std::exp(log_ratio);
        if (std::isnan(size) || std::isless(candidate, size)) size = candidate;
    }
    return size;
}

bool unit_exponents(int m, int n, int v, const std::vector<double>& moments, SparseColumns a,
                    const std::vector<double>& r, std::vector<double>* e) {
    e->assign(static_cast<size_t>(n) * v, 0.0);
    // Each moment's equation relative to the moment itself: at start values
    // far from the data's scale a moment can be orders of magnitude below
    // the others (a covariance of 1 between variables of variance 1e12 and
    // 1), and its equation, which alone ties some exponents down, would
    // otherwise be lost in their rounding.  A moment that is 0 says nothing
    // of the units.  Then every column is brought to unit length, so that no
    // product below can overflow whatever the units of the moments.
    std::vector<double> weight(m);
    for (int k = 0; k < m; ++k) weight[k] = moments[k] != 0.0 ? 1.0 / std::fabs(moments[k]) : 0.0;
    SparseColumns& ahat = a;
    std::vector<double> norm(n), size(v);
    for (int i = 0; i < n; ++i) {
        const int64_t first = ahat.start[i], count = ahat.start[i + 1] - first;
        double* x = ahat.value.data() + first;
        for (int64_t t = 0; t < count; ++t) x[t] *= weight[ahat.row[first + t]];
        norm[i] = to_unit_length(x, static_cast<int>(count));
        if (norm[i] == 0.0) std::fill(x, x + count, 0.0);
    }
    std::vector<double> rhat(r.begin(), r.begin() + static_cast<int64_t>(m) * v);
    for (int d = 0; d < v; ++d) {
        double* x = rhat.data() + int64_t{d} * m;
        for (int k = 0; k < m; ++k) x[k] *= weight[k];
        size[d] = to_unit_length(x, m);
    }
    // Normal equations of the unit columns, solved through a Cholesky
    // factor whose dependent pivots are set to 0: a zero column, and one
    // that the columns before it already explain, gets exponent 0.
    std::vector<double> ata = normal_matrix(ahat), atr(static_cast<size_t>(n) * v, 0.0);
    for (int i = 0; i < n; ++i)
        for (int64_t t = ahat.start[i]; t < ahat.start[i + 1]; ++t)
            for (int d = 0; d < v; ++d)
                atr[static_cast<size_t>(d) * n + i] +=
                    ahat.value[t] * rhat[int64_t{d} * m + ahat.row[t]];
    double log_det = 0.0;
    numeric::factor_cholesky_packed(n, kCollinearPivot, &log_det, ata.data());
    numeric::solve_lower_packed(n, v, ata.data(), atr.data());
    std::vector<double> fitted(m);
    for (int d = 0; d < v; ++d) {
        const double* ed = atr.data() + static_cast<size_t>(d) * n;
        std::fill(fitted.begin(), fitted.end(), 0.0);
        for (int i = 0; i < n; ++i)
            for (int64_t t = ahat.start[i]; t < ahat.start[i + 1]; ++t)
                fitted[ahat.row[t]] += ahat.value[t] * ed[i];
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

bool unit_exponents(int m, int n, int v, const std::vector<double>& moments,
                    const std::vector<double>& a, const std::vector<double>& r,
                    std::vector<double>* e) {
    SparseColumns columns;
    columns.rows = m;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < m; ++k) {
            const double value = a[int64_t{i} * m + k];
            if (value == 0.0) continue;
            columns.row.push_back(k);
            columns.value.push_back(value);
        }
        columns.start.push_back(static_cast<int64_t>(columns.row.size()));
    }
    return unit_exponents(m, n, v, moments, std::move(columns), r, e);
}

std::vector<double> parameter_data_units(PROCSTATE* ps, int32_t n) {
    if (n <= 0 || ps->parm_values == nullptr || n > ps->parm_count) return {};
    int64_t total = 0;
    const std::vector<GroupBlock> blocks = moment_blocks(ps, &total);
    std::vector<double> log_sd;
    if (blocks.empty() || !log_deviations(blocks, ps, &log_sd)) return {};

    // The implied moments and their derivatives at the current values,
    // from the running optimization's evaluator or one of this step's own.
    ObjectiveContext own;
    ObjectiveContext* ctx = evaluate::step_objective_context(ps, own);
    if (ctx == nullptr || ctx->free_parameter_count != n) return {};
    const double* theta = ps->parm_values;
    std::vector<double> m;
    SparseColumns a;
    if (implied_moment_jacobian(*ctx, theta, &m, &a) != evaluate::OBJ_OK || a.rows != total ||
        a.columns() != n)
        return {};
    for (const double mk : m)
        if (!std::isfinite(mk)) return {};
    const SparseColumns derivatives = a;
    // Column i: theta_i times the derivative of the moments; a parameter at
    // 0 moves nothing there.
    for (int32_t i = 0; i < n; ++i) {
        const bool moves = theta[i] != 0.0 && std::isfinite(theta[i]);
        for (int64_t t = a.start[i]; t < a.start[i + 1]; ++t)
            a.value[t] = moves ? theta[i] * a.value[t] : 0.0;
    }
    std::vector<double> e;
    const bool carried = carried_exponents(blocks, m, total, log_sd, a, &e);
    const std::vector<double> log_sizes = moment_log_sizes(blocks, log_sd, total);
    std::vector<double> units(n);
    for (int32_t i = 0; i < n; ++i) {
        // Where the parameters do not carry the units (a fixed nonzero
        // value, given by the user in the data's units, does not follow a
        // change of them), each parameter still has the size of the change
        // that moves some moment by its own size: without it such a model
        // was fitted in its parameters' own units, and a constraint or a
        // step test met there stopped the fit far from its minimum.
        if (!carried || !(theta[i] != 0.0 && std::isfinite(theta[i])))
            units[i] = size_at_zero(log_sizes, derivatives, i);
        else
            units[i] = std::isless(std::fabs(e[i]), kLargestLogUnit) ? std::exp(e[i]) : NAN;
    }
    return units;
}

}  // namespace pelox::estimate
