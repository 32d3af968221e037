// Log-scale gamma distribution: CDF, density and quantiles.
#include "numeric/gamma_solver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "numeric/elementary.h"
#include "numeric/gamma_chisq.h"
#include "numeric/gamma_fractions.h"
#include "numeric/log_gamma.h"
#include "numeric/machine_constants.h"
#include "numeric/missing_value.h"
#include "numeric/normal_dist.h"

namespace pelox::numeric {

// Answers questions about a unit-scale gamma variable, with inputs, results and scratch values all
// held in one GammaProb record. solve_gamma_problem picks the route from the flags; the CDF
// request and both quantile searches go through log_cdf_at_point, which uses an asymptotic series
// or compute_gamma_log_cdf and falls back on integrate_gamma_tail. The search from p runs its own
// secant loop, while the search from q hands two callbacks to the distribution inverter. Each
// trial point overwrites x, log_p, log_q and log_density, so a record can serve only one call at a
// time.
const char* gamma_method_name(int code) {
    switch (code) {
        case kGammaMethodSeries:
            return "series";
        case kGammaMethodNormal:
            return "normal approximation";
        case kGammaMethodUpperFraction:
            return "upper continued fraction";
        case kGammaMethodLowerFraction:
            return "lower continued fraction";
        default:
            return "unknown";
    }
}

namespace {

constexpr double kLogZero = -kSqrtHuge;  // ln of a probability that is 0
constexpr double kQuantileTolFloor = 8.881784197001256e-16;
constexpr double kCdfTolFloor = 5.551115123125785e-16;
constexpr double kMinShape = 1e-9;
constexpr double kMaxP = 0.9999999894632878;
constexpr double kSearchTol = kSqrtUnitRoundoff;
constexpr double kTiny = kSafeMinimum;
constexpr double kHugeShape = 1e9;
constexpr int kSeriesMaxTerms = 1999;
constexpr int kFractionLastStep = 999;
constexpr int kAsymptoticMaxTerms = 100;

// ln(1 − e^l) for a log probability l ≤ 0.
double log_complement(double l) {
    const double e = compute_exp(l);
    // When l is so close to 0 that e^l rounds to 1, log1p(−1) would be −∞; the finite kLogZero
    // keeps later differences such as log_p − log_q usable.
    return e == 1.0 ? kLogZero : compute_log1p(-e);
}

// ln P, ln Q and the log density at one point (flag 1 and every evaluation
// of the quantile searches).
int log_cdf_at_point(GammaProb* g) {
    const double x = g->x, s = g->shape;
    // The limit on the shape is exclusive, and the quiet comparisons turn NaN into a failure.
    if (!std::isgreaterequal(x, 0.0) || !std::isgreater(s, kMinShape)) return 1;
    if (x == 0.0) {
        // ±DBL_MAX stand for the infinite logarithms, so the record stays finite.
        g->log_p = -DBL_MAX;
        g->log_q = 0.0;
        g->log_density = s > 1.0 ? -DBL_MAX : (s < 1.0 ? DBL_MAX : 0.0);
        return 0;
    }
    // The raised tolerance is written back, because the series, the fractions and the quadrature
    // all read it from the record.
    g->tolerance = std::fmax(g->tolerance, kCdfTolFloor);
    int rc;
    // x is at least 100 times the shape here, so the terms shrink quickly at first.
    if (x / s >= 100.0 && s >= 0.5) {
        // Γ(s, x) ≈ x^(s−1)e^(−x)·(1 + (s−1)/x + (s−1)(s−2)/x² + …).
        double t = 1.0, sum = 0.0;
        int k = 1;
        for (; k <= kAsymptoticMaxTerms; ++k) {
            t = t * (s - k) / x;
            sum += t;
            if (std::fabs(t) <= 1e-12 * std::fabs(sum)) break;
        }
        const double lead = (s - 1.0) * std::log(x) - compute_log_gamma(s) - x;
        g->log_density = lead;
        g->log_q = lead + (sum == -1.0 ? kLogZero : compute_log1p(sum));
        g->log_p = log_complement(g->log_q);
        // A loop that runs out leaves k = 101. That, or convergence only at term 99 or later,
        // hands the point to the quadrature, which overwrites the three outputs.
        rc = k >= 99 ? integrate_gamma_tail(g) : 0;
    } else {
        rc = compute_gamma_log_cdf(g);
        if (rc != 0) rc = integrate_gamma_tail(g);
    }
    // A probability above 1 counts as a failed evaluation even when the method reported success.
    if (rc != 0 || g->log_p > 0.0 || g->log_q > 0.0) return 1;
    return 0;
}

// The bracketing-and-secant search of flag 4 on the logit of P against
// ln x.
int quantile_from_p(GammaProb* g) {
    g->tolerance = std::fmax(g->tolerance, kQuantileTolFloor);
    const double s = g->shape, p = g->p;
    if (!std::isgreater(s, kMinShape) || !std::isgreater(p, 0.0) || !std::islessequal(p, kMaxP))
        return 1;
    const double log_target = std::log(p);
    const double T = std::log(p / (1.0 - p));
    const double z = compute_normal_quantile(p);
    // The normal approximation, mean s and deviation √s, gives the start; the lower bound of 1
    // keeps it positive when z is very negative.
    double x = std::fmax(1.0, s + z * std::sqrt(s));
    // The bracketing factor lies between 1.5 and 3, larger for small shapes: s = 4, x = 4 gives
    // 1.5, and s = 0.5, x = 1 gives 3.
    g->widen_factor = std::min(3.0, std::max(1.5, 1.0 + 1.0 / (s * x)));
    g->narrow_factor = std::min(0.9, 1.0 / g->widen_factor);

    // Besides returning the logit ln(P/Q), this leaves x, log_p and log_q of the trial point in
    // the record, and the bracketing loop reads log_p from there.
    auto eval = [&](double at, double* logit) {
        if (!(at >= 0.0)) return false;
        g->x = at;
        if (log_cdf_at_point(g) != 0) return false;
        *logit = g->log_p - g->log_q;
        return true;
    };
    double l1;
    if (!eval(x, &l1)) return 1;
    double x1 = x, x2 = x, l2 = l1;
    const bool down = log_target < g->log_p;
    const bool up = log_target > g->log_p;
    // Moves x1 geometrically until P crosses the target, with x2 one step behind. At most one of
    // down and up is true, and neither when the start hits the target exactly.
    for (int step = 0; step < 50 && (down || up); ++step) {
        x2 = x1;
        l2 = l1;
        x1 = x1 * (down ? g->narrow_factor : g->widen_factor);
        if (!eval(x1, &l1)) return 1;
        if (down ? !(log_target < g->log_p) : !(log_target > g->log_p)) break;
    }
    for (int step = 0; step < 70; ++step) {
        // Equal logits would make the secant divide by zero. An exact first hit also ends here,
        // since x1 and x2 are then the same point.
        if (std::fabs(l2 - l1) <= std::fmax(2.0, std::fabs(T - l1)) * kTiny) {
            g->x = x1;
            return 0;
        }
        // A secant step, linear in ln x against the logit. With x1 = 6, x2 = 4, logits 1.2 and 0.2
        // and T = 0.7, the result is halfway in ln x: √24 = 4.899.
        const double next = x1 * std::exp(std::log(x2 / x1) * (T - l1) / (l2 - l1));
        // Keeps the next ln(x2/x1) defined, and rejects NaN as well.
        if (!(next >= kTiny)) return 1;
        double l;
        if (!eval(next, &l)) return 1;
        // next has already been evaluated, so log_p and log_q in the record belong to the x
        // returned. The floor keeps the test from becoming ever stricter near zero.
        if (std::fmax(std::fabs(next), g->floor) * kSearchTol > std::fabs(x1 - next)) {
            g->x = next;
            return 0;
        }
        // The older point is dropped whichever side of the target it lies on, so the pair need not
        // stay a bracket.
        x2 = x1;
        l2 = l1;
        x1 = next;
        l1 = l;
    }
    return 1;
}

int quantile_from_q(GammaProb* g) {
    g->tolerance = std::fmax(g->tolerance, kQuantileTolFloor);
    // The target ln q shares its slot with the results: each evaluation stores ln Q of the trial
    // point here.
    g->log_q = std::log(g->q);
    InvertRec r = log_q_search(&g->log_q, g, gamma_quantile_start, gamma_quantile_evaluator);
    const int rc = invert_distribution(&r);
    g->x = rc == 0 ? r.trial_x : ordinary_missing();
    return rc;
}

}  // namespace

// Expects x > 0 and a tolerance already raised to its floor, as log_cdf_at_point ensures.
// Returning 1 can leave the outputs half written; the caller then recomputes them by quadrature.
int compute_gamma_log_cdf(GammaProb* g) {
    const double x = g->x, s = g->shape;
    const bool shifted = s < 1.0;
    const double a = shifted ? s + 1.0 : s;
    const double h = x / a;
    double L;
    if (a < 10.0 || std::fabs(h - 1.0) > 0.3) {
        L = (a - 1.0) * std::log(x) - x - compute_log_gamma(a);
    } else {
        L = a - kLnSqrt2Pi - x + (a - 1.0) * std::log(h) - 0.5 * std::log(a) -
            compute_stirling_correction(a);
    }
    // Final for shapes of at least 1; a shifted shape gets its own density at the end.
    g->log_density = L;
    g->shape_minus_one = a - 1.0;
    const bool lower = x <= a || x <= 1.0;
    const double tol = g->tolerance;

    if (a >= kHugeShape && std::fabs(x - a) <= 0.7 * std::sqrt(a) + 0.02 * a) {
        g->method = kGammaMethodNormal;
        const double u = (std::cbrt(h) - 1.0 + 1.0 / (9.0 * a)) * std::sqrt(9.0 * a);
        double ld;
        // No shift is needed at these shapes, and the density is already stored, so ld is dropped.
        return compute_normal_log_cdf(u, &g->log_p, &g->log_q, &ld);
    }
    double d = 0.0;
    bool ok;
    if (lower) {
        ok = false;
        if (a < kHugeShape) {
            g->method = kGammaMethodSeries;
            ok = gamma_lower_series(x, a, tol, kSeriesMaxTerms, &d);
        }
        // Reached when the series was skipped for a huge shape or ran out of terms; method then
        // names the fraction, the last one tried.
        if (!ok) {
            g->method = kGammaMethodLowerFraction;
            ok = gamma_lower_fraction(x, a, tol, kFractionLastStep, &d);
        }
    } else {
        g->method = kGammaMethodUpperFraction;
        ok = gamma_upper_fraction(x, a, tol, kFractionLastStep, &d);
    }
    if (!ok) return 1;
    g->fraction_value = d;
    double computed;
    if (lower) {
        if (shifted) {
            computed = compute_log1p(d) + L;  // P(s,x) = e^L·(D + 1)
        } else {
            if (!(d > 0.0)) return 1;
            computed = std::log(d) + L;
        }
        g->log_p = computed;
        g->log_q = log_complement(computed);
    } else {
        if (shifted) {
            // The shift subtracts e^L from the tail at s + 1, so D must exceed 1 for a positive Q.
            // For s = 0.5, x = 2, D is about 1.211 and ln Q = −1.557 − 1.533 = −3.09.
            if (!(d > 1.0)) return 1;
            computed = std::log(d - 1.0) + L;  // Q(s,x) = e^L·(D − 1)
        } else {
            if (!(d > 0.0)) return 1;
            computed = std::log(d) + L;
        }
        g->log_q = computed;
        g->log_p = log_complement(computed);
    }
    if (shifted) g->log_density = std::log(s) - std::log(x) + L;
    return 0;
}

int gamma_tail_integrand(double t, void* user, double* value) {
    auto* g = static_cast<GammaProb*>(user);
    QuadRec* q = g->quadrature;
    const double l = g->shape_minus_one * std::log(t) - t;
    // The offset rises with the largest exponent met, so the value returned stays below e. An
    // exponent of 700.4 sets the offset to 700 and returns e^0.4 = 1.49.
    if (l > q->offset) {
        // The bound keeps the conversion to int defined; an infinite exponent fails here too.
        if (!(std::fabs(l) <= 2147483647.0)) return 1;
        q->offset = static_cast<int>(std::trunc(l));
    }
    *value = compute_exp(l - q->offset);
    return 0;
}

int integrate_gamma_tail(GammaProb* g) {
    const double x = g->x, s = g->shape;
    const bool shifted = s < 1.0;
    const double a = shifted ? s + 1.0 : s;
    const double mode = std::fmax(a - 1.0, 0.0);
    QuadRec q;
    q.kind = kQuadHalfLine;
    q.a = x;
    // Centres the nodes where the integrand is large: at its peak a − 1 if that lies in the range,
    // else just above x. For x = 10, a = 4 the peak is 3, so the centre is 12.5.
    q.centre = x > mode ? x * (1.0 + 1.0 / a) : mode;
    q.step = 1.0 / std::fmax(1.0, std::log(a));
    q.tolerance = g->tolerance;
    q.convergence_mode = 1;
    q.refinement_limit = 30;
    q.scale_base = 2.718281828459045;
    q.log_scaling = 1;
    q.strict_limit = 1;
    q.small_log_stop = 1;
    q.user = g;
    q.integrand = gamma_tail_integrand;
    // Set again because the asymptotic branch of log_cdf_at_point comes here without passing
    // through compute_gamma_log_cdf.
    g->shape_minus_one = a - 1.0;
    g->quadrature = &q;
    double result;
    const int rc = integrate_transformed(&q, &result);
    // q lives on this stack frame, so the pointer is cleared before any return.
    g->quadrature = nullptr;
    if (rc != 0) return 1;
    // Adds back the exponent that the integrand divided out.
    const double I = std::log(result) + q.offset;
    const double d = (a - 1.0) * std::log(x) - compute_log_gamma(a) - x;
    const double u = I - compute_log_gamma(a);
    if (!shifted) {
        g->log_density = d;
        g->log_q = std::fmin(0.0, u);
    } else {
        // Q(s, x) = Q(s + 1, x) − x^s e^(−x)/Γ(s + 1).
        if (u <= d) {
            g->log_q = u;
            return 1;
        }
        // The subtraction is done as a factor 1 − e^(d − u) on the log scale; the cap at 0 stops
        // rounding from producing a Q above 1.
        g->log_q = std::fmin(0.0, u + compute_log1p(-compute_exp(d - u)));
        g->log_density = std::log(s) - std::log(x) + d;
    }
    g->log_p = log_complement(g->log_q);
    return 0;
}

int gamma_quantile_start(InvertRec* r) {
    auto* g = static_cast<GammaProb*>(r->user);
    const double s = g->shape;
    const double z = compute_normal_quantile(g->q);
    // q is an upper tail, so the sign of z is reversed: s = 4, q = 0.05 has z = −1.645 and starts
    // at 7.29.
    const double x0 = std::fmax(1.0, s - z * std::sqrt(s));
    g->widen_factor = r->widen_factor = std::fmax(1.5, 1.0 + 1.0 / (s * x0));
    g->narrow_factor = r->narrow_factor = std::fmin(0.9, 1.0 / g->widen_factor);
    r->start_x = x0;
    return 0;
}

int gamma_quantile_evaluator(InvertRec* r) {
    auto* g = static_cast<GammaProb*>(r->user);
    // x must be set first, since log_cdf_at_point takes its argument from the record.
    g->x = r->trial_x;
    if (log_cdf_at_point(g) != 0) return 1;
    r->current_value = g->log_q;
    return 0;
}

int solve_gamma_problem(GammaProb* g) {
    if (g->flags <= 0 || g->flags >= 16) return 1;
    // With tolerance 0 and no floor given, this yields about 2.5e-290. It is stored in the record
    // and so carries over to later calls.
    g->floor =
        std::fmax(g->floor, 2.225073858507202e-305 / std::fmax(g->tolerance, kQuantileTolFloor));
    if (g->flags & kGammaWantQuantileP) return quantile_from_p(g);
    if (g->flags & kGammaWantQuantileQ) return quantile_from_q(g);
    if (g->flags & kGammaWantLogCdf) {
        if (log_cdf_at_point(g) != 0) return 1;
    }
    // Runs after the CDF and replaces its log_density. At x = 0 with s ≠ 1 the ±DBL_MAX stored
    // there becomes the ordinary missing value. On its own this flag also accepts shapes at or
    // below kMinShape.
    if (g->flags & kGammaWantLogDensity) {
        const double x = g->x, s = g->shape;
        if (!std::isgreaterequal(x, 0.0) || !std::isgreater(s, 0.0)) return 1;
        if (x == 0.0) {
            g->log_density = s == 1.0 ? 0.0 : ordinary_missing();
        } else if (compute_gamma_log_density(x, s, &g->log_density) != kGammaOk) {
            return 1;
        }
    }
    return 0;
}

}  // namespace pelox::numeric
