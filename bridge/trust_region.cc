// Trust-region steps in the null space of the working set: the step p
// minimises the quadratic model g'p + p'Hp/2 within |p| <= radius, and the
// radius follows the ratio of the actual to the predicted decrease (Dennis &
// Schnabel 1983, sections 6.4 and 6.4.2).
//   TRUREG  the model's Hessian is the callbacks' Hessian and the step is
//           the exact minimiser in the ball (H + lambda I) p = -g, found from
//           the eigen-decomposition of H (Moré & Sorensen 1983);
//   DBLDOG  the model's Hessian is a secant approximation (UPDATE=DBFGS or
//           DDFP) and the step follows the double dogleg between the Cauchy
//           point and the Newton step (Dennis & Mei 1979); the Hessian
//           callbacks are never called.
// The first radius is INSTEP= (default: the larger of 1 and |x|, and for a
// DBLDOG matrix that starts as the callbacks' Hessian at least the length
// of its Newton step).
#include <cmath>
#include <limits>

#include "bridge/fp_guard.h"
#include "bridge/secant_update.h"
#include "bridge/technique.h"

namespace pelox::bridge {

namespace {

constexpr double kAcceptRatio = 1e-4;  // a step must give this fraction of the predicted decrease
constexpr double kShrinkRatio = 0.25;  // below it the radius shrinks
constexpr double kExpandRatio = 0.75;  // above it a step on the boundary doubles the radius
constexpr double kShrink = 0.25;
constexpr double kExpand = 2.0;
constexpr double kOnBoundary = 0.99;  // a step this close to the radius is on the boundary
constexpr int kMaxTries = 40;
constexpr int kSecularIterations = 200;  // bisection steps for lambda (ample for 53-bit doubles)
const double kEps = std::numeric_limits<double>::epsilon();
// Eigenvalues within this fraction of the largest |eigenvalue| are rounding
// of zero curvature, whatever their sign.
constexpr double kFlatCurvature = 1e-12;

// Minimiser of g'p + p'Hp/2 over |p| <= radius; lambda receives the shift.
VectorXd ball_minimiser(const MatrixXd& h, const VectorXd& g, double radius, double* lambda) {
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(h);
    const VectorXd ev = es.eigenvalues();
    const VectorXd qg = es.eigenvectors().transpose() * g;
    const double emin = ev.size() > 0 ? ev.minCoeff() : 0.0;
    const double scale = std::fmax(ev.cwiseAbs().maxCoeff(), 1e-300);
    auto norm_at = [&](double lam) {
        double s = 0.0;
        for (int i = 0; i < ev.size(); ++i) {
            const double d = ev[i] + lam;
            const double v = d > 0.0 ? qg[i] / d : 0.0;
            s += v * v;
        }
        return std::sqrt(s);
    };
    auto step_at = [&](double lam) {
        VectorXd c(ev.size());
        for (int i = 0; i < ev.size(); ++i) {
            const double d = ev[i] + lam;
            c[i] = d > 0.0 ? -qg[i] / d : 0.0;
        }
        return VectorXd(es.eigenvectors() * c);
    };
    const double floor = std::fmax(0.0, -emin);
    // Newton's step when H is positive definite and the step fits.
    if (emin > kEps * scale && norm_at(0.0) <= radius) {
        *lambda = 0.0;
        return step_at(0.0);
    }
    double lo = floor + kEps * scale, hi = lo + scale;
    while (norm_at(hi) > radius && hi < 1e300) hi = 2.0 * hi + scale;
    if (norm_at(lo) < radius) {
        // The hard case: the shifted step is short; the rest of the radius
        // goes along the eigenvector of the smallest eigenvalue where the
        // curvature there is negative.  An eigenvalue within rounding of
        // zero is that of a flat direction (a parameter the objective does
        // not depend on has an exactly zero row in H): the model gains
        // nothing along it, and a step there would only carry such a
        // parameter away.
        VectorXd p = step_at(lo);
        const double rest = radius * radius - p.squaredNorm();
        if (rest > 0.0 && emin < -kFlatCurvature * scale)
            p += std::sqrt(rest) * es.eigenvectors().col(0);
        *lambda = lo;
        return p;
    }
    for (int t = 0; t < kSecularIterations && hi - lo > kEps * hi; ++t) {
        const double mid = 0.5 * (lo + hi);
        (norm_at(mid) > radius ? lo : hi) = mid;
    }
    *lambda = hi;
    return step_at(hi);
}

// Double dogleg step for the positive definite model matrix b.
VectorXd double_dogleg(const MatrixXd& b, const VectorXd& g, double radius, bool* ok) {
    *ok = false;
    Eigen::LLT<MatrixXd> llt(b);
    if (llt.info() != Eigen::Success) return VectorXd();
    const VectorXd pn = llt.solve(-g);
    const double gg = g.squaredNorm();
    const double gbg = g.dot(b * g);
    const double gbinvg = -g.dot(pn);
    if (!(gbg > 0.0) || !(gbinvg > 0.0)) return VectorXd();
    *ok = true;
    const double nn = pn.norm();
    if (nn <= radius) return pn;
    const double gamma = capped_ratio(gg * gg, gbg * gbinvg);
    const double eta = 0.2 + 0.8 * std::fmin(gamma, 1.0);
    if (eta * nn <= radius) return (radius / nn) * pn;
    const VectorXd pc = -(gg / gbg) * g;
    const double cn = pc.norm();
    if (cn >= radius) return -(radius / std::sqrt(gg)) * g;
    // pc + t (eta pn - pc) on the sphere |p| = radius.
    const VectorXd d = eta * pn - pc;
    const double a = d.squaredNorm(), bq = 2.0 * pc.dot(d), cq = cn * cn - radius * radius;
    const double t = (-bq + std::sqrt(bq * bq - 4.0 * a * cq)) / (2.0 * a);
    return pc + t * d;
}

class TrustRegion final : public Technique {
  public:
    TrustRegion(bool dogleg, int32_t update) : dogleg_(dogleg), update_(update) {}

