// Saturated and baseline fits of a FIML group.
#include "estimate/fiml_reference_fits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "evaluate/fiml_moment_space.h"
#include "numeric/blas_products.h"
#include "numeric/cholesky_blocked.h"
#include "numeric/lapack_cholesky.h"
#include "packed_index.h"

using namespace pelox::evaluate;

namespace pelox::estimate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// Sums over every observation of x and x x' (lower triangle of p x p,
// column major).
struct Sums {
    double n = 0.0;
    std::vector<double> x, xx;
    explicit Sums(int32_t p) : x(p, 0.0), xx(static_cast<size_t>(p) * p, 0.0) {}
    double& xx_at(int32_t i, int32_t j, int32_t p) {
        return i >= j ? xx[i + static_cast<size_t>(j) * p] : xx[j + static_cast<size_t>(i) * p];
    }
};

// n times the mean and second moments about `center` of the present
// variables of a block (or of the complete observations): the part of the
// sums that does not change from one EM step to the next.  Moments about a
// center near the means keep what a shift of the data would add to the raw
// ones (and cancel again, digits lost) out of the sums.
void add_present_moments(const std::vector<int32_t>& o, double n, const double* cov,
                         const double* mean, const std::vector<double>& center, int32_t p,
                         Sums& t) {
    t.n += n;
    for (size_t a = 0, k = 0; a < o.size(); ++a) {
        const double da = mean[a] - center[o[a]];
        t.x[o[a]] += n * da;
        for (size_t c = 0; c <= a; ++c, ++k)
            t.xx_at(o[a], o[c], p) += n * (cov[k] + da * (mean[c] - center[o[c]]));
    }
}

Sums present_sums(const FimlGroupData& g, const std::vector<double>& center) {
    Sums t(g.p);
    if (g.complete_moments && g.nobs > 0.0) {
        const FimlBlock all = complete_block(g.p, g.nobs, g.s, g.s_means, g.weight_count);
        add_present_moments(all.present, all.count, all.cov.data(), all.mean.data(), center, g.p,
                            t);
    }
    if (g.cases != nullptr)
        for (const FimlBlock& b : g.cases->blocks)
            add_present_moments(b.present, b.count, b.cov.data(), b.mean.data(), center, g.p, t);
    return t;
}

// Calls f(j, count, mean, variance) for each variable j of the complete
// observations and of every block where it is present.
template <typename F>
void for_each_present_variable(const FimlGroupData& g, F f) {
    if (g.complete_moments && g.nobs > 0.0) {
        const FimlBlock all = complete_block(g.p, g.nobs, g.s, g.s_means, g.weight_count);
        for (int32_t j = 0; j < g.p; ++j) f(j, all.count, all.mean[j], all.cov[packed_index(j, j)]);
    }
    if (g.cases != nullptr)
        for (const FimlBlock& b : g.cases->blocks)
            for (size_t a = 0; a < b.present.size(); ++a)
                f(b.present[a], b.count, b.mean[a], b.cov[packed_index(a, a)]);
}

// Available-case means and variances, the covariances 0.  The variances
// are summed about the means, so that they do not depend on where the
// means lie.
int32_t available_case_start(const FimlGroupData& g, ReferenceFit& out) {
    const int32_t p = g.p;
    std::vector<double> n(p, 0.0), s1(p, 0.0), s2(p, 0.0);
    for_each_present_variable(g, [&](int32_t j, double count, double mean, double) {
        n[j] += count;
        s1[j] += count * mean;
    });
    out.mu.assign(p, 0.0);
    out.sigma.assign(packed_size(p), 0.0);
    out.iterations = 0;
    for (int32_t j = 0; j < p; ++j) {
        if (!(n[j] > 0.0)) return REFFIT_NO_OBSERVATIONS;
        out.mu[j] = s1[j] / n[j];
    }
    for_each_present_variable(g, [&](int32_t j, double count, double mean, double variance) {
        const double d = mean - out.mu[j];
        s2[j] += count * (variance + d * d);
    });
    for (int32_t j = 0; j < p; ++j) out.sigma[packed_index(j, j)] = std::max(s2[j] / n[j], 0.0);
    return REFFIT_OK;
}

