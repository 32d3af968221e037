// Conjugate-gradient steps in the null space of the working set, with O(n)
// memory: the direction d = -g + beta d_prev, a line search to the strong
// Wolfe conditions, and a restart along -g whenever the working set changes,
// every k iterations in a k-dimensional subspace, or when d is not a
// descent direction.  UPDATE= chooses beta (Nocedal & Wright 2006, 5.2):
//   PB  Polak-Ribiere (non-negative) with Powell's restart when successive
//       gradients are far from orthogonal (the default);
//   FR  Fletcher-Reeves, g'g / g_prev'g_prev;
//   PR  Polak-Ribiere, g'(g - g_prev) / g_prev'g_prev, at least 0;
//   CD  conjugate descent, g'g / -d_prev'g_prev.
#include <cmath>

#include "bridge/line_search.h"

namespace pelox::bridge {

namespace {

enum CgUpdate : int32_t { UPD_PB = 11, UPD_FR = 12, UPD_PR = 13, UPD_CD = 14 };

// Powell's restart: successive gradients with |g'g_prev| >= this fraction of
// g'g are no longer conjugate-direction gradients.
constexpr double kPowellRestart = 0.2;
constexpr double kSlopeFraction = 0.1;  // a precise line search keeps directions conjugate
constexpr double kReach = 64.0;         // longest step, in first trial steps

class ConjugateGradient final : public Technique {
  public:
    explicit ConjugateGradient(int32_t update) : update_(update) {}

    bool needs_hessian() const override { return false; }
    void subspace_changed() override { restart_ = true; }

    StepResult step(StepContext& c) override {
        const VectorXd& g = c.gz;
        const int k = static_cast<int>(g.size());
        VectorXd d = -g;
        bool restarted = true;
        if (!restart_ && d_prev_.size() == k && since_restart_ < k) {
            const double gg_prev = g_prev_.squaredNorm();
            double beta = 0.0;
            switch (update_) {
                case UPD_FR:
                    beta = gg_prev > 0.0 ? g.squaredNorm() / gg_prev : 0.0;
                    break;
                case UPD_CD: {
                    const double den = -d_prev_.dot(g_prev_);
                    beta = den > 0.0 ? g.squaredNorm() / den : 0.0;
                    break;
                }
                case UPD_PR:
                    beta = gg_prev > 0.0 ? std::fmax(g.dot(g - g_prev_) / gg_prev, 0.0) : 0.0;
                    break;
                default:
                    beta = gg_prev > 0.0 &&
                                   std::fabs(g.dot(g_prev_)) < kPowellRestart * g.squaredNorm()
                               ? std::fmax(g.dot(g - g_prev_) / gg_prev, 0.0)
                               : 0.0;
                    break;
            }
            d += beta * d_prev_;
            restarted = beta == 0.0;
            if (!(g.dot(d) < 0.0)) {
                d = -g;
                restarted = true;
            }
        }
        if (restarted) since_restart_ = 0;
        restart_ = false;

        const VectorXd s = c.ws.expand(d);
        const double slope = g.dot(d);
        const double snorm = s.norm();
        // No descent direction (a zero gradient, as at a saddle point).
        if (!(slope < 0.0) || snorm == 0.0) return StepResult{};
        double alpha0 = 1.0;
        if (slope_prev_ < 0.0 && alpha_prev_ > 0.0) {
            // The step that would repeat the last decrease (Nocedal & Wright 2006, 3.5).
            alpha0 = 1.01 * 2.0 * (c.cur.f - f_prev_) / slope;
            if (!(alpha0 > 0.0)) alpha0 = 1.0;
        } else {
            const double first = c.set.instep > 0.0 ? c.set.instep : 1.0;
            alpha0 = snorm > first ? first / snorm : 1.0;
        }
        // The line search steps at most the whole direction it is given.  A
        // conjugate-gradient direction, unlike a Newton one, has no natural
        // length (it is as long as the gradient, whatever the units of the
        // parameters), so it is stretched to kReach times the first trial.
        const double reach = std::fmax(1.0, kReach * alpha0);
        LineSearchRequest rq;
        rq.s = reach * s;
        rq.slope = reach * slope;
        rq.alpha0 = alpha0 / reach;
        rq.method = c.set.line_search;
        rq.sigma = kSlopeFraction;
        const double f0 = c.cur.f;
        StepResult res = line_search(c, rq);
        if (res.outcome != StepOutcome::Accepted) return res;
        res.step_param *= reach;  // along d
        res.ratio = slope;
        d_prev_ = d;
        g_prev_ = g;
        f_prev_ = f0;
        slope_prev_ = slope;
        alpha_prev_ = res.step_param;
        ++since_restart_;
        return res;
    }

  private:
    int32_t update_;
    bool restart_ = true;
    int since_restart_ = 0;
    VectorXd d_prev_, g_prev_;
    double f_prev_ = 0.0, slope_prev_ = 0.0, alpha_prev_ = 0.0;
};

}  // namespace

std::unique_ptr<Technique> make_conjugate_gradient(int32_t update) {
    return std::make_unique<ConjugateGradient>(update);
}

}  // namespace pelox::bridge
