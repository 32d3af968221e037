// Levenberg-Marquardt steps in the trust-region form of Moré (1978): in
// variables scaled by the square roots of the Hessian's diagonal, the step
// solves (H + mu I) p = -g with mu = 0 when the Newton step lies inside the
// radius, else the mu for which |p| equals the radius (Moré & Sorensen 1983
// for the indefinite case).  The radius follows the ratio of actual to
// predicted reduction.
#include <cmath>
#include <limits>
#include <optional>

#include "bridge/fp_guard.h"
#include "bridge/technique.h"

namespace pelox::bridge {

namespace {

constexpr double kInitialRadiusFactor = 100.0;  // Moré's factor for the first radius
constexpr double kAcceptRatio = 1e-4;           // least actual/predicted reduction accepted
constexpr double kShrinkRatio = 0.25;
constexpr double kGrowRatio = 0.75;
constexpr double kShrinkFactor = 0.25;
constexpr double kRadiusTol = 0.1;  // |p| within 10% of the radius is close enough
constexpr int kSecularIterations = 60;
constexpr int kMaxTries = 40;          // shortened steps per iteration
constexpr double kShiftFloor = 1e-12;  // keeps H + mu I away from singular
// A Cholesky factor whose estimated reciprocal condition is above this is
// trusted for the plain Newton step; below it the eigen decomposition
// decides (the estimate may be off by a modest factor, hence the margin over
// kShiftFloor).
constexpr double kNewtonRcond = 1e-10;
const double kEps = std::numeric_limits<double>::epsilon();
// Reductions within this many rounding units of f cannot be told from the
// rounding of f itself: the ratio says nothing there.
constexpr double kNoiseUnits = 64.0;

// Step of length about `radius` (or the Newton step when shorter) for the
// scaled model with eigen decomposition h = V diag(lam) V' and gamma = V'g.
VectorXd trust_step(const Eigen::SelfAdjointEigenSolver<MatrixXd>& eig, const VectorXd& gamma,
                    double radius, double* mu_out) {
    const VectorXd& lam = eig.eigenvalues();
    const int k = static_cast<int>(lam.size());
    const double lmin = lam[0];
    const double lmax = std::fmax(std::fabs(lam[k - 1]), std::fabs(lmin));
    auto length = [&](double mu) {
        double s = 0.0;
        for (int i = 0; i < k; ++i) {
            const double t = gamma[i] / (lam[i] + mu);
            s += t * t;
        }
        return std::sqrt(s);
    };
    auto step_for = [&](double mu) {
        VectorXd y(k);
        for (int i = 0; i < k; ++i) y[i] = -gamma[i] / (lam[i] + mu);
        return VectorXd(eig.eigenvectors() * y);
    };
    const double floor = kShiftFloor * std::fmax(lmax, 1.0);
    if (lmin > floor && length(0.0) <= radius) {
        *mu_out = 0.0;
        return step_for(0.0);
    }
    double lo = std::fmax(0.0, -lmin) + floor;
    if (length(lo) <= radius) {
        // Hard case: even the smallest admissible shift gives a short step;
        // fill up the radius along the eigenvector of the smallest eigenvalue
        // where the curvature there is negative.  An eigenvalue within the
        // floor is that of a flat direction, whose sign is rounding (a
        // parameter the objective does not depend on has an exactly zero row
        // in H and comes out at +-1e-16): the model gains nothing along it,
        // and a step there would only carry such a parameter away.
        VectorXd p = step_for(lo);
        const double extra = std::sqrt(std::fmax(radius * radius - p.squaredNorm(), 0.0));
        if (lmin < -floor) p += extra * eig.eigenvectors().col(0);
        *mu_out = lo;
        return p;
    }
    double hi = lo + gamma.norm() / radius + lmax;
    for (int it = 0; it < kSecularIterations && length(hi) > radius; ++it) hi *= 2.0;
    double mu = lo;
    for (int it = 0; it < kSecularIterations; ++it) {
        const double len = length(mu);
        if (std::fabs(len - radius) <= kRadiusTol * radius) break;
        if (len > radius)
            lo = mu;
        else
            hi = mu;
        // Newton on 1/|p(mu)| - 1/radius, which is nearly linear in mu.
        double d = 0.0;
        for (int i = 0; i < k; ++i) {
            const double den = lam[i] + mu;
            d += gamma[i] * gamma[i] / (den * den * den);
        }
        double next = mu + (len / radius - 1.0) * len * len / d;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        mu = next;
    }
    *mu_out = mu;
    return step_for(mu);
}

// At the rounding floor of f the ratio of reductions is noise, and the
// radius would shrink on noise until no step is left although the gradient
// still points somewhere.  There a step is judged by the gradient it
// reaches instead: it is taken when the reduced gradient falls.
bool gradient_falls_at_noise_floor(StepContext& c, const VectorXd& xt, double ared, double pred,
                                   double fscale) {
    const double noise = kNoiseUnits * kEps * fscale;
    if (!(std::fabs(ared) <= noise && pred <= noise)) return false;
    VectorXd gt;
    if (!c.obj.gradient(xt, nullptr, &gt)) return false;
    return c.ws.reduce(gt).norm() < c.gz.norm();
}

// The model in variables scaled by the square roots of the diagonal
// (Marquardt 1963): D^-1 H D^-1 and D^-1 g with D = diag(d).
struct ScaledModel {
    VectorXd d;
    double dmax = 0.0;  // the largest positive diagonal of H
    MatrixXd hs;
    VectorXd gs;
};

// Each parameter is scaled by its own curvature: parameters in very
// different units have diagonals many orders apart, and a floor taken from
// the largest one would flatten the small ones.  Only a diagonal that is
// not positive borrows the smallest positive one.
// *out keeps its storage where it has the sizes already.
void scaled_model(const MatrixXd& hz, const VectorXd& gz, ScaledModel* out) {
    const int k = static_cast<int>(gz.size());
    ScaledModel& m = *out;
    m.dmax = 0.0;
    double dmin = 0.0;
    for (int i = 0; i < k; ++i) {
        const double h = hz(i, i);
        if (!(h > 0.0) || !std::isfinite(h)) continue;
        m.dmax = std::fmax(m.dmax, h);
        dmin = dmin > 0.0 ? std::fmin(dmin, h) : h;
    }
    m.d.resize(k);
    for (int i = 0; i < k; ++i) {
        const double h = hz(i, i);
        const double v = h > 0.0 && std::isfinite(h) ? h : (dmin > 0.0 ? dmin : 1.0);
        m.d[i] = std::sqrt(v);
    }
    m.hs = hz;
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) m.hs(i, j) /= m.d[i] * m.d[j];
    }
    m.gs = gz.cwiseQuotient(m.d);
}