// Working storage of one block's step, kept from block to block, and of
// the test of the moments (inverse, its work space).
struct EmWork {
    std::vector<double> l, x, b, c, e, dev, bs, bsb, v, s;
    std::vector<double> inverse, inverse_work;
};

// The variable that the ones before it determine most nearly: the one
// whose share of its variance left over from its regression on them (the
// pivot of the factor in correlation form) is the least, or the first
// whose share is not positive.  Named when the matrix turns singular.
int32_t least_determined_variable(const std::vector<double>& sigma, int32_t p) {
    std::vector<double> l(static_cast<size_t>(pelox::packed_size(p)), 0.0);
    int32_t least = -1;
    double least_share = 0.0;
    for (int32_t i = 0; i < p; ++i) {
        for (int32_t j = 0; j <= i; ++j) {
            double x = sigma[packed_index(i, j)];
            for (int32_t k = 0; k < j; ++k) x -= l[packed_index(i, k)] * l[packed_index(j, k)];
            if (j < i) {
                const double d = l[packed_index(j, j)];
                l[packed_index(i, j)] = d > 0.0 ? x / d : 0.0;
                continue;
            }
            const double variance = sigma[packed_index(i, i)];
            const double share = variance > 0.0 ? x / variance : 0.0;
            if (!(share > 0.0)) return i;
            if (least < 0 || share < least_share) {
                least = i;
                least_share = share;
            }
            l[packed_index(i, i)] = std::sqrt(x);
        }
    }
    return least;
}

// The largest variance inflation of the covariance matrix (packed, order
// p): over the variables, its variance over the part of it left over from
// its regression on all the others (Sigma_ii (Sigma^-1)_ii, one over one
// less its squared multiple correlation); infinite where a pivot of its
// factor in correlation form is at most kSaturatedSingular.  Free of the
// units and of the order of the variables.
double largest_inflation(const std::vector<double>& sigma, int32_t p, EmWork& w) {
    w.inverse.assign(static_cast<size_t>(p) * p, 0.0);
    w.inverse_work.resize(static_cast<size_t>(p) * p);
    for (int32_t j = 0; j < p; ++j)
        for (int32_t i = j; i < p; ++i)
            w.inverse[i + static_cast<size_t>(j) * p] = sigma[packed_index(i, j)];
    double log_det = 0.0;
    if (!pelox::numeric::invert_spd_lower(p, w.inverse.data(), kSaturatedSingular, &log_det,
                                          w.inverse_work.data()))
        return std::numeric_limits<double>::infinity();
    double largest = 1.0;
    for (int32_t i = 0; i < p; ++i) {
        const double inflation =
            sigma[packed_index(i, i)] * w.inverse[i + static_cast<size_t>(i) * p];
        if (!(inflation <= largest)) largest = inflation;
    }
    return largest;
}

// The regression of the missing on the present variables at the current
// moments: B = S_mo S_oo^-1 (nm x po) and C = S_mm - B S_om into w.b and
// w.c.  Through the inverse P of the implied Sigma, B = -P_mm^-1 P_mo and
// C = P_mm^-1, which factor only P_mm (missing_precision_factor).
bool complement_regression(const FimlBlock& b, const std::vector<int32_t>& m,
                           const FimlImplied& implied, EmWork& w) {
    const int po = static_cast<int>(b.present.size()), nm = static_cast<int>(m.size());
    double log_det_mm = 0.0;
    if (!missing_precision_factor(b, m, implied, w.l, w.x, w.s, &log_det_mm)) return false;
    pelox::numeric::matrix_product(pelox::numeric::Transpose::kYes, pelox::numeric::Transpose::kNo,
                                   nm, po, nm, -1.0, w.l.data(), nm, w.x.data(), nm, 0.0,
                                   w.b.data(), nm);
    pelox::numeric::matrix_product(pelox::numeric::Transpose::kYes, pelox::numeric::Transpose::kNo,
                                   nm, nm, nm, 1.0, w.l.data(), nm, w.l.data(), nm, 0.0, w.c.data(),
                                   nm);
    return true;
}

