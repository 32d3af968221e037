// Normal distribution function, its logarithms, quantile and Mills ratio.
#include "numeric/normal_dist.h"

#include <cmath>

#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/missing_value.h"

namespace pelox::numeric {

// Evaluates the normal distribution function, the logs of both tails, the Mills ratio and the
// quantile. The distribution function rests on rational approximations of erf and erfc at x/√2.
// The log version uses these for |x| below 5 and the Mills ratio beyond, working out the smaller
// tail first and the other from it. The quantile uses two rational fits, and for very small p it
// runs Newton steps on the log version. Apart from constants the functions share no state.
const char* normal_status_name(int code) {
    switch (code) {
        case kNormalOk:
            return "ok";
        case kNormalNotConverged:
            return "Mills ratio did not converge";
        default:
            return "unknown";
    }
}

namespace {

constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kErfThreshold = 0.46875;
constexpr double kErfSmall = 4.2e-16;
constexpr double kErfcBig = 1003.7843389117924;
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kMillsFrom = 5.0;
constexpr double kMillsRelTol = 5.551115123125785e-16;
constexpr int kMillsMaxSteps = 100;

// Coefficients of Cody (1969), as in his CALERF routine.
constexpr double kA[5] = {3.16112374387056560e00, 1.13864154151050156e02, 3.77485237685302021e02,
                          3.20937758913846947e03, 1.85777706184603153e-1};
constexpr double kB[4] = {2.36012909523441209e01, 2.44024637934444173e02, 1.28261652607737228e03,
                          2.84423683343917062e03};
constexpr double kC[9] = {5.64188496988670089e-1, 8.88314979438837594e00, 6.61191906371416295e01,
                          2.98635138197400131e02, 8.81952221241769090e02, 1.71204761263407058e03,
                          2.05107837782607147e03, 1.23033935479799725e03, 2.15311535474403846e-8};
constexpr double kD[8] = {1.57449261107098347e01, 1.17693950891312499e02, 5.37181101862009858e02,
                          1.62138957456669019e03, 3.29079923573345963e03, 4.36261909014324716e03,
                          3.43936767414372164e03, 1.23033935480374942e03};
constexpr double kP[6] = {3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
                          1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2};
constexpr double kQ[5] = {2.56852019228982242e00, 1.87295284992346725e00, 5.27905102951428412e-1,
                          6.05183413124413191e-2, 2.33520497626869185e-3};

// erf(y) for |y| ≤ 0.46875.
double erf_small(double y) {
    // At or below 4.2e-16 the square is taken as 0, so it cannot underflow, and the result is
    // y·kA[3]/kB[3] ≈ 1.12838·y, that is 2y/√π.
    const double ysq = std::fabs(y) > kErfSmall ? y * y : 0.0;
    // The last element of kA is the leading coefficient and kA[3] the constant term; the
    // denominator's leading 1 is implicit, so kB is one shorter.
    double num = kA[4] * ysq;
    double den = ysq;
    for (int i = 0; i < 3; ++i) {
        num = (num + kA[i]) * ysq;
        den = (den + kB[i]) * ysq;
    }
    return y * (num + kA[3]) / (den + kB[3]);
}

// erfc(y) for y > 0.46875.
double erfc_large(double y) {
    if (y <= 4.0) {
        double num = kC[8] * y;
        double den = y;
        for (int i = 0; i < 7; ++i) {
            num = (num + kC[i]) * y;
            den = (den + kD[i]) * y;
        }
        return (num + kC[7]) / (den + kD[7]) * compute_exp(-y * y);
    }
    // Beyond these limits e^(−y²) underflows; an infinite y also ends here with 0.
    if (y > kErfcBig || -y * y < kExpUnderflowArg) return 0.0;
    const double ysq = 1.0 / (y * y);
    double num = kP[5] * ysq;
    double den = ysq;
    for (int i = 0; i < 4; ++i) {
        num = (num + kP[i]) * ysq;
        den = (den + kQ[i]) * ysq;
    }
    double r = ysq * (num + kP[4]) / (den + kQ[4]);
    r = (kInvSqrtPi - r) / y;
    return r * compute_exp(-y * y);
}

// erfc(y) for y ≥ 0.
double erfc_nonneg(double y) { return y <= kErfThreshold ? 1.0 - erf_small(y) : erfc_large(y); }

// Probit: central region a > 0.01, |x| = t·N(t)/(1 + t·M(t)); tail
// a ≤ 0.01, |x| = t·N'(e)/D'(e) with e = 1/t.  Minimax in relative error,
// fitted for this library.
constexpr double kSqrt2Ln2 = 1.1774100225154747;
// The probit arrays run from the constant term upwards, as horner expects, unlike kA to kQ.
constexpr double kProbitN[8] = {1.475664626635606,     3.8205806118933403,    3.9045362174298323,
                                2.0296337198095308,    0.58093598338484348,   0.092898400180892314,
                                0.0077666359959985415, 0.00024839402982612448};
constexpr double kProbitM[7] = {2.7531016401296195,    3.003600983888616,    1.6678221427869969,
                                0.50729804088099017,   0.085348559280078949, 0.0074795531860676269,
                                0.00024834408423839984};
constexpr double kProbitTailN[9] = {
    1.3896718225467155e-05, 0.00099343421088191137, 0.021337731880000661,
    0.19750865964517588,    0.92397076291478939,    2.3115434068599126,
    2.9428340939193308,     1.4756632909257786,     1.8687838435531738e-7};
constexpr double kProbitTailD[8] = {
    1.389640654034189e-05, 0.00097717688423802188, 0.020271066195775029, 0.17792886057522016,
    0.78135269159175914,   1.8265234999113047,     2.158284072981493,    1.0};
constexpr double kProbitAtZero = -37.64030867301702;
constexpr double kProbitAtOne = 7.941345326170997;
constexpr double kProbitNewtonFailed = -37.51776241585513;
constexpr double kProbitNewtonBelow = 1e-16;
constexpr double kProbitNewtonRelTol = 1e-12;
constexpr int kProbitNewtonSteps = 29;

// c[0] is the constant term. For c = {1, 2, 3} and x = 2, s goes 3, then 3·2 + 2 = 8, then 8·2 + 1
// = 17.
template <int N>
double horner(const double (&c)[N], double x) {
    double s = c[N - 1];
    for (int i = N - 2; i >= 0; --i) s = s * x + c[i];
    return s;
}

}  // namespace

double compute_normal_cdf(double x) {
    if (std::isnan(x)) return x;
    const double y = kSqrtHalf * x;
    const double ay = std::fabs(y);
    double v;
    if (x > 0) {
        // Φ(x) = erfc(−x/√2)/2, and erfc(−y) = 2 − erfc(y). For x = 1, erfc(0.7071) ≈ 0.3173, so v
        // ≈ 1.6827 and the result is 0.8413.
        v = ay <= kErfThreshold ? 1.0 + erf_small(y) : 2.0 - erfc_large(y);
    } else {
        v = ay <= kErfThreshold ? 1.0 - erf_small(ay) : erfc_large(ay);
    }
    return scale_by_power_of_two(v, -1);
}

int compute_normal_log_cdf(double x, double* logP, double* logQ, double* logDensity) {
    *logDensity = -0.5 * x * x - kLnSqrt2Pi;
    if (std::isnan(x)) {
        *logP = *logQ = x;
        return kNormalOk;
    }
    const double a = std::fabs(x);
    double t;  // ln Φ(−|x|), the smaller tail
    if (a >= kMillsFrom) {
        double r;
        // On this failure only logDensity has been written.
        if (compute_mills_ratio(a, &r) != kNormalOk) return kNormalNotConverged;
        // Φ(−a) is the Mills ratio times the density; adding logs avoids underflow. For a = 10
        // this is about −2.312 − 50.919 = −53.231.
        t = std::log(r) + *logDensity;
    } else {
        t = std::log(scale_by_power_of_two(erfc_nonneg(kSqrtHalf * a), -1));
    }
    // Starting from the smaller tail keeps the tiny log of a probability near 1: x = −10 gives
    // logQ ≈ −7.6e−24 instead of 0.
    const double other = compute_log1p(-compute_exp(t));
    if (x <= 0) {
        *logP = t;
        *logQ = other;
    } else {
        *logQ = t;
        *logP = other;
    }
    return kNormalOk;
}

int compute_mills_ratio(double x, double* r) {
    if (std::isnan(x)) {
        *r = x;
        return kNormalOk;
    }
    if (x < kMillsFrom) {
        // The ratio is (1 − Φ(x))/φ(x), with 1 − Φ(x) taken as Φ(−x) to avoid cancellation. Below
        // −10, Φ(−x) is 1 in double precision, so the factor is left out.
        double v = compute_exp(0.5 * x * x + kLnSqrt2Pi);
        if (x >= -10.0) v *= compute_normal_cdf(-x);
        *r = v;
        return kNormalOk;
    }
    // Successive convergents of the continued fraction (1/x)/(1 + b/(1 + 2b/(1 + …))). For x = 5,
    // b = 0.04 and h goes 0.2, 0.19231, 0.19286, closing in on 0.19281.
    const double b = 1.0 / (x * x);
    double a_prev = 0.0, a_cur = 1.0 / x;  // A₋₁, A₀
    double b_prev = 1.0, b_cur = 1.0;      // B₋₁, B₀
    double h = a_cur;
    for (int k = 1; k <= kMillsMaxSteps; ++k) {
        const double a_next = a_cur + k * b * a_prev;
        const double b_next = b_cur + k * b * b_prev;
        a_prev = a_cur;
        a_cur = a_next;
        b_prev = b_cur;
        b_cur = b_next;
        const double h_next = a_cur / b_cur;
        const bool converged = std::fabs(h_next - h) <= kMillsRelTol * h_next;
        h = h_next;
        if (converged) {
            *r = h;
            return kNormalOk;
        }
    }
    *r = h;
    return kNormalNotConverged;
}

double compute_normal_quantile(double p) {
    if (!(std::isgreaterequal(p, 0.0) && std::islessequal(p, 1.0))) return ordinary_missing();
    if (p == 0.0) return kProbitAtZero;
    if (p == 1.0) return kProbitAtOne;
    if (p < kProbitNewtonBelow) {
        const double b = std::log(p);
        const double c = kProbitNewtonRelTol * std::fabs(b);
        // Start for solving ln Φ(z) = ln p. For p = 1e−20, b ≈ −46.05 and z starts at −9.60,
        // further out than the root near −9.26.
        double z = -std::sqrt(-2.0 * b);
        for (int step = 0; step < kProbitNewtonSteps; ++step) {
            double lp, lq, ld;
            if (compute_normal_log_cdf(z, &lp, &lq, &ld) != kNormalOk) return kProbitNewtonFailed;
            const double f = lp - b;
            // The slope of ln Φ is φ/Φ = e^(ld − lp), so the Newton step multiplies f by the
            // inverse. f belongs to z before this step, so the z returned is one step past the one
            // tested.
            z = z - compute_exp(lp - ld) * f;
            if (std::fabs(f) < c) return z;
        }
        return kProbitNewtonFailed;
    }
    // Folds p onto the smaller tail; 1 − p is exact in floating point for p > 0.5.
    const double a = p > 0.5 ? 1.0 - p : p;
    const double s = std::sqrt(-2.0 * std::log(a));
    // Since a ≤ 0.5, s is at least about √(2 ln 2); t is therefore about 0 at p = 0.5, where the
    // quantile vanishes.
    const double t = s - kSqrt2Ln2;
    double mag;
    if (a > 0.01) {
        mag = t * horner(kProbitN, t) / (1.0 + t * horner(kProbitM, t));
    } else {
        // a ≤ 0.01 puts t at about 1.857 or more, so this never divides by zero.
        const double e = 1.0 / t;
        mag = t * horner(kProbitTailN, e) / horner(kProbitTailD, e);
    }
    return p > 0.5 ? mag : -mag;
}

}  // namespace pelox::numeric