// The steps of a scaled model for a given radius: the Newton step where it
// fits inside, else the shifted step of trust_step.  Near the minimum the
// Newton step of a positive definite H mostly fits inside the radius; a
// Cholesky factor finds it at a fraction of the cost of the eigen
// decomposition, which is made only when a shifted step is first needed.
// `llt` is the caller's factor, kept for its storage.
class ModelSteps {
  public:
    ModelSteps(const ScaledModel& m, Eigen::LLT<MatrixXd>& llt) : m_(m) {
        llt.compute(m.hs);
        newton_ok_ = llt.info() == Eigen::Success && llt.rcond() > kNewtonRcond;
        if (newton_ok_) {
            newton_ = -llt.solve(m.gs);
            newton_length_ = newton_.norm();
        }
    }

    // The step for `radius` into *ps with its shift into *mu (0 for the
    // Newton step); false when the eigen decomposition fails.
    bool step(double radius, VectorXd* ps, double* mu) {
        if (newton_ok_ && newton_length_ <= radius) {
            *ps = newton_;
            return true;
        }
        if (!eig_) {
            eig_.emplace(m_.hs);
            if (eig_->info() != Eigen::Success) return false;
            gamma_ = eig_->eigenvectors().transpose() * m_.gs;
        }
        *ps = trust_step(*eig_, gamma_, radius, mu);
        return true;
    }

