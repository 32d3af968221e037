// Quantiles of the noncentral chi-square distribution: a Patnaik start
// refined by bracketing and secant steps on the logit of P (from p), or the
// distribution inverter (from q).
#include <cmath>

#include "numeric/elementary.h"
#include "numeric/gamma_solver.h"
#include "numeric/log_gamma.h"
#include "numeric/machine_constants.h"
#include "numeric/missing_value.h"
#include "numeric/noncentral_chisq.h"
#include "numeric/normal_dist.h"

namespace pelox::numeric {

namespace {

constexpr double kSearchTol = kSqrtUnitRoundoff;
constexpr double kMaxP = 0.9999999894632878;
constexpr double kWiden = 1.5;
constexpr double kNarrow = 0.7;
constexpr int kBracketSteps = 50;
constexpr int kSecantSteps = 70;

// Patnaik's two-moment approximation X ≈ c·χ²(ν*), c = (df + 2λ)/(df + λ),
// ν* = (df + λ)/c (Patnaik 1949).
struct Patnaik {
    double c, nu;
};
Patnaik patnaik(double df, double ncp) {
    const double c = 1.0 + ncp / (df + ncp);
    return {c, (df + ncp) / c};
}

// Normal deviate of the lower-tail probability p by the rational formula
// of Abramowitz and Stegun (1964), 26.2.22.
double rough_normal_deviate(double p) {
    const double t = std::sqrt(-2.0 * std::log(std::fmin(p, 1.0 - p)));
    const double z = t - (2.30753 + 0.27061 * t) / (1.0 + 0.99229 * t + 0.04481 * t * t);
    return p < 0.5 ? -z : z;
}

// Wilson–Hilferty start for the gamma shape a at lower-tail probability p
// (on the half scale, as the searches expect).
double wilson_hilferty_start(double a, double p) {
    const double z = rough_normal_deviate(p);
    const double w = 1.0 - 1.0 / (9.0 * a) + z / std::sqrt(9.0 * a);
    if (w > 0.0) return a * w * w * w;
    const double y = compute_exp((compute_log_gamma(a) + std::log(p * a)) / a);
    return y > 0.0 ? y : a;
}

double patnaik_fallback(double c, double prob) {
    return std::fabs(1.0 - 0.222222222222222 * c +
                     std::sqrt(2.0 * c) * compute_normal_quantile(prob));
}

// Bracketing by 0.7/1.5 and secant steps on ℓ = ln P − ln Q against ln x.
// eval(x, &logP, &logQ) returns false on failure.  accept_point: the
// noncentral search also stops at any point within the logit tolerance.
// Returns 0 with *x the answer, 1 on failure (x then the last trial).
template <class Eval>
int logit_search(Eval eval, double log_target, double T, double floor, bool accept_point,
                 double* x) {
    double lp, lq;
    if (!eval(*x, &lp, &lq)) return 1;
    double x1 = *x, l1 = lp - lq;
    auto accepted = [&](double l) {
        return accept_point && std::fabs(T - l) < std::fabs(T) * kSearchTol;
    };
    if (accepted(l1)) return 0;
    double x2 = x1, l2 = l1;
    const bool down = log_target<lp, up = log_target> lp;
    if (!down && !up) return 0;
    for (int step = 0; step < kBracketSteps; ++step) {
        x2 = x1;
        l2 = l1;
        x1 = x1 * (down ? kNarrow : kWiden);
        *x = x1;
        if (!eval(x1, &lp, &lq)) return 1;
        l1 = lp - lq;
        if (accepted(l1) || log_target == lp) return 0;
        if (down ? !(log_target < lp) : !(log_target > lp)) break;
    }
    for (int step = 0; step < kSecantSteps; ++step) {
        if (l1 == l2) return 1;
        const double next = x1 * std::exp(std::log(x2 / x1) * (T - l1) / (l2 - l1));
        *x = next;
        if (!(next > 0.0) || !eval(next, &lp, &lq)) return 1;
        const double l = lp - lq;
        if (accepted(l) || std::fmax(std::fabs(next), floor) * kSearchTol > std::fabs(x1 - next))
            return 0;
        x2 = x1;
        l2 = l1;
        x1 = next;
        l1 = l;
    }
    return 1;
}

}  // namespace

int noncentral_chisq_quantile_p(NcChisqProb* r) {
    const double df = r->df, ncp = r->ncp, p = r->p;
    if (!std::isgreater(df, 1e-8) || df > 2147483647.0 || !std::isgreaterequal(ncp, 0.0) ||
        !std::isgreater(p, 0.0) || !std::islessequal(p, kMaxP)) {
        return 1;
    }
    const double T = std::log(p / (1.0 - p));
    const double log_target = std::log(p);
    const Patnaik pt = patnaik(df, ncp);

    // The central p-quantile of χ²(ν*) gives the start c·y.
    double y = wilson_hilferty_start(pt.nu / 2.0, p);
    GammaProb g;
    g.tolerance = r->tolerance;
    auto central = [&](double at, double* lp, double* lq) {
        g.flags = kGammaWantLogCdf;
        g.x = at / 2.0;
        g.shape = pt.nu / 2.0;
        if (solve_gamma_problem(&g) != 0) return false;
        *lp = g.log_p;
        *lq = g.log_q;
        return true;
    };
    double x0;
    if (logit_search(central, log_target, T, r->floor, false, &y) == 0) {
        x0 = pt.c * y;
    } else {
        x0 = patnaik_fallback(pt.c, p);
    }
    r->widen_factor = kWiden;
    r->narrow_factor = kNarrow;
    r->x = x0;

    auto noncentral = [&](double at, double* lp, double* lq) {
        r->x = at;
        if (compute_noncentral_chisq_log_cdf(r) != 0) return false;
        *lp = r->log_p;
        *lq = r->log_q;
        return true;
    };
    double x = x0;
    const int rc = logit_search(noncentral, log_target, T, r->floor, true, &x);
    r->x = x;
    return rc;
}

int noncentral_chisq_evaluator(InvertRec* inv) {
    auto* r = static_cast<NcChisqProb*>(inv->user);
    r->x = inv->trial_x;
    if (compute_noncentral_chisq_log_cdf(r) != 0) return 1;
    inv->current_value = r->log_q;
    return 0;
}

int central_chisq_quantile_start(InvertRec* inv) {
    auto* r = static_cast<NcChisqProb*>(inv->user);
    inv->start_x = wilson_hilferty_start(r->df / 2.0, 1.0 - r->q);
    r->widen_factor = inv->widen_factor = kWiden;
    r->narrow_factor = inv->narrow_factor = kNarrow;
    return 0;
}

namespace {

// The inverter set up for ln Q = ln q on the record.
int invert_for_q(NcChisqProb* r, InvertCallback start, double* answer) {
    r->log_q = std::log(r->q);
    InvertRec inv = log_q_search(&r->log_q, r, start, noncentral_chisq_evaluator);
    const int rc = invert_distribution(&inv);
    *answer = inv.trial_x;
    return rc;
}

// A record holding only the central problem of df degrees of freedom.
NcChisqProb central_copy(const NcChisqProb& r, double df) {
    NcChisqProb c;
    c.df = df;
    c.q = r.q;
    c.tolerance = r.tolerance;
    return c;
}

}  // namespace

int noncentral_chisq_quantile_start(InvertRec* inv) {
    auto* r = static_cast<NcChisqProb*>(inv->user);
    const Patnaik pt = patnaik(r->df, r->ncp);
    NcChisqProb c = central_copy(*r, pt.nu);
    double answer;
    if (invert_for_q(&c, central_chisq_quantile_start, &answer) == 0) {
        inv->start_x = pt.c * answer;
        r->x = answer;
    } else {
        r->x = ordinary_missing();
        inv->start_x = patnaik_fallback(pt.c, r->q);
    }
    r->widen_factor = inv->widen_factor = kWiden;
    r->narrow_factor = inv->narrow_factor = kNarrow;
    return 0;
}

int noncentral_chisq_quantile_q(NcChisqProb* r) {
    double answer;
    int rc;
    if (r->ncp != 0.0) {
        rc = invert_for_q(r, noncentral_chisq_quantile_start, &answer);
    } else {
        NcChisqProb c = central_copy(*r, r->df);
        rc = invert_for_q(&c, central_chisq_quantile_start, &answer);
        r->log_p = c.log_p;
        r->log_q = c.log_q;
    }
    r->x = rc == 0 ? answer : ordinary_missing();
    return rc;
}

}  // namespace pelox::numeric
