// Huber-type case weights of robust estimation: the chi-square cut-off, the
// consistency factor, and the weighted sums of one reweighting iteration of
// the robust means and covariances.
#pragma once

#include <vector>

namespace pelox::evaluate {

// The tail proportion as the moment iteration uses it: 0 (which the grammar
// allows) would make the quantile fail and 1 would leave no cut-off, so it
// is kept inside [1e-8, 0.99999999].
double clamp_robust_tail(double alpha);

// q the (1 − α)-quantile of chi-square with df degrees of freedom, r = √q,
// and c = df / (α·q + df·(1 − E)), E the upper-tail probability of
// chi-square with df + 2 degrees of freedom at q.
struct RobustCutoff {
    double q = 0.0;
    double r = 0.0;
    double c = 0.0;
};

// 0, or -1 when df < 1 or the quantile cannot be formed.
int robust_cutoff(double alpha, int df, RobustCutoff* out);

// w1(d) = 1 inside the radius, r/d outside (the means' weight).
double robust_mean_weight(double d, const RobustCutoff& cut);
// w2(d) = c·w1(d)² (the covariances' weight).
double robust_cov_weight(double d, const RobustCutoff& cut);

// √(e'·A·e) over a packed symmetric A (off-diagonal terms doubled); 0 when
// the quadratic form is not above the distance floor.
double packed_distance(int n, const double* a, const double* e);

// One iteration of the robust moments: from the previous means and the
// inverse of the previous covariance, every observation adds its weighted
// values; finish() gives the new means (rescaled by N / Σ w1·f·w) and the
// new packed covariance about the previous means.
class RobustMomentSums {
  public:
    RobustMomentSums(int p, const double* previous_means, const double* inverse_cov,
                     const RobustCutoff& cut, double n);
    void add(const double* x, double case_weight);
    // Means (p) and packed covariance (p(p+1)/2) of the iteration.
    void finish(double* means, double* cov) const;

  private:
    int p_;
    const double* previous_;
    const double* inverse_;
    RobustCutoff cut_;
    double n_;
    double sum_ = 0.0;
    std::vector<double> mean_, cov_, e_;
};

// √(K / (p(p+3)/2)), K the sum of squared differences of the means and of
// the packed covariance elements, each in the data's units: a mean's over
// its variable's standard deviation sd_i, covariance (i, j)'s over
// sd_i sd_j.  `sd` (p values, or null: all 1) holds those deviations, the
// starting ones.  Measured in the units of the numbers, the change of data
// times 0.001 met the criterion after one iteration where the same data in
// their own units took five, and the chi-square of the two-stage fit moved
// with the units.
double robust_moment_change(int p, const double* means, const double* cov,
                            const double* previous_means, const double* previous_cov,
                            const double* sd = nullptr);

}  // namespace pelox::evaluate