// The same regression from the factor of S_oo: B' = S_oo^-1 S_om, then
// C = S_mm - S_mo B'.  False when S_oo is not positive definite.
bool direct_regression(const FimlBlock& b, const std::vector<int32_t>& m,
                       const FimlImplied& implied, EmWork& w) {
    const std::vector<int32_t>& o = b.present;
    const int po = static_cast<int>(o.size()), nm = static_cast<int>(m.size());
    const int32_t p = implied.p;
    auto at = [&](int32_t i, int32_t j) { return implied.sigma[i + static_cast<size_t>(j) * p]; };
    w.l.resize(static_cast<size_t>(po) * po);
    w.s.resize(static_cast<size_t>(po) * nm);
    for (int j = 0; j < po; ++j)
        for (int i = j; i < po; ++i) w.l[i + static_cast<size_t>(j) * po] = at(o[i], o[j]);
    for (int r = 0; r < nm; ++r) {
        for (int a = 0; a < po; ++a) w.s[a + static_cast<size_t>(r) * po] = at(o[a], m[r]);
        for (int q = 0; q < nm; ++q) w.c[q + static_cast<size_t>(r) * nm] = at(m[q], m[r]);
    }
    if (pelox::numeric::cholesky_factor(pelox::numeric::Triangle::kLower, po, w.l.data(), po) != 0)
        return false;
    w.x = w.s;
    pelox::numeric::cholesky_solve(pelox::numeric::Triangle::kLower, po, nm, w.l.data(), po,
                                   w.x.data(), po);
    pelox::numeric::matrix_product(pelox::numeric::Transpose::kYes, pelox::numeric::Transpose::kNo,
                                   nm, nm, po, -1.0, w.s.data(), po, w.x.data(), po, 1.0,
                                   w.c.data(), nm);
    for (int r = 0; r < nm; ++r)
        for (int a = 0; a < po; ++a)
            w.b[r + static_cast<size_t>(a) * nm] = w.x[a + static_cast<size_t>(r) * po];
    return true;
}

// B S (nm x po) and B S B' (nm x nm) into w.bs and w.bsb, through the
// deviation rows when the block keeps them; 0 for a single observation
// (S = 0).
void regression_scatter(const FimlBlock& b, int nm, EmWork& w) {
    const int po = static_cast<int>(b.present.size());
    w.bs.assign(static_cast<size_t>(nm) * po, 0.0);
    w.bsb.assign(static_cast<size_t>(nm) * nm, 0.0);
    if (b.deviation_rows > 0) {
        const int r = b.deviation_rows;
        w.v.resize(static_cast<size_t>(r) * nm);
        pelox::numeric::matrix_product(pelox::numeric::Transpose::kNo,
                                       pelox::numeric::Transpose::kYes, r, nm, po, 1.0,
                                       b.deviations.data(), r, w.b.data(), nm, 0.0, w.v.data(), r);
        pelox::numeric::matrix_product(pelox::numeric::Transpose::kYes,
                                       pelox::numeric::Transpose::kNo, nm, po, r, 1.0, w.v.data(),
                                       r, b.deviations.data(), r, 0.0, w.bs.data(), nm);
        pelox::numeric::matrix_product(pelox::numeric::Transpose::kYes,
                                       pelox::numeric::Transpose::kNo, nm, nm, r, 1.0, w.v.data(),
                                       r, w.v.data(), r, 0.0, w.bsb.data(), nm);
    } else if (b.deviation_rows < 0) {
        w.s.resize(static_cast<size_t>(po) * po);
        pelox::numeric::unpack_symmetric(po, b.cov.data(), w.s.data());
        pelox::numeric::matrix_product(pelox::numeric::Transpose::kNo,
                                       pelox::numeric::Transpose::kNo, nm, po, po, 1.0, w.b.data(),
                                       nm, w.s.data(), po, 0.0, w.bs.data(), nm);
        pelox::numeric::matrix_product(pelox::numeric::Transpose::kNo,
                                       pelox::numeric::Transpose::kYes, nm, nm, po, 1.0,
                                       w.bs.data(), nm, w.b.data(), nm, 0.0, w.bsb.data(), nm);
    }
}

