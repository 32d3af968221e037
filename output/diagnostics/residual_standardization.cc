/*
 * Turns raw residuals into standardized ones in place, by dividing each by the root of a variance.
 * The routes differ in where that variance comes from: products of sample variances, values handed
 * in by the caller, or a formula chosen by method, less the implied moment's variance where one is
 * supplied. They all end in standardize_element, which alone decides between zero, missing and a
 * ratio. The sample moments are only read, so their diagonal stays available while the residuals
 * are overwritten.
 */
#include "output/diagnostics/residual_standardization.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "packed_index.h"
#include "pelox_codes.h"

namespace pelox::output {

const char* residual_kind_name(int code) {
    switch (code) {
        case RESKIND_RAW:
            return "raw";
        case RESKIND_VARIANCE_STANDARDIZED:
            return "variance standardized";
        case RESKIND_ASYMPTOTICALLY_STANDARDIZED:
            return "asymptotically standardized";
        case RESKIND_NORMALIZED:
            return "normalized";
        default:
            return "unknown";
    }
}

double standardize_element(double v, double s, double r, double size) {
    if (is_missing(v) || is_missing(r)) return missing_value();
    // The variance carries the square of the element's units.
    const double rs = r / size, vs = v / size / size;
    // This comes before the variance tests, so a residual of 0 with a zero moment gives 0 even
    // when its variance is negative.
    if (kStandardizeZeroRatio * std::fabs(s / size) >= std::fabs(rs)) return 0.0;
    // A negative variance cannot be formed; one that cancelled to 0 belongs
    // to a moment the model reproduces exactly.
    if (vs < 0.0) return missing_value();
    // The order of the two tests matters. With rs = 0.001 a vs of 5e-12 is below 1e-11 and gives
    // 0; with rs = 1e-6 a vs of 5e-13 is above 1e-14 and falls through to missing.
    if (vs <= kStandardizeZeroRatio * std::fabs(rs)) return 0.0;
    if (vs <= kStandardizeTinyVariance) return missing_value();
    return r * (1.0 / std::sqrt(v));
}

double moment_size(double sii, double sjj) {
    if (is_missing(sii) || is_missing(sjj) || !std::isgreater(sii, 0.0) ||
        !std::isgreater(sjj, 0.0) || !std::isfinite(sii) || !std::isfinite(sjj))
        return 1.0;
    // Adding logarithms avoids a product that could overflow. Variances 4 and 9 give 0.5 * (2 +
    // 3.17) = 2.58, rounded to 3, so the size is 8 for a root of 6. The clamp keeps ldexp within
    // the range of a double.
    const double e = std::round(0.5 * (std::log2(sii) + std::log2(sjj)));
    return std::ldexp(1.0, static_cast<int>(std::clamp(e, -1000.0, 1000.0)));
}

double mean_zero_scale(double sii, double mean) {
    return !is_missing(sii) && std::isgreater(sii, 0.0) && std::isfinite(sii) ? std::sqrt(sii)
                                                                              : mean;
}

void clear_negligible_residuals(const double* s, double* r, int p, bool means) {
    const int64_t c = pelox::packed_size(p);
    const int64_t count = c + (means ? p : 0);
    for (int64_t e = 0; e < count; ++e) {
        if (is_missing(s[e]) || is_missing(r[e])) continue;
        const double moment =
            e < c ? s[e] : mean_zero_scale(s[pelox::packed_index(e - c, e - c)], s[e]);
        // The comparison is strict, so a moment of 0 clears nothing.
        if (std::fabs(moment) * kNegligibleResidual > std::fabs(r[e])) r[e] = 0.0;
    }
}

void variance_standardize_residuals(const double* s, double* r, int p, bool means) {
    for (int i = 0; i < p; ++i) {
        const double sii = s[pelox::packed_index(i, i)];
        for (int j = 0; j <= i; ++j) {
            const int64_t e = pelox::packed_index(i, j);
            const double sjj = s[pelox::packed_index(j, j)];
            // Variances 4 and 9 give v = 36, so a residual of 1.2 becomes 0.2. On the diagonal v
            // is the square of the variance, and the residual is divided by the variance itself.
            const double v = sii * sjj;
            r[e] = standardize_element(is_missing(v) ? missing_value() : v, s[e], r[e],
                                       moment_size(sii, sjj));
        }
    }
    if (!means) return;
    const int64_t c = pelox::packed_size(p);
    for (int i = 0; i < p; ++i) {
        const double sii = s[pelox::packed_index(i, i)];
        r[c + i] = standardize_element(sii, mean_zero_scale(sii, s[c + i]), r[c + i],
                                       moment_size(sii, 1.0));
    }
}

std::vector<double> element_sizes(const double* s, int p, bool means) {
    const int64_t c = pelox::packed_size(p);
    std::vector<double> size(static_cast<size_t>(c + (means ? p : 0)));
    for (int i = 0; i < p; ++i) {
        const double sii = s[pelox::packed_index(i, i)];
        for (int j = 0; j <= i; ++j)
            size[pelox::packed_index(i, j)] = moment_size(sii, s[pelox::packed_index(j, j)]);
        if (means) size[c + i] = moment_size(sii, 1.0);
    }
    return size;
}

void standardize_by_variances(const double* s, double* r, const double* v, int p, bool means) {
    const int64_t c = pelox::packed_size(p);
    // Its length, with or without the means, also sets how many elements the loop below handles.
    const std::vector<double> size = element_sizes(s, p, means);
    for (int64_t e = 0; e < static_cast<int64_t>(size.size()); ++e) {
        const bool mean = e >= c;
        const double moment =
            mean ? mean_zero_scale(s[pelox::packed_index(e - c, e - c)], s[e]) : s[e];
        // A residual that is 0 stays 0 whether or not its variance is known.
        r[e] = r[e] == 0.0 && is_missing(v[e]) ? 0.0
                                               : standardize_element(v[e], moment, r[e], size[e]);
    }
}

namespace {

// The sampling variance of the residual: the moment variance less the
// implied moment's variance (none for the normalized form).
double residual_variance(double v, const ImpliedVariance& implied, int kind, int index,
                         bool cancellation_test) {
    // An empty function means the normalized form, which keeps the moment variance whole.
    if (!implied || is_missing(v)) return v;
    const double w = implied(kind, index);
    if (is_missing(w)) return missing_value();
    const double d = v - w;
    // Two nearly equal terms leave only rounding noise, possibly negative, which
    // standardize_element would turn into missing. Returning exactly 0 lets it give a residual of
    // 0 instead.
    if (cancellation_test && (std::fabs(v) + std::fabs(w)) * kVarianceCancellation >= std::fabs(d))
        return 0.0;
    return d;
}

}  // namespace

// WLS takes the moment variances from fourth, while ML and GLS compute them from the moments. Each
// false return comes before r is touched, so the caller still holds the raw residuals.
bool standardize_residuals(int method, const double* s, double* r, const double* fourth, int p,
                           bool means, double divisor, const ImpliedVariance& implied_variance) {
    const int64_t c = pelox::packed_size(p);
    const int64_t count = c + (means ? p : 0);
    const std::vector<double> size = element_sizes(s, p, means);
    if (method == METHOD_WLS) {
        if (fourth == nullptr) return false;
        std::vector<double> v(static_cast<size_t>(count));
        for (int64_t e = 0; e < count; ++e) {
            const bool mean = e >= c;
            // The implied variance is looked up by packed position for a covariance and by
            // variable number for a mean, hence the shift by c.
            v[e] = residual_variance(fourth[e] / divisor, implied_variance, mean ? 1 : 0,
                                     static_cast<int>(mean ? e - c : e), false);
        }
        standardize_by_variances(s, r, v.data(), p, means);
        return true;
    }
    if (method != METHOD_ML && method != METHOD_GLS) return false;
    // Under ML the implied moments stand for the population moments; the
    // diagonal residuals are kept before the elements are overwritten.
    std::vector<double> sigma_diag(static_cast<size_t>(p));
    for (int i = 0; i < p; ++i) {
        const int64_t d = pelox::packed_index(i, i);
        sigma_diag[i] = method == METHOD_ML ? s[d] - r[d] : s[d];
    }
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j <= i; ++j) {
            const int64_t e = pelox::packed_index(i, j);
            // r[e] is still raw here, because each element is overwritten only at the end of its
            // own pass; only the diagonal, needed by later elements, had to be saved.
            const double sigma = method == METHOD_ML ? s[e] - r[e] : s[e];
            // With diagonal values 4 and 9, sigma = 2 and divisor 100 this is (36 + 4) / 100 =
            // 0.4. On the diagonal it becomes twice the squared variance over the divisor.
            const double v0 = (sigma_diag[j] * sigma_diag[i] + sigma * sigma) / divisor;
            const double v = residual_variance(v0, implied_variance, 0, static_cast<int>(e), true);
            r[e] = standardize_element(v, s[e], r[e], size[e]);
        }
    }
    if (means) {
        for (int i = 0; i < p; ++i) {
            // The diagonal of r is already standardized by now, so s - r would no longer give the
            // implied variance; the saved values must be used.
            const double v =
                residual_variance(sigma_diag[i] / divisor, implied_variance, 1, i, false);
            r[c + i] = standardize_element(
                v, mean_zero_scale(s[pelox::packed_index(i, i)], s[c + i]), r[c + i], size[c + i]);
        }
    }
    return true;
}

}  // namespace pelox::output
