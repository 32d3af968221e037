// The Newton iteration of direct robust estimation.
#include "estimate/robust_newton.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "evaluate/intercept_coupling.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"

namespace pelox::estimate {

namespace {

constexpr double kToleranceFloor = 1e-12;
constexpr double kInverseTolerance = 1e-16;
constexpr int kRidgeAttempts = 30;
constexpr double kRidgeFactor = 1.1;
constexpr int kStepHalvings = 20;
constexpr double kTinyChange = 2.2250738585072014e-304;
constexpr double kHugeRatio = 1.7976931348623157e308;
constexpr double kRatioGuard = 1.7976931348623158e304;

// |s| / d without overflow or division by zero.
double relative_change(double s, double d) {
    const double a = std::fabs(s);
    if (d <= kTinyChange) return a <= kTinyChange ? 0.0 : kHugeRatio;
    if (d < 1.0 && a > 1.0 && a > d * kRatioGuard) return kHugeRatio;
    return a / d;
}

// The Hessian's entries carry the parameters' units (a variance's row
// the inverse square of the data's variances), so its pivots are judged on
// the matrix scaled to a unit diagonal: an absolute floor failed every
// inversion for data in large units, and the iteration stopped at once.
bool invert(int n, const std::vector<double>& h, std::vector<double>& w, double ridge) {
    w = h;
    if (ridge != 1.0)
        for (int i = 0; i < n; ++i) w[pelox::packed_index(i, i)] *= ridge;
    double det[2];
    return pelox::numeric::invert_packed_spd_scaled(n, kInverseTolerance, det, w.data()) == 0;
}

}  // namespace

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
    bool have_last = false;
    double value = 0.0;
    while (out.iterations < settings.iteration_limit) {
        int halvings = 0;
        while (objective(x, &value, g.data(), h.data()) != 0) {
            if (!have_last || halvings == kStepHalvings) {
                out.stopped_early = true;
                return out;
            }
            ++halvings;
            ++out.step_halvings;
            for (int i = 0; i < n; ++i) x[i] = last[i] + 0.5 * (x[i] - last[i]);
        }
        std::copy(x, x + n, last.begin());
        have_last = true;
        ++out.iterations;
        const evaluate::InterceptCoupling coupling(h.data(), n, intercepts, kInverseTolerance);
        if (!coupling.none()) {
            const std::vector<double> profile = coupling.intercept_step(g.data());
            for (int i = 0; i < n; ++i) x[i] += profile[i];
            if (objective(x, &value, g.data(), h.data()) == 0) {
                std::copy(x, x + n, last.begin());
            } else {
                std::copy(last.begin(), last.end(), x);
                if (objective(x, &value, g.data(), h.data()) != 0) {
                    out.stopped_early = true;
                    return out;
                }
            }
        }
        bool inverted = invert(n, h, w, 1.0);
        double ridge = 1.0;
        for (int k = 1; !inverted && k <= kRidgeAttempts; ++k) {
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
            double s = 0.0;
            for (int j = 0; j < n; ++j) s += w[pelox::packed_index(i, j)] * g[j];
            const double old = x[i];
            x[i] = old - s;
            const double d = std::max({std::fabs(x[i]), std::fabs(old), t});
            largest = std::max(largest, relative_change(s, d));
        }
        if (largest < tol) {
            out.status = ROBUST_NEWTON_CONVERGED;
            return out;
        }
    }
    return out;
}

}  // namespace pelox::estimate
