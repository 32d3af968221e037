// Step-length selection with safeguarded interpolation (Dennis & Schnabel
// 1983, algorithm A6.3.1; Nocedal & Wright 2006, algorithms 3.5 and 3.6).
// LINESEARCH= picks the rule:
//   1      values only: backtracking to sufficient decrease;
//   2      values only, and a step that decreases f is first extended while f
//          keeps falling;
//   3-8    values and slopes: the strong Wolfe conditions, with the slope
//          fraction 0.9, 0.5, 0.4, 0.25, 0.1 and 0.05 (a smaller fraction is
//          a more precise search); LSPRECISION= replaces the fraction.
#include "bridge/line_search.h"

#include <cmath>
#include <limits>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

namespace {

constexpr double kArmijo = 1e-4;        // sufficient decrease, fraction of the slope
constexpr double kMinShrink = 0.1;      // an interpolated step stays this far inside its bracket
constexpr double kMaxShrink = 0.5;      // step fraction kept at most when backtracking
constexpr double kMissingShrink = 0.1;  // step fraction after a point that cannot be evaluated
constexpr double kExtend = 4.0;         // growth of a step that is still too short
constexpr int kMaxTries = 40;
const double kEps = std::numeric_limits<double>::epsilon();
const double kSlopeFractions[] = {0.9, 0.5, 0.4, 0.25, 0.1, 0.05};  // methods 3-8

// Minimiser of the quadratic through (lo, f_lo) with slope d_lo and (hi, f_hi),
// kept inside the bracket.
double interpolate(double lo, double f_lo, double d_lo, double hi, double f_hi) {
    const double w = hi - lo;
    const double curv = f_hi - f_lo - d_lo * w;
    double t = kMaxShrink;
    if (curv > 0.0) t = capped_ratio(-d_lo * w, 2.0 * curv);
    if (!(t >= kMinShrink)) t = kMinShrink;
    if (!(t <= 1.0 - kMinShrink)) t = 1.0 - kMinShrink;
    return lo + t * w;
}

// What a search found: the step of the last point of sufficient decrease
// (0: none), with f and g there when the search took the slope (the Wolfe
// methods), or that it stopped at the limit of function calls.
struct Found {
    double best = 0.0;
    double f = 0.0;
    VectorXd g;
    bool func_limit = false;
};

// Whether the method looks at slopes (the strong Wolfe conditions) rather
// than at values only.
bool takes_slopes(const LineSearchRequest& rq) { return rq.method == 0 || rq.method >= 3; }

// The slope fraction of the strong Wolfe condition: the method's, or
// LSPRECISION= where it is given.
double slope_fraction(const StepContext& c, const LineSearchRequest& rq) {
    double sigma = rq.method >= 3 && rq.method <= 8 ? kSlopeFractions[rq.method - 3] : rq.sigma;
    if (c.set.lsprecision > 0.0 && c.set.lsprecision < 1.0) sigma = c.set.lsprecision;
    return sigma;
}

// The search along s for a step in (0, amax]: trial steps interpolated in a
// bracket [lo, hi] that shrinks, or extended while f keeps falling, until a
// step meets the method's conditions.
Found search(StepContext& c, const LineSearchRequest& rq, const Block& b, double amax,
             double snorm) {
    Found found;
    const bool wolfe = takes_slopes(rq);
    const double sigma = slope_fraction(c, rq);
    const bool extend = rq.method == 2;
    const double xscale = std::fmax(c.cur.x.norm(), 1.0);

    const double f0 = c.cur.f;
    double alpha = std::fmin(rq.alpha0, amax);
    double lo = 0.0, f_lo = f0, d_lo = rq.slope;
    double hi = -1.0, f_hi = 0.0;  // hi < 0: no upper end yet
    // Best point accepted by sufficient decrease, for the value-only methods.
    double best = 0.0, f_best = f0;
    VectorXd g_t, g_best;
    double fg_best = 0.0;
    for (int t = 0; t < kMaxTries; ++t) {
        if (c.func_limit()) {
            found.func_limit = true;
            return found;
        }
        if (!(alpha * snorm > kEps * xscale)) break;
        const VectorXd xt = c.ws.advance(c.cur.x, rq.s, alpha, b);
        double ft = 0.0;
        if (!c.trial(xt, &ft)) {
            hi = alpha;
            f_hi = f_lo;
            alpha = lo + kMissingShrink * (alpha - lo);
            continue;
        }
        const bool decrease = ft <= f0 + kArmijo * alpha * rq.slope;
        if (!wolfe) {
            if (decrease && ft < f_best) {
                best = alpha;
                f_best = ft;
                if (extend && alpha < amax) {
                    alpha = std::fmin(kExtend * alpha, amax);
                    continue;
                }
                break;
            }
            if (best > 0.0) break;  // the extension went too far: keep the last good step
            alpha = interpolate(0.0, f0, rq.slope, alpha, ft);
            continue;
        }
        if (!decrease || (lo > 0.0 && ft >= f_lo)) {
            hi = alpha;
            f_hi = ft;
            alpha = interpolate(lo, f_lo, d_lo, hi, f_hi);
            continue;
        }
        double fg = 0.0;
        if (!c.obj.gradient(xt, &fg, &g_t)) {
            hi = alpha;
            f_hi = f_lo;
            alpha = lo + kMissingShrink * (alpha - lo);
            continue;
        }
        const double d = g_t.dot(rq.s);
        const bool at_block = alpha == b.alpha && b.kind != BlockKind::None;
        // Keep the last point of sufficient decrease whatever happens next.
        best = alpha;
        f_best = ft;
        fg_best = fg;
        g_best = g_t;
        if (std::fabs(d) <= -sigma * rq.slope || (at_block && d < 0.0)) break;
        if (d >= 0.0) {
            hi = lo;
            f_hi = f_lo;
            lo = alpha;
            f_lo = ft;
            d_lo = d;
            // The minimiser lies between the new lo and the old one.
            alpha = interpolate(lo, f_lo, d_lo, hi, f_hi);
            continue;
        }
        lo = alpha;
        f_lo = ft;
        d_lo = d;
        if (hi < 0.0) {
            if (alpha >= amax) break;
            alpha = std::fmin(kExtend * alpha, amax);
        } else {
            alpha = interpolate(lo, f_lo, d_lo, hi, f_hi);
        }
    }
    found.best = best;
    found.f = fg_best;
    found.g = std::move(g_best);
    return found;
}

}  // namespace

