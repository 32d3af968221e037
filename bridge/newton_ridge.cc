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
#include "bridge/technique.h"

namespace pelox::bridge {

namespace {

// The first ridge of an iteration that needs one, relative to the largest
// diagonal (ridge_scale); a carried ridge below it is none.
constexpr double kRidgeStart = 1e-4;
constexpr double kRidgeGrowth = 4.0;
constexpr int kMaxTries = 40;
constexpr double kArmijo = 1e-4;  // sufficient decrease, fraction of the slope
// Beyond kGoodRatio of the predicted decrease the next iteration starts
// with a ridge kRidgeGrowth times smaller; below kPoorRatio with one
// kRidgeGrowth times larger (at least kRidgeStart).  Started from ridge 0
// at every iteration, a full Newton step that barely lowered f was taken,
// then one that needed a ridge, and again: FIML on 15 observations with
// gaps went to the iteration limit where TRUREG took 19 iterations.
constexpr double kGoodRatio = 0.75;
constexpr double kPoorRatio = 0.25;

class NewtonRidge final : public Technique {
  public:
    StepResult step(StepContext& c) override {
        StepResult res;
        const double scale = ridge_scale(c.hz);
        double tau = 0.0;
        const double carried = ridge_ < kRidgeStart * scale ? 0.0 : ridge_;
        if (!ridged_cholesky(c.hz, kRidgeStart, &llt_, &tau, carried)) return res;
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
            bool ok = c.trial(xt, &ft) && ft <= f + kArmijo * alpha * slope;
            if (ok) ok = c.accept(xt);
            if (ok) {
                res.outcome = StepOutcome::Accepted;
                res.step_param = tau;
                res.ratio = predicted > 0.0 ? capped_ratio(f - ft, predicted) : 0.0;
                carry_ridge(tau, scale, res.ratio);
                if (alpha == b.alpha && b.kind != BlockKind::None) res.block = b;
                return res;
            }
            const double next = tau == 0.0 ? kRidgeStart * scale : kRidgeGrowth * tau;
            if (!ridged_cholesky(c.hz, kRidgeStart, &llt_, &tau, next)) return res;
        }
        return res;
    }

  private:
    // The ridge the next iteration starts from after a step taken with
    // ridge `taken` on a matrix of ridge_scale `scale` that gave `ratio` of
    // the predicted decrease.  It is carried as it is, not relative to the
    // scale: a curvature that grows on the way to the minimum leaves it
    // smaller there.
    void carry_ridge(double taken, double scale, double ratio) {
        if (ratio > kGoodRatio)
            ridge_ = taken / kRidgeGrowth;
        else if (ratio < kPoorRatio)
            ridge_ = std::fmax(kRidgeGrowth * taken, kRidgeStart * scale);
        else
            ridge_ = taken;
    }

    double ridge_ = 0.0;
    // The factor of H + tau I, kept for its storage (order n, every iteration).
    Eigen::LLT<MatrixXd> llt_;
};

}  // namespace

std::unique_ptr<Technique> make_newton_ridge() { return std::make_unique<NewtonRidge>(); }

}  // namespace pelox::bridge
