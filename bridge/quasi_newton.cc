// Quasi-Newton steps: the direction solves B p = -g in the null space of the
// working set, where B approximates the Hessian from the changes of the
// gradient, and a line search sets the step length.  B starts as the
// callbacks' Hessian when they have one (the run forms it), else as the
// identity, which is rescaled by y'y / s'y after the first step (Shanno &
// Phua 1978); B is updated by the BFGS or the DFP formula (Dennis & Schnabel
// 1983, section 9.2) only when s'y > 0, so that it stays positive definite.
#include <cmath>

#include "bridge/line_search.h"
#include "bridge/secant_update.h"

namespace pelox::bridge {

namespace {

constexpr double kBfgsSlopeFraction = 0.4;
constexpr double kDfpSlopeFraction = 0.05;
constexpr double kRidgeStart = 1e-4;  // ridge when the reduced B is not positive definite

class QuasiNewton final : public Technique {
  public:
    explicit QuasiNewton(int32_t update) : update_(update) {}

    bool needs_hessian() const override { return false; }
    bool secant() const override { return true; }
    void curvature_given() override { scaled_ = true; }

    StepResult step(StepContext& c) override {
        StepResult res;
        if (c.cur.h.rows() != c.cur.x.size()) {
            c.cur.h = MatrixXd::Identity(c.cur.x.size(), c.cur.x.size());
            scaled_ = false;
        }
        double tau = 0.0;
        if (!ridged_cholesky(c.hz, kRidgeStart, &llt_, &tau)) return res;
        LineSearchRequest rq;
        const VectorXd p = llt_.solve(-c.gz);
        rq.s = c.ws.expand(p);
        rq.slope = c.gz.dot(p);
        rq.method = c.set.line_search;
        // DFP corrects a poor B slowly (Nocedal & Wright 2006, 6.1) and
        // needs nearly exact line searches to make progress in long valleys.
        rq.sigma = is_dfp_update(update_) ? kDfpSlopeFraction : kBfgsSlopeFraction;
        const double snorm = rq.s.norm();
        if (!scaled_) {
            // Before any curvature is known the identity gives a gradient
            // step of arbitrary length: the first trial moves at most INSTEP
            // (default 1) in the scaled parameters.
            const double first = c.set.instep > 0.0 ? c.set.instep : 1.0;
            if (snorm > first) rq.alpha0 = first / snorm;
        }
        const VectorXd x0 = c.cur.x, g0 = c.cur.g;
        res = line_search(c, rq);
        if (res.outcome != StepOutcome::Accepted) return res;
        secant_update(update_, c.cur.x - x0, c.cur.g - g0, &c.cur.h, &scaled_);
        return res;
    }

  private:
    int32_t update_;
    bool scaled_ = false;
    // The factor of B, kept for its storage (order n, every iteration).
    Eigen::LLT<MatrixXd> llt_;
};

}  // namespace

std::unique_ptr<Technique> make_quasi_newton(int32_t update) {
    return std::make_unique<QuasiNewton>(update);
}

}  // namespace pelox::bridge
