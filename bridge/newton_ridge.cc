// Newton-Raphson steps with ridging: the step solves (H + tau I) p = -g,
// the shorter and more gradient-like the larger the ridge tau (Levenberg
// 1944 in the form of Goldfeld, Quandt & Trotter 1966).  Within an
// iteration the ridge grows until the step lowers f enough; from one
// iteration to the next it follows the ratio of the actual to the
// predicted decrease of f, as the Levenberg-Marquardt parameter does
// (Marquardt 1963; Nocedal & Wright 2006, section 10.3), down to the plain
// Newton step (tau = 0) while the quadratic model predicts well.
#include <cmath>

#include "bridge/fp_guard.h"
#include "bridge/stop_rules.h"
#include "bridge/technique.h"

namespace pelox::bridge {

namespace {

// The first ridge of an iteration that needs one and carries none,
// relative to the largest diagonal (ridge_scale).
constexpr double kRidgeStart = 1e-4;
constexpr double kRidgeGrowth = 4.0;
// After a trial point where f cannot be evaluated (beyond the region where
// the model's covariance matrix is positive definite, say) the ridge grows
// this much faster: quadrupled from there, it shortened the step by a few
// percent a try, and the first accepted step, at the edge of that region,
// led FIML from start loadings of the wrong sign onto a ridge that runs
// off, where TRUREG and LEVMAR reached the minimum.
constexpr double kUnevaluableGrowth = 4.0;
constexpr int kMaxTries = 40;
constexpr double kArmijo = 1e-4;  // sufficient decrease, fraction of the slope
// Every iteration tries the Newton step first.  Should f refuse it, the
// ridge goes on from the one carried: beyond kGoodRatio of the predicted
// decrease kRidgeGrowth times smaller than the one taken, below kPoorRatio
// kRidgeGrowth times larger (at least kRidgeStart).  Started from ridge 0
// with nothing carried, a full Newton step that barely lowered f was
// taken, then one that needed a ridge, and again: FIML on 15 observations
// with gaps went to the iteration limit where TRUREG took 19 iterations.
// Started from the carried ridge instead of the Newton step, ULS and FIML
// fits in changed units crawled to the limit where the Newton step had
// converged in a few iterations.  The carried ridge falls below kRidgeStart
// while the steps keep their promise: held there, ridged steps at a ratio
// near 1 lowered f by a few rounding units an iteration.
constexpr double kGoodRatio = 0.75;
constexpr double kPoorRatio = 0.25;
// The largest ridge carried, relative to the largest diagonal: the step is
// then a gradient step to 1e-4, which a larger ridge only shortens (the
// ridge of the iteration still grows where f asks for it).  At a minimum
// within rounding every step changes f by nothing, and a ridge quadrupled
// at each such step had reached 1e117 after 190 iterations.
constexpr double kRidgeMax = 1e4;
// A carried ridge below this part of the largest diagonal is lost in its
// rounding: none.
constexpr double kRidgeFloor = 1e-14;

class NewtonRidge final : public Technique {
  public:
    StepResult step(StepContext& c) override {
        StepResult res;
        const double scale = ridge_scale(c.hz);
        const double capped = std::fmin(ridge_, kRidgeMax * scale);
        const double carried = capped < kRidgeFloor * scale ? 0.0 : capped;
        // The Newton step first, where H is positive definite; else the
        // ridge carried, where it is larger than the first that factors.
        double tau = 0.0;
        if (!ridged_cholesky(c.hz, kRidgeStart, &llt_, &tau)) return res;
        if (tau > 0.0 && carried > tau && !ridged_cholesky(c.hz, kRidgeStart, &llt_, &tau, carried))
            return res;
        for (int t = 0; t < kMaxTries; ++t) {
            if (c.func_limit()) {
                res.outcome = StepOutcome::FuncLimit;
                return res;
            }
            const VectorXd p = llt_.solve(-c.gz);
            const VectorXd s = c.ws.expand(p);
            const Block b = c.ws.ratio_test(c.cur.x, s);
            const double alpha = c.step_fraction(b, s.norm());
            const double slope = c.gz.dot(p);
            if (!(slope < 0.0)) return res;
            if (c.on_constraint(b, s.norm())) return joined_block(b);
            if (alpha * s.norm() == 0.0) return res;
            const VectorXd xt = c.ws.advance(c.cur.x, s, alpha, b);
            const double f = c.cur.f;
            // The decrease the quadratic model of H itself predicts for the
            // step taken, positive wherever H + tau I is positive definite.
            const double predicted = -(alpha * slope + 0.5 * alpha * alpha * p.dot(c.hz * p));
            double ft = 0.0;
            const bool evaluable = c.trial(xt, &ft);
            bool ok = evaluable && ft <= f + kArmijo * alpha * slope;
            const double ratio = predicted > 0.0 ? capped_ratio(f - ft, predicted) : 0.0;
            // A Newton step that keeps little of its promise where a ridge
            // is carried gives way to the ridged step: taken, it left the
            // next iteration a poorer start than the ridged one.
            if (ok && tau == 0.0 && carried > 0.0 && ratio < kPoorRatio) ok = false;
            if (ok) ok = c.accept(xt);
            if (ok) {
                res.outcome = StepOutcome::Accepted;
                res.step_param = tau;
                res.ratio = ratio;
                if (!within_rounding(f, predicted)) carry_ridge(tau, scale, ratio);
                if (alpha == b.alpha && b.kind != BlockKind::None) res.block = b;
                return res;
            }
            // A refused Newton step goes on with the ridge carried, if any.
            const double growth = evaluable ? kRidgeGrowth : kUnevaluableGrowth * kRidgeGrowth;
            const double next = tau > 0.0       ? growth * tau
                                : carried > 0.0 ? carried
                                                : kRidgeStart * scale;
            if (!ridged_cholesky(c.hz, kRidgeStart, &llt_, &tau, next)) return res;
        }
        return res;
    }

  private:
    // The ridge the next iteration goes on from after a step taken with
    // ridge `taken` on a matrix of ridge_scale `scale` that gave `ratio` of
    // the predicted decrease.  It is carried as it is, not relative to the
    // scale: a curvature that grows on the way to the minimum leaves it
    // smaller there.
    void carry_ridge(double taken, double scale, double ratio) {
        if (ratio > kGoodRatio)
            ridge_ = taken / kRidgeGrowth;
        else if (ratio < kPoorRatio)
            ridge_ =
                std::fmin(std::fmax(kRidgeGrowth * taken, kRidgeStart * scale), kRidgeMax * scale);
        else
            ridge_ = taken;
    }

    // Whether a predicted decrease is within the rounding of f, where the
    // change of f says nothing of the quadratic model (at a minimum every
    // step changes f by 0): the ridge stays as it is.
    static bool within_rounding(double f, double predicted) {
        return !(predicted > decrease_rounding(f));
    }

    double ridge_ = 0.0;
    // The factor of H + tau I, kept for its storage (order n, every iteration).
    Eigen::LLT<MatrixXd> llt_;
};

}  // namespace

std::unique_ptr<Technique> make_newton_ridge() { return std::make_unique<NewtonRidge>(); }

}  // namespace pelox::bridge
