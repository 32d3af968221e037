// Standardized residuals: the raw residual moments of a group (sample minus
// model-implied, packed lower-triangular covariances, then the means) turned
// in place into variance-standardized, normalized or asymptotically
// standardized residuals.  Pure kernels: the caller supplies the moments and,
// for the asymptotic form, the delta-method variance of each implied moment.
#pragma once

#include <functional>
#include <vector>

namespace pelox::output {

// Residual kind codes, shared by the residual outputs, the statistics rows
// and the residual-kind option.
enum ResidualKindCode : int {
    RESKIND_RAW = 0,
    RESKIND_VARIANCE_STANDARDIZED = 1,
    RESKIND_ASYMPTOTICALLY_STANDARDIZED = 2,
    RESKIND_NORMALIZED = 3,
};
const char* residual_kind_name(int code);

// A residual below this fraction of its sample moment is rounding noise.
inline constexpr double kNegligibleResidual = 1.0536712127723509e-08;
// The final step's bounds, on the element in the size of its variables (see
// standardize_element): a residual within 1e-8 of its sample moment or of
// its variance is 0; a variance at or below 1e-12 is not usable.
inline constexpr double kStandardizeZeroRatio = 1e-8;
inline constexpr double kStandardizeTinyVariance = 1e-12;
// The asymptotic variance is 0 when its two terms cancel to about 50 ulps.
inline constexpr double kVarianceCancellation = 1.110223024625157e-14;

// The residual of one element divided by the root of its variance v, given
// the sample moment s: missing when v is missing; else exactly 0 when the
// residual is negligible against s; else missing when v is negative or too
// small to use, and exactly 0 when the residual is negligible against a v
// that is not negative (a moment the model reproduces exactly has a
// variance that cancels to 0).  `size` is the
// element's size in the data's units (moment_size): the bounds judge r / size,
// s / size and v / size^2, so that they mean the same in any units; a power
// of two, so that the ratio itself is as without it.
double standardize_element(double v, double s, double r, double size = 1.0);

// The size of a covariance of two variables with sample variances sii and
// sjj, the power of two nearest to sqrt(sii sjj) (that of a mean is
// moment_size(sii, 1), the variable's deviation); 1 where a variance is not
// a positive number.
double moment_size(double sii, double sjj);

// moment_size of every element of s (p(p+1)/2 covariances, + p means).
std::vector<double> element_sizes(const double* s, int p, bool means);

// Sets each residual to exactly 0 when |sample moment| times
// kNegligibleResidual exceeds it (s and r hold p(p+1)/2 elements, + p with
// means).  A mean's residual is judged against its variable's deviation
// (mean_zero_scale), which no origin moves: against the mean itself, a
// mean 1e5 deviations from 0 set every residual below 1e-3 deviations to 0.
void clear_negligible_residuals(const double* s, double* r, int p, bool means);

// What a mean's residual is judged against by the zero tests: the root of
// its variable's sample variance sii, or the mean itself where that is
// not a positive number.
double mean_zero_scale(double sii, double mean);

// Divides each covariance residual by sqrt(s_ii s_jj) and each mean residual
// by sqrt(s_ii); s and r hold p(p+1)/2 (+ p with means) elements.
void variance_standardize_residuals(const double* s, double* r, int p, bool means);

// Divides each residual by the root of its variance v (missing where it is
// not known), under the zero and size rules of standardize_element; s, r
// and v hold p(p+1)/2 (+ p with means) elements.
void standardize_by_variances(const double* s, double* r, const double* v, int p, bool means);

// The delta-method variance of an implied moment: kind 0 the covariance at a
// packed position, kind 1 the mean of a variable; missing when not known.
using ImpliedVariance = std::function<double(int kind, int index)>;

// Normalized (implied_variance empty) or asymptotically standardized
// residuals under ML, GLS or WLS, in place.  divisor is the variance divisor
// of the moments; fourth (WLS only) the variances of the sample moments in
// the element order of s.  Under ML the model-implied moments s - r give the
// moment variances, under GLS the sample moments.  Returns false for a
// method without a variance rule (r unchanged).
bool standardize_residuals(int method, const double* s, double* r, const double* fourth, int p,
                           bool means, double divisor, const ImpliedVariance& implied_variance);

}  // namespace pelox::output
