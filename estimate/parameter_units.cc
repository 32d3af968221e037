// The parameters' sizes in the data's units, from the model-implied moments.
#include "estimate/parameter_units.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "evaluate/group_matrix_read.h"
#include "evaluate/objective_adapter.h"
#include "grouprec.h"
#include "modelrec.h"
#include "numeric/cholesky_packed.h"
#include "numeric/fp_guard.h"
#include "numeric/machine_constants.h"
#include "numeric/symmetric_eigen_full.h"
#include "packed_index.h"

using pelox::evaluate::implied_moment_jacobian;
using pelox::evaluate::ObjectiveContext;
using pelox::evaluate::read_group_matrix;
using pelox::evaluate::SparseColumns;

namespace pelox::estimate {

namespace {

// Pivots of the normal equations (unit diagonal) below this are dependent.
constexpr double kCollinearPivot = 1e-10;
// A parameter moves along a direction the moments leave open where its
// coefficient there (beside the dependent column's 1) is above this.
constexpr double kOpenComponent = 1e-8;

// Sizes beyond e^700 are of no use and would overflow; so are exponents
// of the scaled system beyond this.
constexpr double kLargestLogUnit = 700.0;
constexpr double kLargestExponent = 1e100;

// A parameter that carries the data's units is a product of a few of the
// variables' deviations raised to small powers (a variance the square of
// one, a path the ratio of two): its size lies within kLargestUnitPower
// powers of the largest deviation (on the log scale, beyond either 1) and
// kUnitSlack beside that.  A size farther out comes from a direction the
// exponent system does not tell (columns nearly dependent, as in a model
// with a direction the moments do not determine), where its least-squares
// solution is arbitrary: an error variance of 0.02 for variables of
// variance about 1 got the size 5.5e-21, and its stop was refused as 3e18
// times that size.  Such a parameter takes the size of the change that
// moves some moment by its own size (size_at_zero).
constexpr double kLargestUnitPower = 8.0;
constexpr double kUnitSlack = 1e4;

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

// A direction of the dimensions' unit changes (of unit length, each
// dimension's change at unit length) whose residual after the parameters'
// columns has a squared length at most this is carried by them: the
// rounding of the normal equations leaves about 1e-16 there, a change the
// parameters cannot carry 1e-2 and more.
constexpr double kCarriedEigenvalue = 1e-10;
// A carried direction that keeps less than this part of its squared length
// after those before it is taken for one of them.
constexpr double kDependentDirection = 1e-12;
// The most work (moments times the square of the dimensions) for which the
// carried directions are looked for: a tenth of a second or so.  A larger
// model keeps the change common to all its variables.
constexpr int64_t kMostCarriedWork = 100000000;

// The change of units nearest `log_sd` (one value per dimension) among those
// the parameters carry: its projection on the directions of the dimensions'
// changes that leave no residual after the parameters' columns (in
// unit_exponents' terms, the eigenvectors of Z'Z at eigenvalue 0, Z the
// residuals of each dimension's change at unit length).  Fixed loadings tie
// some variables' units to one another (the tests of a growth model) while
// others (its covariates) keep their own, and a parameter held equal across
// groups ties a variable's units in the groups: neither every dimension's
// own change nor the one common to all fits such a model, and the common
// one gave variables whose units differ from the others' sizes that were
// orders of magnitude off.  False where no direction is carried.
bool nearest_carried_change(const std::vector<GroupBlock>& blocks, const std::vector<double>& m,
                            int64_t total, const std::vector<double>& log_sd,
                            const SparseColumns& a, std::vector<double>* w);

// The most a change of units may differ from a variable's own deviation, in
// logarithms (a factor of 8), to give the sizes.  Data in units alike keep
// the change common to their variables.  A model with a fixed nonzero value
// carries no change of that value's variables, and the nearest carried
// change left them at their own units whatever the data's: their sizes
// were then off by the data's units, and each parameter takes the size
// that moves some moment by its own size instead.
constexpr double kNearestCarriedLog = 2.0794415416798357;

// Whether the change w is within kNearestCarriedLog of every variable's
// deviation.
bool near_the_data(const std::vector<double>& w, const std::vector<double>& log_sd) {
    for (size_t d = 0; d < w.size(); ++d)
        if (!std::islessequal(std::fabs(w[d] - log_sd[d]), kNearestCarriedLog)) return false;
    return true;
}

// Whether the exponents e (n values) of the change of units w (one value
// per dimension, logarithms) carry it as powers of the units.
// Moments that `open` parameters move (those the moments do not tell apart
// from others) are not judged: along such a direction the exponents are
// the prior's choice, which no power need match.
using PureChange = std::function<bool(const std::vector<double>& w, const std::vector<double>& e,
                                      const std::vector<uint8_t>& open)>;

// The stacked moments m in units changed by exp(t w): a covariance of a and
// b times exp(t (w_a + w_b)), a mean of a times exp(t w_a).
std::vector<double> moments_in_changed_units(const std::vector<GroupBlock>& blocks,
                                             const std::vector<double>& m,
                                             const std::vector<double>& w, double t) {
    std::vector<double> out(m.size(), 0.0);
    int dim = 0;
    for (const GroupBlock& b : blocks) {
        const double* wb = w.data() + dim;
        for (int32_t i = 0; i < b.p; ++i)
            for (int32_t j = 0; j <= i; ++j) {
                const int64_t k = b.offset + pelox::packed_index(i, j);
                out[k] = m[k] * std::exp(t * (wb[i] + wb[j]));
            }
        if (b.means)
            for (int32_t i = 0; i < b.p; ++i) {
                const int64_t k = b.offset + pelox::packed_size(b.p) + i;
                out[k] = m[k] * std::exp(t * wb[i]);
            }
        dim += b.p;
    }
    return out;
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
// sizes where it is near each variable's own deviation, and the nearest
// carried change where the variables' units lie further apart.  `prior`
// (the log sizes by size_at_zero) settles the exponents the moments leave
// open (unit_exponents), and `pure` tells a change the parameters carry as
// powers of the units from one they only make up for to first order.
// False where the parameters carry none of these.
bool carried_exponents(const std::vector<GroupBlock>& blocks, const std::vector<double>& m,
                       int64_t total, const std::vector<double>& log_sd, const SparseColumns& a,
                       const std::vector<double>& prior, const PureChange& pure,
                       std::vector<double>* e) {
    const int v = static_cast<int>(log_sd.size());
    const int n = a.columns();
    std::vector<double> weights(log_sd);
    for (int d = 0; d < v; ++d)
        weights.push_back(0.5 + std::fmod(0.6180339887498949 * (d + 1), 1.0));
    std::vector<uint8_t> open;
    if (unit_exponents(static_cast<int>(total), n, 2, m, a,
                       combined_unit_changes(blocks, m, total, weights, v, 2), e, &prior, &open) &&
        pure(log_sd, *e, open))
        return true;
    double mean = 0.0;
    for (const double l : log_sd) mean += l / v;
    const std::vector<double> common(v, mean);
    auto carried = [&](const std::vector<double>& w) {
        return unit_exponents(static_cast<int>(total), n, 1, m, a,
                              combined_unit_changes(blocks, m, total, w, v, 1), e, &prior, &open) &&
               pure(w, *e, open);
    };
    // The common change where it is near every variable's deviation (data
    // in units alike), else the nearest carried one where that is.
    if (near_the_data(common, log_sd) && carried(common)) return true;
    std::vector<double> nearest;
    if (nearest_carried_change(blocks, m, total, log_sd, a, &nearest) &&
        near_the_data(nearest, log_sd)) {
        // A nearest change the parameters carry to first order only (each
        // wave of a growth model in its own units, which its saturated
        // block of covariances makes up for) is no change of units, and
        // the change common to all, far from some variable's, no better.
        return carried(nearest);
    }
    return carried(common);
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

namespace {

// The system of unit_exponents: each moment's equation relative to the
// moment itself, the columns of A at unit length and the Cholesky factor of
// their normal equations.  At start values far from the data's scale a
// moment can be orders of magnitude below the others (a covariance of 1
// between variables of variance 1e12 and 1), and its equation, which alone
// ties some exponents down, would otherwise be lost in their rounding.  A
// moment that is 0 says nothing of the units; one below the smallest normal
// double (a start value mistyped by hundreds of orders) is taken at that
// size, whose reciprocal is a number, and a column whose weighted entries
// still overflow says nothing either.  Unit columns keep every product
// below from overflowing whatever the units of the moments.
struct ExponentSystem {
    int m = 0, n = 0;
    std::vector<double> weight;  // 1 / |moment k|, or 0
    SparseColumns ahat;          // A's columns, weighted, at unit length
    std::vector<double> norm;    // their lengths before (0: no column)
    std::vector<double> ata;     // the factor of their normal equations

    ExponentSystem(int rows, int columns, const std::vector<double>& moments, SparseColumns a)
        : m(rows), n(columns), weight(rows), ahat(std::move(a)), norm(columns) {
        for (int k = 0; k < m; ++k) {
            const double size = std::fabs(moments[k]);
            weight[k] = moments[k] == 0.0                          ? 0.0
                        : std::isless(size, numeric::kSafeMinimum) ? 1.0 / numeric::kSafeMinimum
                                                                   : 1.0 / size;
        }
        for (int i = 0; i < n; ++i) {
            const int64_t first = ahat.start[i], count = ahat.start[i + 1] - first;
            double* x = ahat.value.data() + first;
            // Masked: an entry that overflows is infinite, and its column
            // is then dropped below.
            numeric::run_masked_for_flags([&] {
                for (int64_t t = 0; t < count; ++t) x[t] *= weight[ahat.row[first + t]];
            });
            norm[i] = to_unit_length(x, static_cast<int>(count));
            if (norm[i] == 0.0) std::fill(x, x + count, 0.0);
        }
        // Dependent pivots are set to 0: a zero column, and one that the
        // columns before it already explain, gets exponent 0.
        ata = normal_matrix(ahat);
        double log_det = 0.0;
        numeric::factor_cholesky_packed(n, kCollinearPivot, &log_det, ata.data());
    }

    // Column d of rhat (v columns of m, weighted) fitted: the coefficients
    // into `coef` (n x v) and the residuals left in rhat.
    void fit(int v, std::vector<double>* rhat, std::vector<double>* coef) const {
        coef->assign(static_cast<size_t>(n) * v, 0.0);
        for (int i = 0; i < n; ++i)
            for (int64_t t = ahat.start[i]; t < ahat.start[i + 1]; ++t)
                for (int d = 0; d < v; ++d)
                    (*coef)[static_cast<size_t>(d) * n + i] +=
                        ahat.value[t] * (*rhat)[int64_t{d} * m + ahat.row[t]];
        numeric::solve_lower_packed(n, v, ata.data(), coef->data());
        for (int d = 0; d < v; ++d) {
            const double* ed = coef->data() + static_cast<size_t>(d) * n;
            double* x = rhat->data() + int64_t{d} * m;
            for (int i = 0; i < n; ++i)
                for (int64_t t = ahat.start[i]; t < ahat.start[i + 1]; ++t)
                    x[ahat.row[t]] -= ahat.value[t] * ed[i];
        }
    }

    // The columns of r (m x v) weighted like the equations.
    std::vector<double> weighted(const std::vector<double>& r, int v) const {
        std::vector<double> rhat(r.begin(), r.begin() + static_cast<int64_t>(m) * v);
        for (int d = 0; d < v; ++d)
            for (int k = 0; k < m; ++k) rhat[int64_t{d} * m + k] *= weight[k];
        return rhat;
    }

    // The directions of the coefficients that the moments do not fix, one
    // per dependent column j (its pivot zeroed, the column not zero): the
    // unit change of j's coefficient less the change of the columns before
    // that makes up for it (their least-squares fit of column j), n values
    // each.
    std::vector<std::vector<double>> free_directions() const {
        std::vector<std::vector<double>> out;
        std::vector<double> dense(static_cast<size_t>(m), 0.0);
        for (int j = 0; j < n; ++j) {
            if (!(norm[j] > 0.0) || std::isgreater(ata[pelox::packed_index(j, j)], 0.0)) continue;
            for (int64_t t = ahat.start[j]; t < ahat.start[j + 1]; ++t)
                dense[ahat.row[t]] = ahat.value[t];
            std::vector<double> u(static_cast<size_t>(n), 0.0);
            for (int i = 0; i < n; ++i)
                for (int64_t t = ahat.start[i]; t < ahat.start[i + 1]; ++t)
                    u[i] += ahat.value[t] * dense[ahat.row[t]];
            for (int64_t t = ahat.start[j]; t < ahat.start[j + 1]; ++t) dense[ahat.row[t]] = 0.0;
            numeric::solve_lower_packed(n, 1, ata.data(), u.data());
            for (double& ui : u) ui = -ui;
            u[j] = 1.0;
            out.push_back(std::move(u));
        }
        return out;
    }
};

// Moves the log sizes e (n values, of the change whose weighted column was
// of length `r_length`) along the directions the moments do not fix, to
// the point of them nearest `prior` (least squares over the parameters
// where both are numbers).  A parameter whose change another's makes up for
// exactly (a factor's variance and its reference indicator's error
// variance while the factor correlates with nothing: the indicators' three
// moments do not tell the four parameters apart) has no exponent of its
// own, and giving the change to the first of them left the others with
// exponents that reproduce the moments but no pure change of units: an
// error variance of 1.7e-5 for a variable of variance 8.4e-5 got the size
// 6e-21.
void toward_prior(const ExponentSystem& sys, const std::vector<std::vector<double>>& free,
                  double r_length, const std::vector<double>& prior, std::vector<double>* e) {
    const int k = static_cast<int>(free.size());
    if (k == 0) return;
    const int n = sys.n;
    // The directions in the log sizes' own terms: coefficient i times
    // r_length / |a_i|, as the exponents are formed.
    std::vector<double> scale(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        if (!(sys.norm[i] > 0.0) || !(r_length > 0.0)) continue;
        const double log_ratio = std::log(r_length) - std::log(sys.norm[i]);
        if (std::isless(std::fabs(log_ratio), kLargestLogUnit)) scale[i] = std::exp(log_ratio);
    }
    std::vector<double> gram(static_cast<size_t>(pelox::packed_size(k)), 0.0), z(k, 0.0);
    for (int i = 0; i < n; ++i) {
        const double gap = prior[i] - (*e)[i];
        if (!std::isfinite(gap) || scale[i] == 0.0) continue;
        for (int q = 0; q < k; ++q) {
            const double nq = free[q][i] * scale[i];
            z[q] += nq * gap;
            for (int p = 0; p <= q; ++p)
                gram[pelox::packed_index(q, p)] += nq * free[p][i] * scale[i];
        }
    }
    // Solved on the directions at unit length, where a pivot tells
    // dependence whatever their scale; a direction that moves no parameter
    // with a prior stays where it is.
    std::vector<double> length(static_cast<size_t>(k), 0.0);
    for (int q = 0; q < k; ++q) {
        const double d = gram[pelox::packed_index(q, q)];
        length[q] = std::isgreater(d, 0.0) && std::isfinite(d) ? std::sqrt(d) : 0.0;
    }
    for (int q = 0; q < k; ++q) {
        const double lq = length[q] > 0.0 ? 1.0 / length[q] : 0.0;
        z[q] *= lq;
        for (int p = 0; p <= q; ++p)
            gram[pelox::packed_index(q, p)] *= lq * (length[p] > 0.0 ? 1.0 / length[p] : 0.0);
    }
    double log_det = 0.0;
    numeric::factor_cholesky_packed(k, kCollinearPivot, &log_det, gram.data());
    numeric::solve_lower_packed(k, 1, gram.data(), z.data());
    for (int q = 0; q < k; ++q) z[q] = length[q] > 0.0 ? z[q] / length[q] : 0.0;
    for (int i = 0; i < n; ++i) {
        if (scale[i] == 0.0 || !std::isfinite((*e)[i])) continue;
        double move = 0.0;
        for (int q = 0; q < k; ++q) move += free[q][i] * z[q];
        (*e)[i] += move * scale[i];
    }
}

}  // namespace

bool unit_exponents(int m, int n, int v, const std::vector<double>& moments, SparseColumns a,
                    const std::vector<double>& r, std::vector<double>* e,
                    const std::vector<double>* prior, std::vector<uint8_t>* open) {
    e->assign(static_cast<size_t>(n) * v, 0.0);
    const ExponentSystem sys(m, n, moments, std::move(a));
    std::vector<double> rhat = sys.weighted(r, v), size(v);
    for (int d = 0; d < v; ++d) size[d] = to_unit_length(rhat.data() + int64_t{d} * m, m);
    std::vector<double> coef;
    sys.fit(v, &rhat, &coef);
    for (int d = 0; d < v; ++d) {
        const double* ed = coef.data() + static_cast<size_t>(d) * n;
        const double* left = rhat.data() + int64_t{d} * m;
        double residual = 0.0;
        for (int k = 0; k < m; ++k) residual += left[k] * left[k];
        if (!std::islessequal(residual, kUnitResidual * kUnitResidual)) return false;
        // Back to the columns' own lengths: E(i, d) = ehat(i, d) |r_d| / |a_i|
        // (NaN where that ratio is beyond any use).
        for (int i = 0; i < n; ++i) {
            if (!std::isgreater(sys.norm[i], 0.0) || !std::isgreater(size[d], 0.0)) continue;
            const double log_ratio = std::log(size[d]) - std::log(sys.norm[i]);
            (*e)[static_cast<size_t>(d) * n + i] =
                std::isless(std::fabs(log_ratio), kLargestLogUnit) &&
                        std::isless(std::fabs(ed[i]), kLargestExponent)
                    ? ed[i] * std::exp(log_ratio)
                    : NAN;
        }
    }
    if (prior == nullptr && open == nullptr) return true;
    const std::vector<std::vector<double>> free = sys.free_directions();
    if (prior != nullptr && v > 0 && static_cast<int>(prior->size()) == n)
        toward_prior(sys, free, size[0], *prior, e);
    if (open != nullptr) {
        open->assign(static_cast<size_t>(n), 0);
        for (const auto& u : free)
            for (int i = 0; i < n; ++i)
                if (std::isgreater(std::fabs(u[i]), kOpenComponent)) (*open)[i] = 1;
    }
    return true;
}

bool unit_exponents(int m, int n, int v, const std::vector<double>& moments,
                    const std::vector<double>& a, const std::vector<double>& r,
                    std::vector<double>* e, const std::vector<double>* prior,
                    std::vector<uint8_t>* open) {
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
    return unit_exponents(m, n, v, moments, std::move(columns), r, e, prior, open);
}

namespace {

bool nearest_carried_change(const std::vector<GroupBlock>& blocks, const std::vector<double>& m,
                            int64_t total, const std::vector<double>& log_sd,
                            const SparseColumns& a, std::vector<double>* w) {
    const int v = static_cast<int>(log_sd.size());
    const int rows = static_cast<int>(total);
    if (total * v * v > kMostCarriedWork) return false;
    std::vector<double> identity(static_cast<size_t>(v) * v, 0.0);
    for (int d = 0; d < v; ++d) identity[static_cast<size_t>(d) * v + d] = 1.0;
    const ExponentSystem sys(rows, a.columns(), m, a);
    std::vector<double> z =
        sys.weighted(combined_unit_changes(blocks, m, total, identity, v, v), v);
    std::vector<double> length(v);
    for (int d = 0; d < v; ++d) length[d] = to_unit_length(z.data() + int64_t{d} * rows, rows);
    std::vector<double> coef;
    sys.fit(v, &z, &coef);
    std::vector<double> g(static_cast<size_t>(v) * v), diag(v), off(v);
    for (int i = 0; i < v; ++i)
        for (int j = 0; j <= i; ++j) {
            double dot = 0.0;
            const double* zi = z.data() + int64_t{i} * rows;
            const double* zj = z.data() + int64_t{j} * rows;
            for (int k = 0; k < rows; ++k) dot += zi[k] * zj[k];
            g[static_cast<size_t>(j) * v + i] = g[static_cast<size_t>(i) * v + j] = dot;
        }
    numeric::tridiagonalize_full(v, g.data(), diag.data(), off.data());
    if (numeric::tridiagonal_ql_full(v, g.data(), diag.data(), off.data(), 1) != 0) return false;
    // The carried directions in the dimensions' own terms (a dimension
    // whose change moves no moment is carried alone), orthonormalized, and
    // log_sd projected on them.
    std::vector<std::vector<double>> basis;
    auto add = [&](std::vector<double> x) {
        double before = 0.0;
        for (const double xd : x) before += xd * xd;
        for (const auto& b : basis) {
            double dot = 0.0;
            for (int d = 0; d < v; ++d) dot += b[d] * x[d];
            for (int d = 0; d < v; ++d) x[d] -= dot * b[d];
        }
        double norm = 0.0;
        for (const double xd : x) norm += xd * xd;
        if (!std::isgreater(norm, kDependentDirection * before)) return;
        for (double& xd : x) xd /= std::sqrt(norm);
        basis.push_back(std::move(x));
    };
    for (int k = 0; k < v; ++k) {
        if (!std::islessequal(diag[k], kCarriedEigenvalue)) continue;
        std::vector<double> x(v, 0.0);
        for (int d = 0; d < v; ++d)
            if (length[d] > 0.0) x[d] = g[static_cast<size_t>(k) * v + d] / length[d];
        add(std::move(x));
    }
    for (int d = 0; d < v; ++d) {
        if (length[d] > 0.0) continue;
        std::vector<double> x(v, 0.0);
        x[d] = 1.0;
        add(std::move(x));
    }
    if (basis.empty()) return false;
    w->assign(v, 0.0);
    for (const auto& b : basis) {
        double dot = 0.0;
        for (int d = 0; d < v; ++d) dot += b[d] * log_sd[d];
        for (int d = 0; d < v; ++d) (*w)[d] += dot * b[d];
    }
    return true;
}

}  // namespace

namespace {

// Per column of `derivatives`, 1 where it moves some covariance of the
// stacked moments of `blocks`, 0 where it moves means alone.
std::vector<uint8_t> covariance_columns(const std::vector<GroupBlock>& blocks,
                                        const SparseColumns& derivatives) {
    std::vector<bool> covariance(static_cast<size_t>(derivatives.rows), false);
    for (const GroupBlock& b : blocks)
        for (int64_t k = 0; k < pelox::packed_size(b.p); ++k) covariance[b.offset + k] = true;
    std::vector<uint8_t> out(static_cast<size_t>(derivatives.columns()), 0);
    for (int32_t i = 0; i < derivatives.columns(); ++i)
        for (int64_t t = derivatives.start[i]; t < derivatives.start[i + 1]; ++t)
            if (derivatives.value[t] != 0.0 && covariance[derivatives.row[t]]) out[i] = 1;
    return out;
}

// Per column, 1 where it moves some mean and no covariance (scale: the
// columns' covariance_columns); empty where there is none.
std::vector<uint8_t> intercept_columns(const std::vector<uint8_t>& scale,
                                       const SparseColumns& derivatives) {
    std::vector<uint8_t> out(scale.size(), 0);
    bool any = false;
    for (int32_t i = 0; i < derivatives.columns(); ++i) {
        if (scale[i] != 0) continue;
        for (int64_t t = derivatives.start[i]; t < derivatives.start[i + 1] && out[i] == 0; ++t)
            if (derivatives.value[t] != 0.0) out[i] = 1;
        any = any || out[i] != 0;
    }
    if (!any) out.clear();
    return out;
}

// The largest implied moment whose changes with the units are formed: they
// are the moment times a sum of exponents (a variance at 1e308 overflowed).
constexpr double kLargestUnitMoment = std::numeric_limits<double>::max() / 1024.0;

// The step of a change of units on which its exponents are tested as
// powers of the units (at most this in the logarithm of any unit), and how
// far the moments may then lie from those in the changed units, relative
// to each: powers reproduce them to their rounding, a first-order
// make-up leaves errors of the order of the step's square.
constexpr double kPureStep = 0.5;
constexpr double kPureResidual = 1e-4;

}  // namespace

ParameterUnits parameter_data_units(PROCSTATE* ps, int32_t n) {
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
    std::vector<double> at(ps->parm_values, ps->parm_values + n);
    std::vector<double> m;
    SparseColumns a;
    // Masked, as the objective is evaluated: moments that overflow (start
    // values typed 1e150 for 1.50) leave the run without sizes, not a
    // fault of the step.
    auto evaluate_at = [&](const std::vector<double>& x) {
        int32_t rc = evaluate::OBJ_OK;
        if (numeric::overflows_masked(
                [&] { rc = implied_moment_jacobian(*ctx, x.data(), &m, &a); }))
            return false;
        if (rc != evaluate::OBJ_OK || a.rows != total || a.columns() != n) return false;
        for (const double mk : m)
            if (!std::isfinite(mk) || std::isgreater(std::fabs(mk), kLargestUnitMoment))
                return false;
        return true;
    };
    if (!evaluate_at(at)) return {};
    // The moments alone at x, into *out, leaving m and a as they are.
    auto moments_at = [&](const std::vector<double>& x, std::vector<double>* out) {
        SparseColumns jacobian;
        int32_t rc = evaluate::OBJ_OK;
        if (numeric::overflows_masked(
                [&] { rc = implied_moment_jacobian(*ctx, x.data(), out, &jacobian); }))
            return false;
        if (rc != evaluate::OBJ_OK || static_cast<int64_t>(out->size()) != total) return false;
        for (const double mk : *out)
            if (!std::isfinite(mk)) return false;
        return true;
    };
    ParameterUnits out;
    out.scale_parameters = covariance_columns(blocks, a);
    out.intercepts = intercept_columns(out.scale_parameters, a);
    // The units are told at the data's origin moved to where the intercepts
    // are 0: they move the means alone, so that the other parameters'
    // units come from the covariances, which no origin moves, and the
    // intercepts take the size that moves a mean by its variable's
    // deviation (size_at_zero).  At the data's own origin an intercept far
    // from 0 beside its size (a mean 1e6 deviations from 0, with a path
    // from its variable) made the loadings' columns in the means 1e6 times
    // their columns in the covariances, and their units were lost in the
    // rounding of the normal equations.
    // The evaluator is left at the current values again, where the run
    // goes on from (a model's matrices keep the last values they were
    // given).
    bool moved = false;
    const std::vector<double> current = at;
    std::vector<double> centred = at;
    for (int32_t i = 0; i < n && !out.intercepts.empty(); ++i)
        if (out.intercepts[i] != 0 && centred[i] != 0.0) centred[i] = 0.0, moved = true;
    std::vector<double> centred_moments;
    SparseColumns centred_jacobian;
    if (moved && evaluate_at(centred)) {
        at = centred;
        centred_moments = m;
        centred_jacobian = a;
    }
    if (moved && !evaluate_at(current)) return {};
    if (!centred_moments.empty()) {
        m = std::move(centred_moments);
        a = std::move(centred_jacobian);
    }
    const double* theta = at.data();
    const SparseColumns derivatives = a;
    // Column i: theta_i times the derivative of the moments; a parameter at
    // 0 moves nothing there.
    for (int32_t i = 0; i < n; ++i) {
        const bool moves = theta[i] != 0.0 && std::isfinite(theta[i]);
        for (int64_t t = a.start[i]; t < a.start[i + 1]; ++t)
            a.value[t] = moves ? theta[i] * a.value[t] : 0.0;
    }
    const std::vector<double> log_sizes = moment_log_sizes(blocks, log_sd, total);
    // Where the moments do not tell some parameters' exponents apart, each
    // takes the one nearest the log of the change of it that moves some
    // moment by its own size.
    out.moving_sizes.resize(n);
    std::vector<double> prior(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        out.moving_sizes[i] = size_at_zero(log_sizes, derivatives, i);
        prior[i] = std::log(out.moving_sizes[i]);
    }
    // A change is carried as powers of the units where the parameters
    // moved by them reproduce the moments in the changed units, not only
    // their first-order change: a block the model saturates (the three
    // waves of a growth model, its six covariances with six parameters)
    // makes up for a change of each wave's own units to first order, with
    // exponents that are no powers of them (an error variance of 6e-4
    // beside its variable's 0.07 took 2 sigma / theta times its change and
    // the size 9e-15).  Tested on a step of the change of at most
    // kPureStep in the logarithm of any unit.
    const std::vector<double> centre_values = at;
    auto pure = [&](const std::vector<double>& w, const std::vector<double>& ex,
                    const std::vector<uint8_t>& open) {
        std::vector<uint8_t> judged(static_cast<size_t>(total), 1);
        for (int32_t i = 0; i < n && static_cast<size_t>(i) < open.size(); ++i)
            if (open[i] != 0)
                for (int64_t t = derivatives.start[i]; t < derivatives.start[i + 1]; ++t)
                    if (derivatives.value[t] != 0.0) judged[derivatives.row[t]] = 0;
        double largest = 0.0;
        for (const double wd : w) largest = std::fmax(largest, std::fabs(wd));
        const double t = largest > kPureStep ? kPureStep / largest : 1.0;
        std::vector<double> x = centre_values;
        for (int32_t i = 0; i < n; ++i)
            if (theta[i] != 0.0 && std::isfinite(theta[i]) &&
                std::isless(std::fabs(t * ex[i]), kLargestLogUnit))
                x[i] = theta[i] * std::exp(t * ex[i]);
        std::vector<double> changed;
        if (!moments_at(x, &changed)) return false;
        const std::vector<double> want = moments_in_changed_units(blocks, m, w, t);
        const std::vector<double> unit =
            moments_in_changed_units(blocks, std::vector<double>(m.size(), 1.0), w, t);
        for (size_t k = 0; k < want.size(); ++k) {
            if (judged[k] == 0) continue;
            // Judged against the moment, or against its size in the data's
            // units where it is smaller (a covariance near 0).
            const double size = std::fmax(std::fabs(want[k]), std::exp(log_sizes[k]) * unit[k]);
            if (!std::islessequal(std::fabs(changed[k] - want[k]), kPureResidual * size))
                return false;
        }
        return true;
    };
    std::vector<double> e;
    const bool carried = carried_exponents(blocks, m, total, log_sd, a, prior, pure, &e);
    // The evaluator is left at the current values (the purity test moved it).
    std::vector<double> unused;
    if (!moments_at(current, &unused)) return {};
    std::vector<double>& units = out.sizes;
    units.resize(n);
    double largest_log_sd = 0.0;
    for (const double l : log_sd) largest_log_sd = std::fmax(largest_log_sd, std::fabs(l));
    const double log_reach = kLargestUnitPower * largest_log_sd + std::log(kUnitSlack);
    for (int32_t i = 0; i < n; ++i) {
        // Where the parameters do not carry the units (a fixed nonzero
        // value, given by the user in the data's units, does not follow a
        // change of them), each parameter still has the size of the change
        // that moves some moment by its own size: without it such a model
        // was fitted in its parameters' own units, and a constraint or a
        // step test met there stopped the fit far from its minimum.
        if (!carried || !(theta[i] != 0.0 && std::isfinite(theta[i])) ||
            std::isgreater(std::fabs(e[i]), log_reach))
            units[i] = size_at_zero(log_sizes, derivatives, i);
        else
            units[i] = std::isless(std::fabs(e[i]), kLargestLogUnit) ? std::exp(e[i]) : NAN;
    }
    return out;
}

}  // namespace pelox::estimate
