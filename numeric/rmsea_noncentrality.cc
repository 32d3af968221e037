// The noncentrality λ at which the noncentral chi-square CDF at the observed
// statistic equals p: the search behind RMSEA confidence limits.
#include <cfloat>
#include <cmath>

#include "numeric/elementary.h"
#include "numeric/gamma_chisq.h"
#include "numeric/missing_value.h"
#include "numeric/noncentral_chisq.h"

namespace pelox::numeric {

namespace {

constexpr double kMaxP = 0.999999999999;
constexpr int kApproxSteps = 40;
constexpr int kBracketSteps = 40;
constexpr int kSecantSteps = 30;

// Normal deviate by Abramowitz and Stegun (1964), 26.2.23.
double normal_deviate(double p) {
    const double t = std::sqrt(-2.0 * std::log(std::fmin(p, 1.0 - p)));
    const double z = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                             (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
    return p <= 0.5 ? -z : z;
}

}  // namespace

int find_rmsea_noncentrality(NcChisqProb* r) {
    const double x = r->x, df = r->df, p = r->p;
    if (!std::isgreater(x, 0.0) || !std::isgreater(df, 0.0)) return 1;
    if (!std::isgreater(p, 0.0) || !std::islessequal(p, kMaxP)) {
        r->ncp = DBL_MAX;
        return 1;
    }
    r->ncp = ordinary_missing();
    double P0, Q0, dens;
    if (compute_incomplete_gamma(x / 2.0, df / 2.0, &P0, &Q0, &dens) != kGammaOk) return 1;
    // P(X ≤ x) falls as λ grows: no λ ≥ 0 reaches a p above the central value.
    if (P0 < p) return 1;
    if (P0 == p) {
        r->ncp = 0.0;
        return 0;
    }

    // Approximate stage: secant through (0, G(0)) on the Wilson–Hilferty
    // deviate of the noncentral chi-square.
    const double z = normal_deviate(p);
    auto G = [&](double lambda) {
        const double n = df + lambda;
        const double H = (lambda / n + 1.0) * 0.222222 / n;
        return (std::pow(x / n, 0.333333333) - 1.0 + H) / std::sqrt(H) - z;
    };
    const double g0 = 2.0 * std::log(P0 / p);
    double lambda = std::fmax(g0, 1.0);
    const double E = G(0.0);
    bool stopped = false;
    for (int step = 0; step < kApproxSteps && !stopped; ++step) {
        const double denom = E - G(lambda);
        const double ratio = denom == 0.0 ? -1.0 : E / denom;
        if (ratio < 0.0) {
            stopped = true;
            break;
        }
        const double next = lambda * ratio;
        stopped = next < g0 || std::fabs(lambda - next) <= 1.0;
        lambda = next;
    }
    if (!stopped) return 1;

    // Exact stage on ln P.
    const double T = std::log(p);
    const double Tq = compute_log1p(-p);
    r->flags = kNcWantLogCdf;
    struct Point {
        double lambda, lp, lq;
    };
    auto eval = [&](double at, Point* pt) {
        r->ncp = at;
        r->flags = kNcWantLogCdf;
        if (solve_noncentral_chisq(r) != 0) return false;
        *pt = {at, r->log_p, r->log_q};
        return true;
    };
    Point cur;
    if (!eval(lambda, &cur)) return 1;
    if (cur.lp == T) return 0;
    const bool too_small = cur.lp > T;
    Point prev = cur;
    for (int step = 0; step < kBracketSteps; ++step) {
        prev = cur;
        if (!eval(cur.lambda * (too_small ? 1.5 : 0.5), &cur)) return 1;
        if (too_small ? cur.lp <= T : cur.lp >= T) break;
    }

    // Secant on the logit ln P − ln Q.
    Point p1 = prev, p2 = cur;
    for (int step = 0; step < kSecantSteps; ++step) {
        if (p1.lp == p2.lp || p1.lq == p2.lq) return 1;
        const double l1 = p1.lp - p1.lq, l2 = p2.lp - p2.lq;
        const double next =
            std::fabs(p1.lambda + (p2.lambda - p1.lambda) * ((T - Tq) - l1) / (l2 - l1));
        Point pt;
        if (!eval(next, &pt)) return 1;
        if (std::fabs(p2.lambda - next) < 1e-7 * p * std::fmax(next, 1.0)) {
            r->ncp = next;
            return 0;
        }
        p1 = p2;
        p2 = pt;
    }
    return 1;
}

}  // namespace pelox::numeric
