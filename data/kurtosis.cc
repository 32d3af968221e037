// Kurtosis statistics of a group from the sums of the ADF data pass.
#include "data/kurtosis.h"

#include <cmath>

#include "core/data/missing.h"
#include "core/data/vardef_divisor.h"
#include "core/memory/pool_arena.h"
#include "packed_index.h"
#include "proc_options.h"

using pelox::packed_index;
using pelox::core::kPoolGroupMoments;
using pelox::core::PoolArena;

namespace pelox::data {

namespace {

constexpr double kSmallSample = 3.0000000000000013;  // M at or below this: no moments
constexpr double kEpsilon = 1.110223024625157e-16;
constexpr double kTiny = 2.2250738585072014e-308;
constexpr int32_t kSite = 3525;

}  // namespace

KurtosisDivisors kurtosis_divisors(const char* vardef, double n, double w) {
    KurtosisDivisors d;
    d.l = pelox::core::compute_vardef_divisor(vardef, n, 1.0, w);
    d.m = pelox::core::compute_vardef_divisor(vardef, n, 0.0, w);
    d.a = pelox::core::compute_vardef_divisor(vardef, n, -1.0, w);
    d.e2 = pelox::core::compute_vardef_divisor(vardef, n, 2.0, w);
    d.e3 = pelox::core::compute_vardef_divisor(vardef, n, 3.0, w);
    return d;
}

void univariate_kurtosis(int32_t p, const double* mean, const double* sd, const double* u3,
                         const double* u4, const KurtosisDivisors& d, bool biased, double* skewness,
                         double* kurtosis) {
    for (int i = 0; i < p; ++i) {
        if (!std::isgreater(d.m, kSmallSample)) {
            skewness[i] = kurtosis[i] = missing_value();
            continue;
        }
        // A constant variable, or one whose spread is lost against its mean:
        // the standard deviation compared with the mean's rounding, in the
        // data's units whatever the divisor, so that data in small units
        // are not taken for constants.
        if (!std::isgreater(sd[i], 0.0) || std::isgreater(std::fabs(mean[i]) * kEpsilon, sd[i])) {
            skewness[i] = 0.0;
            kurtosis[i] = -3.0;
            continue;
        }
        if (biased) {
            skewness[i] = std::sqrt(d.m) * u3[i] / (d.l * std::sqrt(d.l));
            kurtosis[i] = d.m * u4[i] / (d.l * d.l) - 3.0;
        } else {
            const double f = d.m / (d.l * d.e2);
            skewness[i] = f * u3[i];
            kurtosis[i] = (d.a * f / d.e3) * u4[i] - 3.0 * (d.l / d.e2) * (d.l / d.e3);
        }
    }
}

void kappa_estimates(int32_t p, const double* s, const double* fourth, double l, double m,
                     double* kappa_mean, double* kappa_ls) {
    const double lambda = (l / m) * (l / m);
    // P and Q grow with the fourth power of the data's units and Σ P² with
    // the eighth, which overflows for values of 1e45 (inside the bound the
    // data are held to).  Both are taken relative to the square of the
    // largest variance, which leaves every ratio formed here as it is.
    // No covariance exceeds the largest variance, so no quotient can overflow.
    double scale = 0.0;
    for (int i = 0; i < p; ++i) {
        const double v = s[packed_index(i, i)];
        if (std::isgreater(v, scale) && std::isfinite(v)) scale = v;
    }
    if (scale == 0.0) scale = 1.0;
    double sum_ratio = 0.0, sum_pp = 0.0, sum_pq = 0.0;
    auto at = [s, scale](int a, int b) { return s[packed_index(a, b)] / scale; };
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j)
            for (int k = 0; k <= j; ++k)
                for (int q = 0; q <= k; ++q) {
                    const double pn =
                        lambda * (at(i, j) * at(k, q) + at(i, k) * at(j, q) + at(i, q) * at(j, k));
                    const double qv = fourth[packed_index(packed_index(i, j), packed_index(k, q))] /
                                      scale / scale;
                    if (std::fabs(pn) > kTiny) sum_ratio += qv / pn;
                    sum_pp += pn * pn;
                    sum_pq += pn * qv;
                }
    *kappa_mean = 24.0 * sum_ratio / (p * (p + 1.0) * (p + 2.0) * (p + 3.0)) - 1.0;
    if (sum_pp > kTiny * sum_pq) *kappa_ls = sum_pq / sum_pp - 1.0;
}

