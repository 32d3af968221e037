// The step of one iteration of a second-order technique, in the null space of
// the working set.  The driver owns the iteration; a technique proposes steps,
// shortens them while the objective cannot be evaluated or does not decrease,
// and hands back the accepted point with its derivatives.
#pragma once

#include <cmath>
#include <limits>
#include <memory>

#include "bridge/active_set.h"
#include "bridge/objective.h"

namespace pelox::bridge {

// The current iterate.
struct Iterate {
    VectorXd x, g;
    MatrixXd h;
    double f = 0.0;
};

// The largest |v_i|, 0 for an empty vector.
inline double max_abs(const VectorXd& v) { return v.size() == 0 ? 0.0 : v.cwiseAbs().maxCoeff(); }

enum class StepOutcome { Accepted, NoProgress, FuncLimit, Lost };
const char* step_outcome_name(StepOutcome o);

struct StepResult {
    StepOutcome outcome = StepOutcome::NoProgress;
    Block block;              // the constraint the accepted step ran into
    double step_param = 0.0;  // Marquardt parameter, ridge or step length
    double ratio = 0.0;
};

// Steps below this part of |x| are lost in the rounding of x.
inline constexpr double kStepRounding = std::numeric_limits<double>::epsilon();

// The result of a step that adds the constraint b at the current point
// without moving (the step taken has length 0).
StepResult joined_block(const Block& b);

struct StepContext {
    Objective& obj;
    WorkingSet& ws;
    const Settings& set;
    Iterate& cur;        // replaced by the accepted point
    const VectorXd& gz;  // projected gradient at cur (the driver's, read only)
    const MatrixXd& hz;  // projected Hessian at cur (the driver's, read only)
    int iter = 0;

    bool func_limit() const { return set.max_func > 0 && obj.calls() >= set.max_func; }
    // Largest step length allowed by MAXSTEP for this iteration (0: none).
    double max_step() const {
        if (set.maxstep <= 0.0) return 0.0;
        if (set.maxstep_iterations > 0 && iter >= set.maxstep_iterations) return 0.0;
        return set.maxstep;
    }
    // The fraction of a step of length snorm that the blocking constraint b
    // leaves (b.alpha), shortened to the length max_step() allows.
    double step_fraction(const Block& b, double snorm) const {
        const double cap = max_step();
        return cap > 0.0 && b.alpha * snorm > cap ? cap / snorm : b.alpha;
    }
    // Whether the point lies on the blocking constraint b within the
    // rounding of x: the step b leaves along s (of length snorm) is below
    // the spacing of the doubles at x, so that no trial point moves.  The
    // constraint then joins the working set without a step (joined_block).
    // A step before may have ended that close to it without reaching it
    // (QUANEW and DBLDOG stopped 7e-9 above the minimum, "no further
    // progress", beside a LINCON row that was just active there).
    bool on_constraint(const Block& b, double snorm) const {
        return b.kind != BlockKind::None &&
               !(b.alpha * snorm > kStepRounding * std::fmax(cur.x.norm(), 1.0));
    }
    // Value at a trial point; false when it cannot be evaluated there.
    bool trial(const VectorXd& x, double* f) { return obj.value(x, f); }
    // Derivatives at an accepted point; on success cur becomes that point.
    bool accept(const VectorXd& x);
};

class Technique {
  public:
    virtual ~Technique() = default;
    virtual StepResult step(StepContext& c) = 0;
    // False for the first-order techniques: the driver then evaluates only
    // gradients, and cur.h is the technique's own (possibly empty) matrix.
    virtual bool needs_hessian() const { return true; }
    // The projected Hessian was re-formed over another subspace.
    virtual void subspace_changed() {}
    // A secant technique, whose matrix may start from the callbacks' Hessian
    // rather than the identity; curvature_given() tells it that it did.
    virtual bool secant() const { return false; }
    virtual void curvature_given() {}
};

std::unique_ptr<Technique> make_levmar();
std::unique_ptr<Technique> make_newton_ridge();
std::unique_ptr<Technique> make_newton_line_search();
std::unique_ptr<Technique> make_quasi_newton(int32_t update);
std::unique_ptr<Technique> make_trust_region();
std::unique_ptr<Technique> make_double_dogleg(int32_t update);
std::unique_ptr<Technique> make_conjugate_gradient(int32_t update);
// The technique of TECHNIQUE code `tech` with UPDATE code `update`; null for
// the codes without a technique object (NONE and the NLopt runs).
std::unique_ptr<Technique> make_technique(int32_t tech, int32_t update);

// Zeroes the step p of every coordinate the quadratic model g'p + p'hp/2
// leaves alone: zero gradient, positive curvature and no coupling in h to
// any other coordinate (as the driver's stand-in curvature leaves a
// parameter that reaches nothing).  The exact step there is 0, shifted or
// not; a step formed through an eigen decomposition carries rounding of
// the size of eps times the step.  (Along a decoupled coordinate of
// negative curvature the step is what leaves a saddle point.)
void zero_decoupled_steps(const VectorXd& g, const MatrixXd& h, VectorXd* p);

// The largest |diagonal| of h, at least 1e-8: the scale of a ridge.
double ridge_scale(const MatrixXd& h);

// Cholesky factor of h + tau I with the smallest tau of the sequence 0,
// start, 4 start, 16 start, ... that makes it positive definite; tau_out
// receives it.  start is relative to ridge_scale(h).  A positive `first`
// takes the sequence first, 4 first, 16 first, ... instead.
// The factor reuses the storage *llt holds when it has the order of h
// already, so that a technique that keeps its factor from one iteration to
// the next takes no fresh matrix of order n for it.
bool ridged_cholesky(const MatrixXd& h, double start, Eigen::LLT<MatrixXd>* llt, double* tau_out,
                     double first = 0.0);

}  // namespace pelox::bridge
