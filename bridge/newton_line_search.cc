// Newton-Raphson steps with a line search: the Newton direction of the
// Hessian (ridged until positive definite), then a backtracking line search
// with safeguarded quadratic interpolation and the sufficient-decrease
// condition of Armijo (Dennis & Schnabel 1983, algorithm A6.3.1).
#include <cmath>
#include <limits>

#include "bridge/fp_guard.h"
#include "bridge/technique.h"

namespace pelox::bridge {

namespace {

constexpr double kRidgeStart = 1e-4;
constexpr double kDefaultArmijo = 1e-4;
constexpr double kMinShrink = 0.1;      // interpolated step at least this fraction of the last
constexpr double kMaxShrink = 0.5;      // and at most this fraction
constexpr double kMissingShrink = 0.1;  // step fraction after a point that cannot be evaluated
constexpr int kMaxTries = 60;
const double kEps = std::numeric_limits<double>::epsilon();

class NewtonLineSearch final : public Technique {
  public:
    StepResult step(StepContext& c) override {
        StepResult res;
        double tau = 0.0;
        if (!ridged_cholesky(c.hz, kRidgeStart, &llt_, &tau)) return res;
        const VectorXd p = llt_.solve(-c.gz);
        const VectorXd s = c.ws.expand(p);
        const Block b = c.ws.ratio_test(c.cur.x, s);
        const double slope = c.gz.dot(p);
        const double snorm = s.norm();
        if (!(slope < 0.0) || snorm == 0.0) return res;
        if (c.on_constraint(b, snorm)) return joined_block(b);
        double alpha = c.step_fraction(b, snorm);
        if (c.iter == 0 && c.set.instep > 0.0 && alpha * snorm > c.set.instep)
            alpha = c.set.instep / snorm;
        const double c1 =
            c.set.lsprecision > 0.0 && c.set.lsprecision < 1.0 ? c.set.lsprecision : kDefaultArmijo;
        const double xscale = std::fmax(c.cur.x.norm(), 1.0);
        for (int t = 0; t < kMaxTries; ++t) {
            if (c.func_limit()) {
                res.outcome = StepOutcome::FuncLimit;
                return res;
            }
            if (!(alpha * snorm > kEps * xscale)) return res;
            const VectorXd xt = c.ws.advance(c.cur.x, s, alpha, b);
            double ft = 0.0;
            if (!c.trial(xt, &ft)) {
                alpha *= kMissingShrink;
                continue;
            }
            if (ft <= c.cur.f + c1 * alpha * slope) {
                if (!c.accept(xt)) {
                    alpha *= kMissingShrink;
                    continue;
                }
                res.outcome = StepOutcome::Accepted;
                res.step_param = alpha;
                res.ratio = slope;
                if (alpha == b.alpha && b.kind != BlockKind::None) res.block = b;
                return res;
            }
            // Minimiser of the quadratic through f, the slope and f(alpha).
            const double curv = ft - c.cur.f - alpha * slope;
            double next = kMaxShrink * alpha;
            if (curv > 0.0) next = capped_ratio(-slope * alpha * alpha, 2.0 * curv);
            alpha = std::fmin(std::fmax(next, kMinShrink * alpha), kMaxShrink * alpha);
        }
        return res;
    }

  private:
    // The factor of the ridged Hessian, kept for its storage (order n, every
    // iteration).
    Eigen::LLT<MatrixXd> llt_;
};

}  // namespace

std::unique_ptr<Technique> make_newton_line_search() {
    return std::make_unique<NewtonLineSearch>();
}

}  // namespace pelox::bridge
