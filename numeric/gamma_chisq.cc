// Incomplete gamma function, chi-square probabilities and quantiles.
#include "numeric/gamma_chisq.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "numeric/elementary.h"
#include "numeric/gamma_fractions.h"
#include "numeric/log_gamma.h"
#include "numeric/machine_constants.h"
#include "numeric/missing_value.h"
#include "numeric/normal_dist.h"

namespace pelox::numeric {

// Evaluates both tails of the gamma distribution with its density, and builds chi-square tail
// probabilities and quantiles on them by halving x and df. compute_incomplete_gamma forms the log
// prefactor L, gets a factor d from a series or continued fraction at a shape g ≥ 1, and takes
// e^L·d as the smaller tail and its complement as the other; huge shapes near the mean use a
// normal approximation instead. The quantile search evaluates it at each trial point and steers by
// the P, Q and density it returns. Callers must test the status before using the outputs.
const char* gamma_status_name(int code) {
    switch (code) {
        case kGammaOk:
            return "ok";
        case kGammaFailed:
            return "bad argument or no convergence";
        default:
            return "unknown";
    }
}

namespace {

constexpr double kRelTol = 5.551115123125785e-16;
constexpr double kHugeShape = 1e9;
constexpr int kSeriesMaxTerms = 2000;
constexpr int kLowerFractionMaxStep = 1000;
constexpr int kUpperFractionMaxSteps = 1001;
constexpr double kInvSqrt2Pi = 0.3989422804014327;
constexpr double kTiny = kSafeMinimum;

// Fills all three outputs, so a caller's variables never keep stale values after a failure.
int fail(double* P, double* Q, double* density) {
    *P = *Q = kGammaFailureMarker;
    *density = 0.0;
    return kGammaFailed;
}

}  // namespace

int compute_incomplete_gamma(double x, double s, double* P, double* Q, double* density) {
    // Quiet comparisons: a missing argument fails instead of trapping.
    if (!std::isgreaterequal(s, 0.0) || !std::isgreaterequal(x, 0.0)) return fail(P, Q, density);
    // Tested before x, so s = 0 with x = 0 gives P = 1, the whole mass sitting at zero.
    if (s == 0.0) {
        *P = 1.0;
        *Q = 0.0;
        *density = 0.0;
        return kGammaOk;
    }
    // Zero has to leave here: the code below takes ln x and, for s < 1, divides by x.
    if (x == 0.0) {
        *P = 0.0;
        *Q = 1.0;
        *density = s == 1.0 ? 1.0 : 0.0;
        return kGammaOk;
    }
    if (std::isinf(x)) {  // ln x − x would be ∞ − ∞
        *P = 1.0;
        *Q = 0.0;
        *density = 0.0;
        return kGammaOk;
    }
    // Shapes below 1 are computed at s + 1 and shifted back.
    const double g = s < 1.0 ? s + 1.0 : s;
    const double h = x / g;
    // L = ln(x^(g−1)·e^(−x)/Γ(g)); near the mean of a large shape the
    // Stirling form avoids cancelling (g − 1)·ln x against ln Γ(g).
    double L;
    if (g < 10.0 || std::fabs(h - 1.0) > 0.3) {
        L = (g - 1.0) * std::log(x) - x - compute_log_gamma(g);
    } else {
        // Stirling's ln Γ(g) = (g − 0.5)·ln g − g + ln √(2π) + correction is substituted, so the
        // large terms cancel algebraically. For g = x = 100 the direct form takes 459.134 from
        // 455.912, while here −0.919 − 2.303 − 0.001 gives the same −3.222 without losing digits.
        L = g - kLnSqrt2Pi - x + (g - 1.0) * std::log(h) - 0.5 * std::log(g) -
            compute_stirling_correction(g);
    }
    const bool lower = x <= g || x <= 1.0;

    double d = 0.0;
    bool ok;
    if (g >= kHugeShape) {
        // For g = 1e9 the window is about 2.002e7 either side of the mean. The series would need
        // far more than kSeriesMaxTerms terms there.
        if (std::fabs(x - g) <= 0.7 * std::sqrt(g) + 0.02 * g) {
            const double r9g = std::sqrt(9.0 * g);
            // The cube root of x/g is nearly normal with mean 1 − 1/(9g) and variance 1/(9g); u is
            // its standardised value.
            const double u = (std::cbrt(h) - 1.0 + 1.0 / (9.0 * g)) * r9g;
            const double v = u * u;
            const double phi = kInvSqrt2Pi * compute_exp(-v / 2.0);
            const double c = phi *
                             ((v / 3.0 - 1.0) * 0.25 * u - (7.0 - v * (4.0 + v)) / (15.0 * r9g)) /
                             (9.0 * g);
            const double b = compute_normal_cdf(-std::fabs(u));
            double p, q;
            // b is the normal tail beyond |u|, hence the smaller one. The correction c belongs to
            // P, so it enters Q with the opposite sign; the clamp keeps rounding from leaving [0,
            // 1].
            if (u > 0) {
                q = std::clamp(b - c, 0.0, 1.0);
                p = 1.0 - q;
            } else {
                p = std::clamp(b + c, 0.0, 1.0);
                q = 1.0 - p;
            }
            *P = p;
            *Q = q;
            *density = compute_exp(L);
            return kGammaOk;
        }
        ok = lower ? gamma_lower_fraction(x, g, kRelTol, kLowerFractionMaxStep, &d)
                   : gamma_upper_fraction(x, g, kRelTol, kUpperFractionMaxSteps, &d);
    } else {
        ok = lower ? gamma_lower_series(x, g, kRelTol, kSeriesMaxTerms, &d)
                   : gamma_upper_fraction(x, g, kRelTol, kUpperFractionMaxSteps, &d);
    }
    if (!ok) return fail(P, Q, density);

    // The product e^L·d is formed as one exponent, so a very small e^L cannot underflow before d
    // is applied.
    double e = d > 0.0 ? compute_exp(std::log(d) + L) : 0.0;
    // f is the density at shape g. For s < 1 it is also the term that shifts the tail from s + 1
    // back to s, and f·s/x then turns it into the density at s.
    double f = L < -kLogDblMax ? 0.0 : (L > kLogDblMax ? DBL_MAX : compute_exp(L));
    if (s < 1.0) {
        // P(s, x) = P(s + 1, x) + x^s·e^(−x)/Γ(s + 1).
        e = lower ? e + f : e - f;
        f = f * s / x;
    }
    e = std::clamp(e, 0.0, 1.0);
    // Only the tail computed directly keeps full relative accuracy: with Q = 1e-20, P rounds to 1,
    // and 1 − P would give 0.
    if (lower) {
        *P = e;
        *Q = 1.0 - e;
    } else {
        *Q = e;
        *P = 1.0 - e;
    }
    *density = f;
    return kGammaOk;
}

double compute_chisq_upper_prob(double x, int df) {
    double P, Q, density;
    // Chi-square with df degrees of freedom is twice a gamma variable of shape df/2. For x = 2, df
    // = 2 the call is (1, 1): L = −1, the series gives d = 1.71828, P = 0.63212 and Q = 0.36788.
    if (compute_incomplete_gamma(0.5 * x, 0.5 * df, &P, &Q, &density) != kGammaOk) {
        return ordinary_missing();
    }
    return Q;
}

int compute_chisq_quantile(double p, double df, double* x) {
    constexpr double kMaxP = 0.9999999999999;
    constexpr double kMaxDf = 1e14;
    constexpr int kMaxEvaluations = 11;
    if (!(std::isgreaterequal(p, 0.0) && std::isless(p, kMaxP) && std::isgreater(df, 0.0) &&
          std::isless(df, kMaxDf))) {
        return kGammaFailed;
    }
    if (p == 0.0) {
        *x = 0.0;
        return kGammaOk;
    }
    const double d = std::min(p, 1.0 - p);
    // The tolerance follows the smaller tail, so extreme quantiles are held to the same relative
    // accuracy: p = 0.95 gives 5e-9.
    const double tol = 1e-7 * d;
    const double b = 0.5 * df;

    // Wilson–Hilferty start with a rational normal deviate (Abramowitz and
    // Stegun 1964, 26.2.22 and 26.4.17).
    const double t = std::sqrt(-2.0 * std::log(d));
    // z is the upper-tail deviate of the smaller tail d, hence the sign change for p < 0.5. With p
    // = 0.95, t = 2.448 and z = 1.6445; for df = 10, w = 1.2229 and y = 9.145, a starting x of
    // 18.29.
    double z = t - (2.30753 + 0.27061 * t) / (1.0 + 0.99229 * t + 0.04481 * t * t);
    if (p < 0.5) z = -z;
    const double w = 1.0 - 1.0 / (9.0 * b) + z / std::sqrt(9.0 * b);
    double y = w > 0 ? b * w * w * w : 0.0;
    // Small p: P ≈ y^b/Γ(b + 1).
    if (y <= 0) y = compute_exp((compute_log_gamma(b) + std::log(b * p)) / b);
    if (y <= kTiny) y = b;

    for (int evaluations = 0;;) {
        // Halvings and doublings count as evaluations too. The negated comparison also stops a
        // step that produced NaN or a y that is not positive.
        if (evaluations == kMaxEvaluations || !std::isgreater(y, kTiny)) return kGammaFailed;
        double P, Q, g;
        if (compute_incomplete_gamma(y, b, &P, &Q, &g) != kGammaOk) return kGammaFailed;
        ++evaluations;
        // Too far right for a usable slope, so y is halved rather than divided by a zero density.
        if (Q == 0.0 || g == 0.0) {
            y = y / 2.0;
            continue;
        }
        if (P == 0.0) {
            y = 2.0 * y;
            continue;
        }
        // P can round to 1 while Q is still positive; the ln Q step would then divide by 1 − P =
        // 0.
        if (P == 1.0) return kGammaFailed;
        if (p < 0.2) {
            // The step is taken against ln y, where the slope is y·g/P, so y stays positive; it is
            // exact where P is a pure power of y.
            y = y * std::pow(p / P, P / (y * g));  // Newton on ln P
        } else if (p > 0.8) {
            y = y - compute_log1p((P - p) / (1.0 - P)) * (1.0 - P) / g;  // Newton on ln Q
        } else {
            // Halley's step; (b − 1)/y − 1 is the logarithmic derivative of
            // the density.
            y = y + (p - P) / (g + (std::max(b - 1.0, 0.0) / y - 1.0) * 0.5 * (p - P));
        }
        // P belongs to the point before the step, so the accepted y carries one more correction
        // than the one tested.
        if (std::fabs(p - P) <= tol) {
            *x = 2.0 * y;
            return kGammaOk;
        }
    }
}

int compute_gamma_log_density(double x, double s, double* logDensity) {
    if (!std::isgreaterequal(x, 0.0) || !std::isgreater(s, 0.0)) return kGammaFailed;
    if (x == 0.0) {
        *logDensity = s == 1.0 ? 0.0 : ordinary_missing();
        return kGammaOk;
    }
    // The same split as for L in compute_incomplete_gamma, applied to s itself since a density
    // needs no shift.
    if (s >= 10.0 && std::fabs(x / s - 1.0) <= 0.3) {
        *logDensity = (s - 1.0) * std::log(x / s) - kLnSqrt2Pi - x + s - 0.5 * std::log(s) -
                      compute_stirling_correction(s);
    } else {
        *logDensity = (s - 1.0) * std::log(x) - x - compute_log_gamma(s);
    }
    return kGammaOk;
}

}  // namespace pelox::numeric