// |now - before| in units of `size`; the change itself where the size is 0
// (a variable without spread, which the fit then finds not positive
// definite).
double relative_change(double now, double before, double size) {
    const double change = std::fabs(now - before);
    return size > 0.0 ? change / size : change;
}

// One block's expected sums of its missing values at the current moments:
// with o the present and m the missing variables, E[x_m | x_o] =
// mu_m + B (x_o - mu_o) and Cov[x_m | x_o] = C; over the block's n
// observations of mean xbar and covariance S these add
//   n e,  n (e xbar' + B S),  n (e e' + B S B' + C),   e = E[x_m | xbar],
// where e and xbar are taken less `center`.
int32_t add_missing_moments(const FimlBlock& b, const std::vector<int32_t>& m,
                            const FimlImplied& implied, const std::vector<double>& center,
                            EmWork& w, Sums& t) {
    const std::vector<int32_t>& o = b.present;
    const int po = static_cast<int>(o.size()), nm = static_cast<int>(m.size());
    const int32_t p = implied.p;
    const double* mu = implied.mu;
    if (nm == 0) return REFFIT_OK;
    w.b.resize(static_cast<size_t>(nm) * po);
    w.c.resize(static_cast<size_t>(nm) * nm);
    // The complement serves blocks that lack fewer variables than they have.
    const bool complement = !implied.precision.empty() && nm < po;
    if (!(complement && complement_regression(b, m, implied, w)) &&
        !direct_regression(b, m, implied, w))
        return REFFIT_NOT_POSITIVE;
    w.dev.resize(po);
    for (int a = 0; a < po; ++a) w.dev[a] = b.mean[a] - mu[o[a]];
    w.e.resize(nm);
    for (int r = 0; r < nm; ++r) w.e[r] = mu[m[r]] - center[m[r]];
    pelox::numeric::matrix_times_vector(pelox::numeric::Transpose::kNo, nm, po, 1.0, w.b.data(), nm,
                                        w.dev.data(), 1.0, w.e.data());
    regression_scatter(b, nm, w);
    const double n = b.count;
    for (int r = 0; r < nm; ++r) {
        t.x[m[r]] += n * w.e[r];
        for (int a = 0; a < po; ++a)
            t.xx_at(m[r], o[a], p) +=
                n * (w.e[r] * (b.mean[a] - center[o[a]]) + w.bs[r + static_cast<size_t>(a) * nm]);
        for (int q = 0; q <= r; ++q)
            t.xx_at(m[r], m[q], p) +=
                n * (w.e[r] * w.e[q] + w.bsb[r + static_cast<size_t>(q) * nm] +
                     w.c[r + static_cast<size_t>(q) * nm]);
    }
    return REFFIT_OK;
}

}  // namespace

const char* reference_fit_status_name(int32_t status) {
    switch (status) {
        case REFFIT_OK:
            return "ok";
        case REFFIT_NOT_CONVERGED:
            return "not converged";
        case REFFIT_NOT_POSITIVE:
            return "not positive definite";
        case REFFIT_NO_OBSERVATIONS:
            return "variable never observed";
        case REFFIT_NO_MAXIMUM:
            return "no maximum (the covariance matrix turns singular)";
        default:
            return "unknown reference-fit status";
    }
}

