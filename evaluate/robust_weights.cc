// Huber-type case weights of robust estimation and the sums of one
// reweighting iteration of the robust moments.
#include "evaluate/robust_weights.h"

#include <cmath>

#include "core/data/missing.h"
#include "numeric/gamma_chisq.h"
#include "numeric/machine_constants.h"
#include "packed_index.h"

namespace pelox::evaluate {

namespace {

constexpr double kTailFloor = 1e-8;
constexpr double kTailCeiling = 0.99999999;
constexpr double kDistanceFloor = pelox::numeric::kSqrtSafeMinimum;

}  // namespace

double clamp_robust_tail(double alpha) {
    double a = alpha > kTailFloor ? alpha : kTailFloor;  // NaN lands on the floor too
    // The ceiling keeps 1 - alpha, the probability handed to the quantile, above 0: an alpha of 1
    // becomes 0.99999999.
    if (1.0 - a < kTailFloor) a = kTailCeiling;
    return a;
}

int robust_cutoff(double alpha, int df, RobustCutoff* out) {
    if (df < 1) return -1;
    double q = 0.0;
    if (pelox::numeric::compute_chisq_quantile(1.0 - alpha, df, &q) != 0 || is_missing(q))
        return -1;
    // For chi-square with df degrees of freedom, the part of the mean that lies below q is df·(1 -
    // E), with E taken at df + 2.
    const double e = pelox::numeric::compute_chisq_upper_prob(q, df + 2);
    if (is_missing(e)) return -1;
    // The record is written only once both probabilities are known, so a return of -1 leaves it as
    // it was.
    out->q = q;
    out->r = std::sqrt(q);
    // Beyond the cut-off each weighted squared distance equals q, which happens with probability
    // alpha. Dividing df by the expected weighted value restores the mean to df. With alpha = 0.05
    // and df = 2, q is 5.991 and E about 0.200, so c = 2 / (0.300 + 1.600) ≈ 1.053.
    out->c = df / (alpha * q + df * (1.0 - e));
    return 0;
}

double robust_mean_weight(double d, const RobustCutoff& cut) {
    // A distance of 0 takes the first branch and never reaches the division. With r = 2, a
    // distance of 4 gets weight 0.5.
    return d <= cut.r ? 1.0 : cut.r / d;
}

double robust_cov_weight(double d, const RobustCutoff& cut) {
    const double w1 = robust_mean_weight(d, cut);
    return cut.c * w1 * w1;
}

double packed_distance(int n, const double* a, const double* e) {
    double s = 0.0;
    for (int i = 0, pos = 0; i < n; ++i) {
        // pos walks the packed lower triangle row by row, so the loops must keep this order, with
        // each row's diagonal element last.
        for (int j = 0; j < i; ++j, ++pos) s += 2.0 * a[pos] * e[i] * e[j];
        s += a[pos++] * e[i] * e[i];
    }
    // The floor applies to the squared form, before the root. A sum that rounding has made
    // slightly negative gives 0 and not NaN.
    return s <= kDistanceFloor ? 0.0 : std::sqrt(s);
}

// The previous means and the inverse are kept as pointers, so both arrays must outlive the object
// and stay unchanged while observations are added. The sums are never reset, so each iteration
// needs a new object.
RobustMomentSums::RobustMomentSums(int p, const double* previous_means, const double* inverse_cov,
                                   const RobustCutoff& cut, double n)
    : p_(p),
      previous_(previous_means),
      inverse_(inverse_cov),
      cut_(cut),
      n_(n),
      mean_(static_cast<size_t>(p)),
      cov_(static_cast<size_t>(pelox::packed_size(p))),
      e_(static_cast<size_t>(p)) {}

// Distance and cross products both use deviations from the previous means, which is why one pass
// over the data is enough here.
void RobustMomentSums::add(const double* x, double case_weight) {
    for (int i = 0; i < p_; ++i) e_[i] = x[i] - previous_[i];
    const double d = packed_distance(p_, inverse_, e_.data());
    const double w1 = robust_mean_weight(d, cut_) * case_weight;
    const double w2 = robust_cov_weight(d, cut_) * case_weight;
    sum_ += w1;
    for (int i = 0, pos = 0; i < p_; ++i) {
        mean_[i] += w1 * x[i] / n_;
        for (int j = 0; j <= i; ++j, ++pos) cov_[pos] += w2 * e_[i] * e_[j] / n_;
    }
}

void RobustMomentSums::finish(double* means, double* cov) const {
    // Only the means are rescaled by the sum of weights; the covariance already carries c and 1/N.
    // If the weights sum to 0, the means come out as 0.
    const double scale = sum_ > 0.0 ? n_ / sum_ : 0.0;
    for (int i = 0; i < p_; ++i) means[i] = mean_[i] * scale;
    for (size_t k = 0; k < cov_.size(); ++k) cov[k] = cov_[k];
}

double robust_moment_change(int p, const double* means, const double* cov,
                            const double* previous_means, const double* previous_cov,
                            const double* sd) {
    // Entries of sd are divisors and must not be 0.
    const auto unit = [sd](int i) { return sd != nullptr ? sd[i] : 1.0; };
    double k = 0.0;
    for (int i = 0; i < p; ++i) {
        const double d = (means[i] - previous_means[i]) / unit(i);
        k += d * d;
    }
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j) {
            const int64_t e = pelox::packed_index(i, j);
            const double d = (cov[e] - previous_cov[e]) / unit(i) / unit(j);
            k += d * d;
        }
    // The divisor is the number of terms in K, p means and p(p+1)/2 covariances: 3 + 6 = 9 for p =
    // 3. So p must be at least 1.
    return std::sqrt(k / (p * (p + 3) / 2.0));
}

}  // namespace pelox::evaluate
