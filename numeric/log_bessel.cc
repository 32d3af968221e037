// ln I_ν(z) by power series, backward recurrence, large-argument and Debye
// expansions.
#include "numeric/log_bessel.h"

#include <cfloat>
#include <cmath>

#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/machine_constants.h"

namespace pelox::numeric {

namespace {

// A finite number in place of the true limit −∞, so that arithmetic on the result stays finite.
constexpr double kLogZeroOrder = -kSqrtHuge;  // ln I_ν(0) for ν > 0
// A tenth of the unit roundoff: terms below it cannot change the rounded sum.
constexpr double kSeriesRelTol = 1.110223024625157e-17;
constexpr int kSeriesMaxTerms = 99;
constexpr double kLargeArgRelTol = 1e-12;
constexpr int kLargeArgMaxTerms = 50;
constexpr double kRescaleAbove = kSqrtHuge;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kDebyeStartOrder = 35;

// Debye polynomials u_k(t) = t^k·Σⱼ c_kj·t^(2j), k = 1..11, from the
// recurrence u_{k+1} = ½t²(1 − t²)u_k' + ⅛∫₀ᵗ(1 − 5s²)u_k(s)ds, u₀ = 1.
constexpr int kDebyeTerms = 11;
// Row k (from 0) holds the k + 2 coefficients of u_(k+1), lowest power first, and zeros after
// them; debye reads just those k + 2.
constexpr double kDebye[kDebyeTerms][12] = {
    {0.125, -0.20833333333333334},
    {0.0703125, -0.4010416666666667, 0.3342013888888889},
    {0.0732421875, -0.8912109375, 1.8464626736111112, -1.0258125964506173},
    {0.112152099609375, -2.3640869140625, 8.78912353515625, -11.207002616222994, 4.669584423426247},
    {0.22710800170898438, -7.368794359479632, 42.53499874538846, -91.81824154324002,
     84.63621767460073, -28.212072558200244},
    {0.5725014209747314, -26.491430486951554, 218.1905117442116, -699.5796273761325,
     1059.9904525279999, -765.2524681411817, 212.57013003921713},
    {1.7277275025844574, -108.09091978839466, 1200.9029132163525, -5305.646978613403,
     11655.393336864534, -13586.550006434138, 8061.722181737309, -1919.457662318407},
    {6.074042001273483, -493.915304773088, 7109.514302489364, -41192.65496889755,
     122200.46498301746, -203400.17728041555, 192547.00123253153, -96980.59838863752,
     20204.29133096615},
    {24.380529699556064, -2499.8304818112097, 45218.76898136273, -331645.1724845636,
     1268365.2733216248, -2813563.226586534, 3763271.297656404, -2998015.9185381066,
     1311763.6146629772, -242919.18790055133},
    {110.01714026924674, -13886.08975371704, 308186.4046126624, -2785618.1280864547,
     13288767.166421818, -37567176.66076335, 66344512.27472903, -74105148.21153265,
     50952602.49266464, -19706819.118432228, 3284469.853072038},
    {551.3358961220206, -84005.43360302408, 2243768.1779224495, -24474062.72573873,
     142062907.7975331, -495889784.2750303, 1106842816.8230145, -1621080552.1083372,
     1553596899.57058, -939462359.6815784, 325573074.18576574, -49329253.66450996},
};

// ln I_ν(z) by the power series (z/2)^ν/Γ(ν+1)·Σ ((z/2)²)^k/(k!(ν+1)_k).
double series(double nu, double z, int* not_converged) {
    const double half = z / 2.0;
    const double q = half * half;
    double lead;
    if (nu < 15.0) {
        lead = nu * std::log(half) - compute_log_gamma(nu + 1.0);
    } else {
        // The same logarithm with Stirling's series put in for ln Γ(ν + 1). The logarithms of z/2
        // and ν + 1 are joined in one quotient, so two large products are not formed separately
        // and then subtracted.
        lead = (std::log(half / (nu + 1.0)) + 1.0) * (nu + 0.5) - kLnSqrt2Pi -
               0.5 * (std::log(half) - 1.0) - compute_stirling_correction(nu + 1.0);
    }
    // s leaves out the leading 1 of the sum; compute_log1p puts it back without losing a small s.
    double h = 1.0, s = 0.0;
    for (int k = 1;; ++k) {
        // The partial sum is still returned. The flag is set here but not cleared, so two calls
        // can share one flag and either can raise it.
        if (k > kSeriesMaxTerms) {
            *not_converged = 1;
            break;
        }
        // Each term comes from the one before: ν = 0, z = 1 gives q = 0.25 and the terms 0.25,
        // then 0.25·0.25/4 = 0.015625.
        h = h * q / (k * (nu + k));
        // The test must be <=: for ν = 0 both lead and s start at 0, and a term that has
        // underflowed to 0 still has to end the loop.
        if (std::fabs(h) <= (std::fabs(lead) + s) * kSeriesRelTol) break;
        s += h;
    }
    return lead + compute_log1p(s);
}

// Debye's uniform asymptotic expansion of ln I_ν(z), ν > 0.
double debye(double nu, double z) {
    const double ratio = z / nu;
    const double q = std::sqrt(1.0 + ratio * ratio);
    // p = 1/√(1 + (z/ν)²) is the argument t of the polynomials and is at most 1.
    const double p = 1.0 / q;
    const double p2 = p * p;
    double sum = 0.0, pk = 1.0, nuk = 1.0;
    for (int k = 0; k < kDebyeTerms; ++k) {
        pk *= p;
        nuk *= nu;
        const int len = k + 2;
        // Horner's rule in p², from the highest coefficient down; the factors p^(k+1) and ν^(k+1)
        // are carried from pass to pass in pk and nuk.
        double poly = kDebye[k][len - 1];
        for (int j = len - 2; j >= 0; --j) poly = poly * p2 + kDebye[k][j];
        sum += pk * poly / nuk;
    }
    return nu * (q + std::log(ratio / (1.0 + q))) + compute_log1p(sum) -
           0.5 * std::log(kTwoPi * q * nu);
}

// Runs I_{k−1} = (2k/z)·I_k + I_{k+1} from the starting logarithms at
// orders top + 1 and top down to order nu, keeping the values in range by
// powers of two.  Returns ln I_nu.
double recur_down(double nu, double z, double top, double log_above, double log_at, BesselRec* r) {
    // The recurrence is linear, so a common factor can be taken out: the larger starting value
    // becomes 1, the other at most 1, and the factor lives on in log_scale.
    const double m = std::fmax(log_above, log_at);
    double log_scale = m;
    double above = compute_exp(log_above - m);
    double at = compute_exp(log_at - m);
    int steps = 0;
    // A pass at k yields order k − 1. With top = 7 and ν = 5 the passes are k = 7 and 6. The
    // half-step margin in the bound keeps rounding in a fractional order from adding or dropping a
    // pass.
    for (double k = top; k >= nu + 1.0 - 0.5; k -= 1.0) {
        const double below = (2.0 * k / z) * at + above;
        above = at;
        at = below;
        ++steps;
        // Both values are divided by the same 2^e, which keeps their ratio and hence the
        // recurrence intact; log_scale takes up e·ln 2.
        if (at > kRescaleAbove) {
            int e;
            at = split_fraction_exponent(at, &e);
            above = scale_by_power_of_two(above, -e);
            log_scale += e * kLn2;
        }
    }
    r->start_index = steps;
    return std::log(at) + log_scale;
}

}  // namespace

int compute_log_bessel_i(BesselRec* r) {
    const double z = r->z;
    const double nu = r->order;
    r->not_converged = 0;
    r->scaled = 0;
    // The negated comparisons also catch NaN. This return and the one for z = 0 come before the
    // work fields are filled, so those keep what the caller had in them.
    if (!std::isgreaterequal(nu, 0.0) || !std::isgreaterequal(z, 0.0)) {
        r->result = -DBL_MAX;
        return 1;
    }
    if (z == 0.0) {
        r->result = nu == 0.0 ? 0.0 : kLogZeroOrder;
        return 0;
    }
    r->half_z = z / 2.0;
    r->quarter_z2 = r->half_z * r->half_z;
    r->two_over_z = 2.0 / z;
    // The cap keeps the conversion to int in range for huge orders; the fraction is taken from ν
    // itself and is not affected.
    r->integer_order = static_cast<int>(std::fmin(std::trunc(nu), 2147483647.0));
    r->fraction = nu - std::trunc(nu);
    const double R = 1.348 * std::sqrt(z);
    const double f = r->fraction;

    // In this region (z/2)²/(ν + 1) is below 1, so the terms of the series shrink from the first
    // one on. The later branches rely on this test having failed.
    if (z < 2.0 || r->quarter_z2 < nu + 1.0) {
        r->work_order = nu;
        r->result = series(nu, z, &r->not_converged);
    } else if ((z < 17.0 || nu >= R) && nu <= kDebyeStartOrder) {
        if (z <= 12.0) {
            // Here (z/2)² ≥ ν + 1, so n ≥ ν + 2 and the start lies above ν, at orders where the
            // series terms shrink at once. For z = 6, ν = 2.5: (z/2)² = 9, n = 10, the series runs
            // at 11.5 and 10.5, and eight steps lead down to 2.5.
            const double n = std::ceil(r->quarter_z2 + 1.0);
            r->high_log = series(f + n + 1.0, z, &r->not_converged);
            r->low_log = series(f + n, z, &r->not_converged);
            r->work_order = f + n;
            r->result = recur_down(nu, z, f + n, r->high_log, r->low_log, r);
        } else {
            r->high_log = debye(f + kDebyeStartOrder + 1, z);
            r->low_log = debye(f + kDebyeStartOrder, z);
            r->work_order = f + kDebyeStartOrder;
            // With ν ≤ 35 this means ν = 35 exactly, so the fraction is 0 and the lower starting
            // value is already the answer.
            if (r->integer_order == kDebyeStartOrder) {
                r->start_index = 0;
                r->result = r->low_log;
            } else {
                r->result = recur_down(nu, z, f + kDebyeStartOrder, r->high_log, r->low_log, r);
            }
        }
    } else if (z >= 17.0 && nu < R) {
        // e^z/√(2πz)·(1 − (μ−1)/(8z) + (μ−1)(μ−9)/(2!(8z)²) − …), μ = 4ν².
        r->scaled = 1;
        r->work_order = nu;
        const double mu = 4.0 * nu * nu;
        // The first correction term, −(μ − 1)/(8z). For ν = 0.5, μ = 1 makes it 0 and the loop
        // stops at once with w = 1.
        double h = (1.0 - mu) * (0.125 / z);
        double w = 1.0 + h;
        int k = 1;
        for (;;) {
            if (std::fabs(h) <= std::fabs(w) * kLargeArgRelTol) break;
            if (++k > kLargeArgMaxTerms) {
                r->not_converged = 1;
                break;
            }
            h = h * (-0.125 / z) * (mu - (2.0 * k - 1.0) * (2.0 * k - 1.0)) / k;
            w += h;
        }
        // z is added as a logarithm and e^z is never formed, so a large z does not overflow.
        r->result = std::log(w) - kLnSqrt2Pi - 0.5 * std::log(z) + z;
    } else {
        // Only ν > 35 gets here: for z < 17 the second branch took the smaller orders, and for z ≥
        // 17 it took those from R up to 35 and the third those below R.
        r->work_order = nu;
        r->result = debye(nu, z);
    }
    return r->not_converged != 0 ? 1 : 0;
}

}  // namespace pelox::numeric