StepResult line_search(StepContext& c, const LineSearchRequest& rq) {
    StepResult res;
    const double snorm = rq.s.norm();
    if (!(rq.slope < 0.0) || snorm == 0.0) return res;
    const Block b = c.ws.ratio_test(c.cur.x, rq.s);
    const double amax = c.step_fraction(b, snorm);
    if (c.on_constraint(b, snorm)) {
        // The point already lies on a constraint the direction would cross:
        // it joins the working set without a step.
        res = joined_block(b);
        res.ratio = rq.slope;
        return res;
    }
    if (!(amax > 0.0)) return res;
    Found found = search(c, rq, b, amax, snorm);
    if (found.func_limit) {
        res.outcome = StepOutcome::FuncLimit;
        return res;
    }
    const double best = found.best;
    if (!(best > 0.0)) return res;
    const VectorXd xb = c.ws.advance(c.cur.x, rq.s, best, b);
    Iterate next;
    next.x = xb;
    if (takes_slopes(rq) && found.g.size() == xb.size()) {
        next.f = found.f;
        next.g = std::move(found.g);
    } else if (!c.obj.gradient(xb, &next.f, &next.g)) {
        return res;
    }
    next.h = std::move(c.cur.h);
    c.cur = std::move(next);
    res.outcome = StepOutcome::Accepted;
    res.step_param = best;
    res.ratio = rq.slope;
    if (best == b.alpha && b.kind != BlockKind::None) res.block = b;
    return res;
}

}  // namespace pelox::bridge