  private:
    const ScaledModel& m_;
    bool newton_ok_ = false;
    VectorXd newton_;
    double newton_length_ = 0.0;
    std::optional<Eigen::SelfAdjointEigenSolver<MatrixXd>> eig_;
    VectorXd gamma_;
};

// The first radius: INSTEP=, else kInitialRadiusFactor times |x| in the
// scaled variables; in a subspace of the working set the largest curvature
// stands in for the scaling.
double initial_radius(const StepContext& c, const ScaledModel& m) {
    const double xs = c.cur.x.size() == m.d.size()
                          ? c.cur.x.cwiseProduct(m.d).norm()
                          : c.cur.x.norm() * std::sqrt(std::fmax(m.dmax, 0.0));
    return c.set.instep > 0.0 ? c.set.instep : kInitialRadiusFactor * std::fmax(xs, 1.0);
}

class LevMar final : public Technique {
  public:
    StepResult step(StepContext& c) override;

  private:
    double radius_ = 0.0;
    double mu_ = 0.0;
    // The scaled model and its factor, of order n at every iteration: kept
    // for their storage.
    ScaledModel model_;
    Eigen::LLT<MatrixXd> llt_;
};

StepResult LevMar::step(StepContext& c) {
    StepResult res;
    scaled_model(c.hz, c.gz, &model_);
    const ScaledModel& model = model_;
    ModelSteps steps(model, llt_);
    if (radius_ <= 0.0) radius_ = initial_radius(c, model);
    const double fscale = std::fmax(std::fabs(c.cur.f), std::numeric_limits<double>::min());
    for (int t = 0; t < kMaxTries; ++t) {
        if (!(radius_ > kEps * std::fmax(c.cur.x.norm(), 1.0) * kEps)) break;
        if (c.func_limit()) {
            res.outcome = StepOutcome::FuncLimit;
            return res;
        }
        double mu = 0.0;
        VectorXd ps;
        if (!steps.step(radius_, &ps, &mu)) return res;
        VectorXd p = ps.cwiseQuotient(model.d);
        zero_decoupled_steps(c.gz, c.hz, &p);
        const VectorXd s = c.ws.expand(p);
        const Block b = c.ws.ratio_test(c.cur.x, s);
        if (c.on_constraint(b, s.norm())) return joined_block(b);
        const double alpha = c.step_fraction(b, s.norm());
        const double gp = c.gz.dot(p);
        const double php = p.dot(c.hz * p);
        const double pred = -(alpha * gp + 0.5 * alpha * alpha * php);
        const double plen = alpha * ps.norm();
        if (!(pred > 4.0 * kEps * fscale) || plen == 0.0) {
            // The model promises less than f can resolve.
            res.outcome = StepOutcome::NoProgress;
            return res;
        }
        const VectorXd xt = c.ws.advance(c.cur.x, s, alpha, b);
        double ft = 0.0;
        if (!c.trial(xt, &ft)) {
            radius_ = kShrinkFactor * plen;
            continue;
        }
        const double ared = c.cur.f - ft;
        const double rho = capped_ratio(ared, pred);
        if (rho < kShrinkRatio)
            radius_ = kShrinkFactor * plen;
        else if (rho > kGrowRatio)
            radius_ = std::fmax(radius_, 2.0 * plen);
        if (!(rho > kAcceptRatio) && !gradient_falls_at_noise_floor(c, xt, ared, pred, fscale))
            continue;
        if (!c.accept(xt)) {
            radius_ = kShrinkFactor * plen;
            continue;
        }
        mu_ = mu;
        res.outcome = StepOutcome::Accepted;
        res.step_param = mu_;
        res.ratio = rho;
        if (alpha == b.alpha && b.kind != BlockKind::None) res.block = b;
        return res;
    }
    return res;
}

}  // namespace

std::unique_ptr<Technique> make_levmar() { return std::make_unique<LevMar>(); }

}  // namespace pelox::bridge
