// The summary values of a group's kurtosis, derived from the univariate
// kurtoses and Mardia's fourth-moment sum that the data pass computed.
#pragma once

namespace pelox::output {

struct KurtosisSummary {
    double excess;           // b / N - p(p+2)
    double relative;         // (b / N) / p(p+2)
    double normalized;       // excess / sqrt(8 p(p+2) / N)
    double kappa;            // excess / p(p+2)
    double mean_scaled;      // sum of the univariate kurtoses / 3p
    double adjusted_scaled;  // the same with each kurtosis at least -6/(p+2)
    double warning_bound;    // -2/(p+2): kappa or the mean below it is suspect
};

// b: Mardia's sum (missing when not computed); n: N; univariate: p
// univariate excess kurtoses (null when not computed).  Values that cannot
// be formed are missing.  Nothing is written back: the group keeps the sum.
KurtosisSummary summarize_kurtosis(double b, double n, int p, const double* univariate);

}  // namespace pelox::output