int32_t fit_saturated_fiml(const FimlGroupData& g, ReferenceFit& out) {
    const int32_t p = g.p;
    if (const int32_t rc = available_case_start(g, out); rc != REFFIT_OK) return rc;
    // The sums are taken about the available-case means.
    const std::vector<double> center = out.mu;
    const Sums present = present_sums(g, center);
    std::vector<std::vector<int32_t>> missing;
    bool incomplete = false;
    if (g.cases != nullptr)
        for (const FimlBlock& b : g.cases->blocks) {
            fiml_missing_variables(b, p, missing.emplace_back());
            incomplete = incomplete || !missing.back().empty();
        }
    EmWork work;
    bool converged = false;
    double last_inflation = 0.0;
    while (!converged && out.iterations < kMaxEmIterations) {
        Sums t = present;
        const FimlImplied implied = fiml_implied(p, out.sigma.data(), out.mu.data());
        if (g.cases != nullptr)
            for (size_t k = 0; k < g.cases->blocks.size(); ++k)
                if (const int32_t rc = add_missing_moments(g.cases->blocks[k], missing[k], implied,
                                                           center, work, t);
                    rc != REFFIT_OK)
                    return rc;
        ++out.iterations;
        std::vector<double> d(p), sd(p);
        for (int32_t i = 0; i < p; ++i) d[i] = t.x[i] / t.n;
        for (int32_t i = 0; i < p; ++i)
            sd[i] = std::sqrt(std::max(t.xx_at(i, i, p) / t.n - d[i] * d[i], 0.0));
        // Each change is measured in its variables' standard deviations:
        // neither the units nor the location of the data decide.
        double change = 0.0;
        for (int32_t i = 0; i < p; ++i) {
            const double mu = center[i] + d[i];
            change = std::max(change, relative_change(mu, out.mu[i], sd[i]));
            out.mu[i] = mu;
            for (int32_t j = 0; j <= i; ++j) {
                const double s = t.xx_at(i, j, p) / t.n - d[i] * d[j];
                double& old = out.sigma[packed_index(i, j)];
                change = std::max(change, relative_change(s, old, sd[i] * sd[j]));
                old = s;
            }
        }
        // The covariance matrix is singular to within kSaturatedSingular
        // when some variable keeps at most that part of its variance.
        const double inflation = incomplete ? largest_inflation(out.sigma, p, work) : 1.0;
        if (!(inflation * kSaturatedSingular < 1.0)) {
            out.dependent_variable = least_determined_variable(out.sigma, p);
            return REFFIT_NO_MAXIMUM;
        }
        // The moments are rounded to a part epsilon of their size, and the
        // regressions each step takes from them lose a further factor of
        // the inflation: no step test resolves a change below that.  A step
        // that moves nothing beyond it while the inflation holds still is
        // at the maximum as far as the arithmetic can tell (where there is
        // no maximum the inflation grows by a steady factor each step).
        const double rounding = std::numeric_limits<double>::epsilon() * inflation;
        converged = change <= kEmTolerance ||
                    (change <= rounding &&
                     std::fabs(inflation - last_inflation) <= kEmSteadyInflation * inflation);
        last_inflation = inflation;
    }
    if (!converged) return REFFIT_NOT_CONVERGED;
    return fiml_value_at(g, out.sigma.data(), out.mu.data(), &out.value) == 0 ? REFFIT_OK
                                                                              : REFFIT_NOT_POSITIVE;
}

int32_t fit_baseline_fiml(const FimlGroupData& g, ReferenceFit& out) {
    if (const int32_t rc = available_case_start(g, out); rc != REFFIT_OK) return rc;
    return fiml_value_at(g, out.sigma.data(), out.mu.data(), &out.value) == 0 ? REFFIT_OK
                                                                              : REFFIT_NOT_POSITIVE;
}

}  // namespace pelox::estimate
