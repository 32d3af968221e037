// The Newton iteration of direct robust estimation.
#include "estimate/robust_newton.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bridge/stop_rules.h"
#include "evaluate/intercept_coupling.h"
#include "numeric/cholesky_packed.h"
#include "numeric/smallest_eigenvalue.h"
#include "packed_index.h"

namespace pelox::estimate {

namespace {

// Lower bound on the change criterion, so that a request for 0 can still be met.
constexpr double kToleranceFloor = 1e-12;
constexpr double kInverseTolerance = 1e-16;
constexpr int kRidgeAttempts = 30;
// Thirty attempts at this factor raise the diagonal to at most about 17.4 times its own size.
constexpr double kRidgeFactor = 1.1;
// Twenty halvings bring a step down to about a millionth of its length.
constexpr int kStepHalvings = 20;
constexpr double kTinyChange = 2.2250738585072014e-304;
constexpr double kHugeRatio = 1.7976931348623157e308;
constexpr double kRatioGuard = 1.7976931348623158e304;

// |s| / d without overflow or division by zero.
double relative_change(double s, double d) {
    const double a = std::fabs(s);
    // Zero change over a zero size counts as no change, so a parameter resting at 0 does not hold
    // up convergence; any real change there counts as huge.
    if (d <= kTinyChange) return a <= kTinyChange ? 0.0 : kHugeRatio;
    // The quotient can overflow only when d is below 1 and a above it, and with d below 1 the
    // guard product itself cannot overflow.
    if (d < 1.0 && a > 1.0 && a > d * kRatioGuard) return kHugeRatio;
    return a / d;
}

// The Hessian's entries carry the parameters' units (a variance's row
// the inverse square of the data's variances), so its pivots are judged on
// the matrix scaled to a unit diagonal: an absolute floor failed every
// inversion for data in large units, and the iteration stopped at once.
bool invert(int n, const std::vector<double>& h, std::vector<double>& w, double ridge) {
    // Every attempt starts from h again, so ridges do not pile up and the caller passes the whole
    // factor. Multiplying the diagonal, instead of adding to it, keeps the ridge independent of
    // the parameters' units.
    w = h;
    if (ridge != 1.0)
        for (int i = 0; i < n; ++i) w[pelox::packed_index(i, i)] *= ridge;
    double det[2];
    return pelox::numeric::invert_packed_spd_scaled(n, kInverseTolerance, det, w.data()) == 0;
}

// The largest gradient in the data's units at x (the intercepts at the
// data's centre, each parameter over its size, the objective over its).
void largest_data_unit_gradient(int n, const double* x, const std::vector<double>& g,
                                const std::vector<double>& h,
                                const std::vector<uint8_t>& intercepts, const double* sizes,
                                const uint8_t* scale_parameters, double v, RobustRefusedStop* out) {
    const evaluate::InterceptCoupling coupling(h.data(), n, intercepts, kInverseTolerance);
    const std::vector<double> gc = coupling.centred_gradient(h.data(), g.data());
    out->data_gradient = 0.0;
    out->parameter = -1;
    for (int i = 0; i < n; ++i) {
        const double d = sizes[i];
        // A parameter without a usable size or gradient is passed over. If that holds for all of
        // them, the gradient stays 0 and the parameter -1.
        if (!std::isfinite(d) || !std::isgreater(d, 0.0) || !std::isfinite(gc[i])) continue;
        const bool scale = scale_parameters != nullptr && scale_parameters[i] != 0;
        // This is the derivative of value / v with respect to x / d. A gradient of 0.002 for a
        // parameter of size 50 with v = 1 becomes 0.1, and a value of 100 becomes 2.
        const double size = data_unit_gradient_size(gc[i] * d / v, x[i] / d, scale);
        if (size > out->data_gradient) {
            out->data_gradient = size;
            out->parameter = i;
        }
    }
}

// Whether the packed Hessian h has a direction of descent beyond the
// rounding of its largest curvature (kSaddleCurvature), judged on its form
// with a unit diagonal, as the parameters' units are arbitrary.
bool has_negative_curvature(int n, const std::vector<double>& h) {
    std::vector<double> scale(static_cast<size_t>(n), 1.0);
    for (int i = 0; i < n; ++i) {
        const double d = h[pelox::packed_index(i, i)];
        // A negative diagonal element already shows descent along that parameter's own axis, and
        // its square root could not be taken for the scaling. A zero diagonal keeps the scale 1.
        if (std::isless(d, 0.0)) return true;
        if (std::isgreater(d, 0.0)) scale[i] = 1.0 / std::sqrt(d);
    }
    std::vector<double> r(h.size()), negated(h.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const int64_t k = pelox::packed_index(i, j);
            r[k] = h[k] * scale[i] * scale[j];
            negated[k] = -r[k];
        }
    double smallest = 0.0, negated_largest = 0.0;
    // The routine yields the smallest eigenvalue, so the largest is had as minus the smallest of
    // the negated matrix. If either call fails, no negative curvature is claimed.
    if (!pelox::numeric::smallest_eigenvalue_packed(n, r.data(), &smallest) ||
        !pelox::numeric::smallest_eigenvalue_packed(n, negated.data(), &negated_largest))
        return false;
    return is_direction_of_descent(smallest, -negated_largest);
}

// The verdict on a stop at x, where the Newton step s = H^-1 g (with the
// ridge the inversion needed) fell below the change criterion: reason None
// where it stands.
RobustRefusedStop judge_robust_stop(int n, const double* x, double value,
                                    const std::vector<double>& g, const std::vector<double>& h,
                                    const std::vector<double>& s,
                                    const std::vector<uint8_t>& intercepts,
                                    const RobustNewtonSettings& settings) {
    RobustRefusedStop r;
    const double v = std::isfinite(settings.value_unit) && std::isgreater(settings.value_unit, 0.0)
                         ? settings.value_unit
                         : 1.0;
    // Curvature comes first because the decrease computed below is meaningful only near a minimum,
    // not at a saddle.
    if (has_negative_curvature(n, h)) {
        r.reason = RobustRefusal::NegativeCurvature;
        return r;
    }
    double ghg = 0.0;
    // The quadratic model predicts that a Newton step lowers the objective by half of g's, which
    // is the amount recorded on refusal.
    for (int i = 0; i < n; ++i) ghg += g[i] * s[i];
    if (predicts_further_decrease(ghg / v, value / v, 1.0)) {
        r.reason = RobustRefusal::Decrease;
        r.decrease = 0.5 * ghg / v;
        return r;
    }
    // Without sizes there is no data-unit test, and the stop stands on the two tests above.
    if (settings.sizes == nullptr) return r;
    const double* sizes = settings.sizes;
    const uint8_t* scales = settings.scale_parameters;
    std::vector<double> here;
    std::vector<uint8_t> here_scales;
    // Sizes taken at the present point replace the ones handed in at the start, but only when
    // there is one for each parameter.
    if (settings.sizes_here && settings.sizes_here(&here, &here_scales) &&
        static_cast<int>(here.size()) == n) {
        sizes = here.data();
        // Flags of the wrong length are dropped, so that the earlier flags are not paired with the
        // new sizes.
        scales = static_cast<int>(here_scales.size()) == n ? here_scales.data() : nullptr;
    }
    largest_data_unit_gradient(n, x, g, h, intercepts, sizes, scales, v, &r);
    if (!small_in_data_units(r.data_gradient)) r.reason = RobustRefusal::DataUnits;
    return r;
}

}  // namespace

const char* robust_refusal_name(RobustRefusal reason) {
    switch (reason) {
        case RobustRefusal::None:
            return "None";
        case RobustRefusal::NegativeCurvature:
            return "NegativeCurvature";
        case RobustRefusal::Decrease:
            return "Decrease";
        case RobustRefusal::DataUnits:
            return "DataUnits";
    }
    return "unknown";
}

const char* robust_newton_status_name(int status) {
    switch (status) {
        case ROBUST_NEWTON_CONVERGED:
            return "ROBUST_NEWTON_CONVERGED";
        case ROBUST_NEWTON_NOT_CONVERGED:
            return "ROBUST_NEWTON_NOT_CONVERGED";
        default:
            return "unknown";
    }
}

// Minimises the objective in place in x. The objective returns 0 on success and fills the value,
// the gradient and the packed Hessian. Each pass evaluates, moves the coupled intercepts, inverts
// the Hessian with a ridge if it must, and then either accepts a stop or takes the full Newton
// step, whose soundness the next pass's evaluation tests.
RobustNewtonResult run_robust_newton(int n, double* x, const RobustNewtonSettings& settings,
                                     const RobustObjective& objective) {
    RobustNewtonResult out;
    const double c = std::isfinite(settings.change_criterion) ? settings.change_criterion : 1e-8;
    const double t = std::isfinite(settings.typical_size) ? settings.typical_size : 0.0;
    const double tol = std::max(c, kToleranceFloor);
    const int np = pelox::packed_size(n);
    std::vector<double> g(static_cast<size_t>(n)), h(static_cast<size_t>(np)), w;
    std::vector<double> last(x, x + n);  // the last point where the objective was evaluable
    const std::vector<uint8_t> intercepts =
        settings.intercepts != nullptr
            ? std::vector<uint8_t>(settings.intercepts, settings.intercepts + n)
            : std::vector<uint8_t>{};
    std::vector<double> step(static_cast<size_t>(n));
    bool have_last = false;
    double value = 0.0;
    int refusals = 0;  // stops refused in a row
    while (out.iterations < settings.iteration_limit) {
        int halvings = 0;
        while (objective(x, &value, g.data(), h.data()) != 0) {
            // A failed start has no earlier point to retreat to, so it ends the run at once and is
            // flagged separately from a step that stayed unusable after all its halvings.
            if (!have_last || halvings == kStepHalvings) {
                out.stopped_early = true;
                out.start_not_evaluable = !have_last;
                return out;
            }
            ++halvings;
            ++out.step_halvings;
            // Each failure moves x halfway back to the last usable point: from 2, a failed trial
            // at 10 is followed by 6, then 4, then 3.
            for (int i = 0; i < n; ++i) x[i] = last[i] + 0.5 * (x[i] - last[i]);
        }
        std::copy(x, x + n, last.begin());
        have_last = true;
        ++out.iterations;
        const evaluate::InterceptCoupling coupling(h.data(), n, intercepts, kInverseTolerance);
        if (!coupling.none()) {
            const std::vector<double> profile = coupling.intercept_step(g.data());
            // The intercept step is added, whereas the Newton step further down is subtracted.
            // Evaluating again gives a gradient and Hessian that belong to the moved point.
            for (int i = 0; i < n; ++i) x[i] += profile[i];
            if (objective(x, &value, g.data(), h.data()) == 0) {
                std::copy(x, x + n, last.begin());
            } else {
                std::copy(last.begin(), last.end(), x);
                // Putting x back is not enough, since the failed call may have overwritten the
                // value, gradient and Hessian that the Newton step reads.
                if (objective(x, &value, g.data(), h.data()) != 0) {
                    out.stopped_early = true;
                    return out;
                }
            }
        }
        bool inverted = invert(n, h, w, 1.0);
        double ridge = 1.0;
        for (int k = 1; !inverted && k <= kRidgeAttempts; ++k) {
            // The factors tried are 1.1, 1.21, 1.331 and so on, stopping at the first that allows
            // an inversion.
            ridge *= kRidgeFactor;
            ++out.ridge_attempts;
            inverted = invert(n, h, w, ridge);
        }
        if (!inverted) {
            out.stopped_early = true;
            return out;
        }
        double largest = 0.0;
        for (int i = 0; i < n; ++i) {
            double si = 0.0;
            for (int j = 0; j < n; ++j) si += w[pelox::packed_index(i, j)] * g[j];
            step[i] = si;
            // The change is taken relative to the larger of the old and new values, and never to
            // less than the typical size. From x = 2 a step of 0.5 gives 0.5 / 2 = 0.25.
            const double d = std::max({std::fabs(x[i] - si), std::fabs(x[i]), t});
            largest = std::max(largest, relative_change(si, d));
        }
        if (largest < tol) {
            const RobustRefusedStop why =
                judge_robust_stop(n, x, value, g, h, step, intercepts, settings);
            if (why.reason == RobustRefusal::None) {
                // The last small step is still applied, but the objective is not evaluated again
                // after it.
                for (int i = 0; i < n; ++i) x[i] -= step[i];
                out.status = ROBUST_NEWTON_CONVERGED;
                return out;
            }
            // The latest refusal stays on record even if a later stop is accepted.
            out.refused = why;
            out.refused.iteration = out.iterations;
            // Too many refusals in a row end the run before the step is applied; otherwise the
            // iteration goes on with the step as usual.
            if (++refusals == kRobustRefusedStops) return out;
        } else {
            // A step large enough to count as progress starts the count of consecutive refusals
            // afresh.
            refusals = 0;
        }
        for (int i = 0; i < n; ++i) x[i] -= step[i];
    }
    return out;
}

}  // namespace pelox::estimate