    bool needs_hessian() const override { return !dogleg_; }
    bool secant() const override { return dogleg_; }
    void curvature_given() override { scaled_ = given_ = true; }

    StepResult step(StepContext& c) override {
        StepResult res;
        if (dogleg_ && c.cur.h.rows() != c.cur.x.size()) {
            c.cur.h = MatrixXd::Identity(c.cur.x.size(), c.cur.x.size());
            scaled_ = false;
        }
        if (!(radius_ > 0.0)) radius_ = first_radius(c);
        const double xscale = std::fmax(c.cur.x.norm(), 1.0);
        for (int t = 0; t < kMaxTries; ++t) {
            if (c.func_limit()) {
                res.outcome = StepOutcome::FuncLimit;
                return res;
            }
            if (!(radius_ > kEps * xscale)) return res;
            VectorXd p;
            if (dogleg_) {
                bool ok = false;
                p = double_dogleg(c.hz, c.gz, radius_, &ok);
                if (!ok) return res;
            } else {
                double lambda = 0.0;
                p = ball_minimiser(c.hz, c.gz, radius_, &lambda);
                zero_decoupled_steps(c.gz, c.hz, &p);
            }
            const VectorXd s = c.ws.expand(p);
            const Block b = c.ws.ratio_test(c.cur.x, s);
            const double snorm = s.norm();
            const double alpha = c.step_fraction(b, snorm);
            if (c.on_constraint(b, snorm)) {
                // The point already lies on a constraint the step would cross
                // (a step before ended on it): it joins the working set.
                res = joined_block(b);
                res.step_param = radius_;
                return res;
            }
            const double pred = -(alpha * c.gz.dot(p) + 0.5 * alpha * alpha * p.dot(c.hz * p));
            if (!(pred > 0.0) || !(alpha * snorm > 0.0)) return res;
            const VectorXd xt = c.ws.advance(c.cur.x, s, alpha, b);
            double ft = 0.0;
            const double taken = alpha * p.norm();
            if (!c.trial(xt, &ft)) {
                radius_ = kShrink * taken;
                continue;
            }
            const double rho = (c.cur.f - ft) / pred;
            if (!(rho >= kAcceptRatio)) {
                radius_ = kShrink * taken;
                continue;
            }
            const VectorXd x0 = c.cur.x, g0 = c.cur.g;
            if (!accept(c, xt)) {
                radius_ = kShrink * taken;
                continue;
            }
            if (dogleg_) secant_update(update_, c.cur.x - x0, c.cur.g - g0, &c.cur.h, &scaled_);
            res.outcome = StepOutcome::Accepted;
            res.step_param = radius_;
            res.ratio = rho;
            if (alpha == b.alpha && b.kind != BlockKind::None) res.block = b;
            if (rho > kExpandRatio && taken >= kOnBoundary * radius_)
                radius_ *= kExpand;
            else if (rho < kShrinkRatio)
                radius_ = kShrink * taken;
            return res;
        }
        return res;
    }

  private:
    // A matrix that starts as the Hessian makes the model as good as a
    // Newton step's: its first step is trusted as far as that step goes.
    // In parameters scaled to unit curvature the distance to the minimum is
    // about sqrt(2 (f - f_min)), which the default radius may fall short of
    // by orders of magnitude, to be made up by one doubling per iteration.
    double first_radius(const StepContext& c) const {
        if (c.set.instep > 0.0) return c.set.instep;
        const double radius = std::fmax(1.0, c.cur.x.norm());
        if (!given_ || c.gz.size() == 0) return radius;
        const Eigen::LLT<MatrixXd> llt(c.hz);
        if (llt.info() != Eigen::Success) return radius;
        const double newton = llt.solve(c.gz).norm();
        return std::isfinite(newton) ? std::fmax(radius, newton) : radius;
    }

    bool accept(StepContext& c, const VectorXd& x) {
        if (!dogleg_) return c.accept(x);
        Iterate next;
        next.x = x;
        if (!c.obj.gradient(x, &next.f, &next.g)) return false;
        next.h = std::move(c.cur.h);
        c.cur = std::move(next);
        return true;
    }

    bool dogleg_;
    int32_t update_;
    bool scaled_ = false;
    bool given_ = false;  // the matrix started as the callbacks' Hessian
    double radius_ = 0.0;
};

}  // namespace

std::unique_ptr<Technique> make_trust_region() { return std::make_unique<TrustRegion>(false, 0); }
std::unique_ptr<Technique> make_double_dogleg(int32_t update) {
    return std::make_unique<TrustRegion>(true, update);
}

}  // namespace pelox::bridge
