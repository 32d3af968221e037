// Noncentral chi-square: dispatch, log CDF by series or quadrature, density.
#include "numeric/noncentral_chisq.h"

#include <algorithm>
#include <cmath>

#include "numeric/elementary.h"
#include "numeric/gamma_chisq.h"
#include "numeric/gamma_solver.h"
#include "numeric/log_bessel.h"
#include "numeric/log_gamma.h"
#include "numeric/machine_constants.h"

namespace pelox::numeric {

namespace {

// Works out both tail probabilities and the density of the noncentral chi-square law on the log
// scale, and passes quantile requests on to the search routines. The log CDF first tries a
// Poisson-weighted sum over central tails, then falls back to integrating the density over one
// tail and taking the other as its complement. The stages share one NcChisqProb; the integrand
// reads its derived fields and quadrature pointer, so these must be set before integration starts.
constexpr double kLn2 = 0.6931471805599453;
constexpr double kTolFloor = 8.881784197001256e-16;
constexpr double kCdfTolFloor = 5.551115123125785e-16;
constexpr double kLogZero = -kSqrtHuge;
constexpr double kHuge = kSqrtHuge;
constexpr int kSeriesMaxTerms = 999;
constexpr double kSeriesMaxNcp = 500.0;

// ln I_ν(z), also for −1 < ν < 0 through I_ν = I_(ν+2) + (2(ν+1)/z)·I_(ν+1).
bool log_bessel_any(double nu, double z, double* out) {
    BesselRec b;
    b.z = z;
    if (nu >= 0.0) {
        b.order = nu;
        if (compute_log_bessel_i(&b) != 0) return false;
        *out = b.result;
        return true;
    }
    // With df below 2 the order (df − 2)/2 is negative; the orders used instead, df/2 and df/2 +
    // 1, are positive.
    b.order = nu + 1.0;
    if (compute_log_bessel_i(&b) != 0) return false;
    const double l1 = b.result;
    b.order = nu + 2.0;
    if (compute_log_bessel_i(&b) != 0) return false;
    const double l2 = b.result;
    const double m = std::fmax(l1, l2);
    *out = m + std::log(compute_exp(l2 - m) + (2.0 * (nu + 1.0) / z) * compute_exp(l1 - m));
    return true;
}

// The central problem χ²(df) at x through the gamma solver.
int central_log_cdf(NcChisqProb* r) {
    GammaProb g;
    g.flags = kGammaWantLogCdf;
    g.x = r->x / 2.0;
    g.shape = r->df / 2.0;
    g.tolerance = r->tolerance;
    const int rc = solve_gamma_problem(&g);
    r->log_p = g.log_p;
    r->log_q = g.log_q;
    // The gamma law describes X/2, so the density of X is half the gamma density.
    r->log_density = g.log_density - kLn2;
    return rc;
}

}  // namespace

int noncentral_chisq_integrand(double t, void* user, double* value) {
    auto* r = static_cast<NcChisqProb*>(user);
    QuadRec* q = r->quadrature;
    const double z = std::sqrt(r->ncp * t);
    double L;
    if (!log_bessel_any(r->bessel_order, z, &L)) return 1;
    const double gap = r->root_ncp - std::sqrt(t);
    // Here −(ncp + t)/2 is split into −z − gap²/2. L grows about like z, so taking z off first
    // cancels the large parts.
    const double l = L - z + r->half_order * std::log(t / r->ncp) - 0.5 * gap * gap;
    if (l > q->offset) {
        // Rejects an l whose trunc(l) + 1 would not fit an int. For l = 3.7 the offset becomes 4
        // and the value is 0.5·e^(−0.3) ≈ 0.37.
        if (!(std::fabs(l) <= 2147483646.0)) return 1;
        q->offset = static_cast<int>(std::trunc(l)) + 1;
    }
    *value = 0.5 * compute_exp(l - q->offset);
    return 0;
}

int sum_noncentral_chisq_series(NcChisqProb* r) {
    const double x = r->x, df = r->df, ncp = r->ncp;
    if (!std::isgreaterequal(x, 0.0) || !std::isgreater(df, 0.0) || !std::isgreaterequal(ncp, 0.0))
        return 1;
    if (ncp == 0.0) return central_log_cdf(r) == 0 ? 0 : 1;
    const double mu = ncp / 2.0, a = x / 2.0, b = df / 2.0;

    // Start at a Poisson index near where the mixture terms peak.
    const double e = b + mu;
    // g is the variance of the cube-root normal approximation and s a scaled deviate with its sign
    // flipped: an x far below the mean makes s large and pulls d down. With mu = 100 and s ≤ 1, d
    // = trunc(100/1.05) = 95.
    const double g = 0.11111111111 * (1.0 + mu / e) / e;
    const double s = -1.2 * (mu / e) * (std::pow(a / e, 0.333333) - 1.0 + g) / std::sqrt(g);
    const double quotient = mu / (1.0 + 0.5 * std::fmax(1.0, s) / std::sqrt(mu));
    if (quotient > 2147483647.0) return 1;
    const int d = static_cast<int>(std::trunc(quotient));

    GammaProb c;
    c.flags = kGammaWantLogCdf;
    c.x = a;
    c.shape = b + d;
    c.tolerance = r->tolerance;
    if (solve_gamma_problem(&c) != 0) return 1;
    const double log_pd = c.log_p, log_qd = c.log_q;

    // t_d = a^(b+d)e^(−a)/Γ(b+d+1) = P_d − P_(d+1), carried as e^(f − ℓ).
    const double f = std::log(a / (b + d)) + c.log_density;
    if (!(std::fabs(f) < 2147483647.0)) return 1;
    const double m = d * std::log(mu) - mu - compute_log_gamma(d + 1.0);
    double scale = std::trunc(f);
    // td holds only the fraction of f: f = −812.4 gives scale −812 and td = e^(−0.4) ≈ 0.67. If td
    // times the weight would still underflow, the series is given up.
    if ((f - scale) + m <= kExpUnderflowArg) return 1;
    const double td = compute_exp(f - scale);
    const double wd = compute_exp(m);

    // S = Σ_{j<d} w_j(t_j + … + t_(d−1)) − Σ_{j>d} w_j(t_d + … + t_(j−1)).
    double sum = 0.0;
    double t_low = td, cum_low = 0.0, w_low = wd;  // below: t_j, Σ t, w_j
    double t_up = td, cum_up = 0.0, w_up = wd;     // above
    int j_low = d, j_up = d;
    int terms = 0;
    for (;;) {
        double low = 0.0, up = 0.0;
        if (j_low > 0) {
            // j_low is used before it is lowered. From d = 2 the first pass adds w_1·t_1 and the
            // second w_0·(t_0 + t_1); after that this side adds nothing.
            t_low = t_low * (b + j_low) / a;  // t_(j−1)
            w_low = w_low * j_low / mu;       // w_(j−1)
            --j_low;
            cum_low += t_low;
            low = w_low * cum_low;
            ++terms;
        }
        cum_up += t_up;                    // t_d + … + t_(j_up)
        w_up = w_up * mu / (j_up + 1);     // w_(j+1)
        t_up = t_up * a / (b + j_up + 1);  // t_(j+1)
        ++j_up;
        up = -w_up * cum_up;
        ++terms;
        sum += low + up;
        if (std::fabs(low) + std::fabs(up) < r->tolerance * std::fabs(sum)) break;
        if (terms >= kSeriesMaxTerms) return -1;
        // Terms are linear in the t values, so scaling these, their running totals and sum by one
        // factor changes only scale; the weights stay as they are.
        if (t_low > kHuge || t_up > kHuge || cum_low > kHuge || cum_up > kHuge) {
            const double H = std::log(std::fmax(cum_low, cum_up));
            const double factor = compute_exp(-H);
            t_low *= factor;
            t_up *= factor;
            cum_low *= factor;
            cum_up *= factor;
            sum *= factor;
            scale += H;
        }
    }

    double l = sum == 0.0 ? kLogZero : scale + std::log(std::fabs(sum));
    const double F = sum > 0.0 ? 1.0 : -1.0;
    // ln(e^A + F·e^l) without leaving the log scale.
    auto shifted = [&](double A, double sign, double* out) {
        if (A > l) {
            *out = A + compute_log1p(sign * compute_exp(l - A));
            return true;
        }
        // With A ≤ l a negative sign leaves nothing above zero, so the call fails instead of
        // taking the log of 0 or less.
        const double inner = compute_exp(A - l) + sign;
        if (!(inner > 0.0)) return false;
        *out = l + std::log(inner);
        return true;
    };
    double lp, lq;
    // P = P_d + S and Q = Q_d − S, hence the opposite signs. The record is written only when both
    // succeed.
    if (!shifted(log_pd, F, &lp) || !shifted(log_qd, -F, &lq)) return 1;
    r->log_p = lp;
    r->log_q = lq;
    return 0;
}

int compute_noncentral_chisq_log_cdf(NcChisqProb* r) {
    const double x = r->x, df = r->df, ncp = r->ncp;
    if (!std::isgreater(x, 0.0) || !std::isgreaterequal(df, 1e-8) || !std::isgreaterequal(ncp, 0.0))
        return 1;
    r->tolerance = std::fmax(r->tolerance, kCdfTolFloor);
    if (ncp == 0.0) return central_log_cdf(r);

    // Which tail the quadrature integrates: the lower one when x lies far
    // below the mean on a square-root scale.
    const double n = df + ncp;
    const double g = 0.2222222222222222 * (ncp / n + 1.0) / n;
    // For df = 10 and ncp = 90 the mean is 100 and g ≈ 0.00422: x = 70 gives about −2.45 and the
    // lower tail, x = 80 about −1.56 and the upper one.
    r->lower_tail = (std::sqrt(x / n) - 1.0 + g) / std::sqrt(g) <= -2.0 ? 1 : 0;

    if (ncp <= kSeriesMaxNcp && sum_noncentral_chisq_series(r) == 0) return 0;

    QuadRec q;
    if (r->lower_tail) {
        q.kind = kQuadInterval;
        q.a = 0.0;
        q.b = x;
        q.centre = 0.999 * x;
    } else {
        q.kind = kQuadHalfLine;
        q.a = x;
        q.centre = std::fmax(1.0 + x, ncp);
    }
    q.step = 1.0;
    q.tolerance = r->tolerance;
    q.convergence_mode = 1;
    q.refinement_limit = 10;
    q.scale_base = 2.718281828459045;
    q.log_scaling = 1;
    q.user = r;
    q.integrand = noncentral_chisq_integrand;
    r->bessel_order = (df - 2.0) / 2.0;
    r->half_order = r->bessel_order / 2.0;
    r->root_ncp = std::sqrt(ncp);
    r->quadrature = &q;
    double result;
    const int rc = integrate_transformed(&q, &result);
    // q is local, so the pointer must not outlive this call.
    r->quadrature = nullptr;
    if (rc != 0 || !(result > 0.0)) return 1;
    const double I = std::log(result) + q.offset;
    const double other = compute_log1p(-compute_exp(I));
    if (r->lower_tail) {
        r->log_p = I;
        r->log_q = other;
    } else {
        r->log_q = I;
        r->log_p = other;
    }
    return 0;
}

int solve_noncentral_chisq(NcChisqProb* r) {
    if (r->flags <= 0 || r->flags > 15) return 1;
    r->tolerance = std::fmax(r->tolerance, kTolFloor);
    r->floor = std::fmax(r->floor, kSafeMinimum / r->tolerance);
    if (r->flags & kNcWantQuantileQ) return noncentral_chisq_quantile_q(r);
    if (r->flags & kNcWantQuantileP) return noncentral_chisq_quantile_p(r);
    if (r->flags & kNcWantLogCdf) {
        const int rc = compute_noncentral_chisq_log_cdf(r);
        if (rc != 0) return rc;
    }
    if (r->flags & kNcWantLogDensity) {
        const double x = r->x, ncp = r->ncp;
        if (ncp == 0.0) {
            double ld;
            if (compute_gamma_log_density(x / 2.0, r->df / 2.0, &ld) != kGammaOk) return 1;
            r->log_density = ld - kLn2;
        } else {
            const double z = std::sqrt(x * ncp);
            // bessel_order and root_ncp are filled in only on the quadrature path, so the density
            // works out its own values.
            const double nu = r->df / 2.0 - 1.0;
            double L;
            if (!log_bessel_any(nu, z, &L)) return 1;
            const double gap = std::sqrt(ncp) - std::sqrt(x);
            r->log_density = L - kLn2 - z + 0.5 * nu * std::log(x / ncp) - 0.5 * gap * gap;
        }
    }
    return 0;
}

}  // namespace pelox::numeric
