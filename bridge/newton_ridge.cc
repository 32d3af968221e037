// Newton-Raphson steps with ridging: the step solves (H + tau I) p = -g with
// tau = 0 while H is positive definite and the full step decreases f; else
// the ridge grows until the (shorter, more gradient-like) step is accepted
// (Levenberg 1944 in the form of Goldfeld, Quandt & Trotter 1966).
#include <cmath>

#include "bridge/fp_guard.h"
#include "bridge/technique.h"

namespace pelox::bridge {

namespace {

constexpr double kRidgeStart = 1e-4;  // first ridge, relative to the largest diagonal
constexpr double kRidgeGrowth = 4.0;
constexpr int kMaxTries = 40;
constexpr double kArmijo = 1e-4;  // sufficient decrease, fraction of the slope

class NewtonRidge final : public Technique {
  public:
    StepResult step(StepContext& c) override {
        StepResult res;
        const int k = static_cast<int>(c.gz.size());
        double scale = 1e-8;
        for (int i = 0; i < k; ++i) scale = std::fmax(scale, std::fabs(c.hz(i, i)));
        double tau = 0.0;
        if (!ridged_cholesky(c.hz, kRidgeStart, &llt_, &tau)) return res;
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
            double ft = 0.0;
            bool ok = c.trial(xt, &ft) && ft <= c.cur.f + kArmijo * alpha * slope;
            if (ok) ok = c.accept(xt);
            if (ok) {
                res.outcome = StepOutcome::Accepted;
                res.step_param = tau;
                res.ratio = alpha;
                if (alpha == b.alpha && b.kind != BlockKind::None) res.block = b;
                return res;
            }
            tau = tau == 0.0 ? kRidgeStart * scale : kRidgeGrowth * tau;
            MatrixXd a = c.hz;
            a.diagonal().array() += tau;
            llt_.compute(a);
            if (llt_.info() != Eigen::Success) return res;
        }
        return res;
    }

  private:
    // The factor of H + tau I, kept for its storage (order n, every iteration).
    Eigen::LLT<MatrixXd> llt_;
};

}  // namespace

std::unique_ptr<Technique> make_newton_ridge() { return std::make_unique<NewtonRidge>(); }

}  // namespace pelox::bridge