int32_t normalize_top_contributions(int32_t p, double* contrib, const int32_t* ordinal, double a,
                                    double m) {
    const double v = p * (p + 2.0);
    const double sigma = std::sqrt(8.0 * v / m);
    int32_t count = kTopKurtosis;
    for (int k = 0; k < kTopKurtosis; ++k)
        if (ordinal[k] == 0) {
            count = k;
            break;
        }
    for (int k = 0; k < count; ++k) contrib[k] = ((contrib[k] + v) * a - v) / sigma;
    return count;
}

void clear_kurtosis_results(GROUPREC* g) {
    g->univ_skewness = g->univ_kurtosis = g->top_kurt_contrib = nullptr;
    g->top_kurt_obs = nullptr;
    g->top_kurt_count = 0;
    g->mardia_sum = g->kappa_mean = g->kappa_ls = missing_value();
}

int compute_kurtosis(GROUPREC* g, AdfSums& sums, const double* cov, const double* mu,
                     const double* b, int32_t q_kept) {
    const int p = g->nvar;
    const bool mardia = sums.req.s_inverse != nullptr;
    if (compute_adf_moments(g, mu, b, q_kept, sums) != 0) return 1;
    const int64_t n = sums.covariance_moments();
    // The mean block of the full form holds the covariances of the means.
    if (sums.req.mean_part && sums.req.full)
        for (int i = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j)
                sums.fourth[packed_index(n + i, n + j)] = cov[packed_index(i, j)];
    if (sums.req.mean_part && !sums.req.full)
        for (int i = 0; i < p; ++i) sums.fourth[n + i] = cov[packed_index(i, i)];
    if (!sums.req.univariate) return 0;

    const char* vardef = g->node->values[procopt::kSlotVardef].value.text;
    const KurtosisDivisors d = kurtosis_divisors(vardef, g->data_nobs, g->sum_weights_g);
    const double a = (g->sum_weights_g / d.l) * (g->sum_weights_g / d.l);
    PoolArena moments(kPoolGroupMoments, kSite);
    g->univ_skewness = moments.take<double>(p);
    g->univ_kurtosis = moments.take<double>(p);
    univariate_kurtosis(p, mu, g->std_devs_g, sums.u3.data(), sums.u4.data(), d,
                        opt_on(g->node, procopt::kBiasKur), g->univ_skewness, g->univ_kurtosis);
    g->mardia_sum = mardia ? sums.mardia * a : missing_value();
    g->top_kurt_count = 0;
    if (mardia) {
        g->top_kurt_contrib = moments.take<double>(kTopKurtosis);
        g->top_kurt_obs = moments.take<int32_t>(kTopKurtosis);
        for (int k = 0; k < kTopKurtosis; ++k) {
            g->top_kurt_contrib[k] = sums.top_contrib[k];
            g->top_kurt_obs[k] = sums.top_obs[k];
        }
        g->top_kurt_count =
            normalize_top_contributions(p, g->top_kurt_contrib, g->top_kurt_obs, a, d.m);
    }
    g->kappa_mean = g->kappa_ls = missing_value();
    if (sums.req.full)
        kappa_estimates(p, cov, sums.fourth.data(), d.l, d.m, &g->kappa_mean, &g->kappa_ls);
    return 0;
}

}  // namespace pelox::data
