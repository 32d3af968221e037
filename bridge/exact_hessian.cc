// The switch to the exact Hessian near the minimum and the finishing Newton
// step on it (Nocedal & Wright 2006, section 3.3, on the quadratic
// convergence of Newton's method near a minimum).
#include "bridge/exact_hessian.h"

#include <cmath>
#include <limits>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

bool switch_to_exact_hessian(Objective& obj, const Settings& set, const ConvergenceInput& in,
                             int32_t met, Iterate& cur) {
    const double scale = std::fmax(std::fabs(cur.f), set.fsize);
    const bool near = in.ghg_known && in.ghg <= kExactHessianDecrement * scale;
    if (met == TERM_NONE && !near) return false;
    obj.use_exact = true;
    Iterate here;
    here.x = cur.x;
    if (!obj.hessian(here.x, &here.f, &here.g, &here.h)) {
        obj.use_exact = false;
        obj.place(cur.x);
        return false;
    }
    cur = std::move(here);
    return true;
}

bool finishing_newton_step(Objective& obj, const WorkingSet& ws, const VectorXd& gz,
                           const MatrixXd& hz, Iterate& cur, FinishingStep* taken) {
    if (gz.size() == 0 || hz.rows() != gz.size()) return false;
    const Eigen::LLT<MatrixXd> llt(hz);
    if (llt.info() != Eigen::Success) return false;
    const VectorXd p = llt.solve(-gz);
    // A step whose predicted decrease is within the rounding of f (the run
    // started at the minimum) would only move the estimates by rounding.
    const double noise = kFinishNoiseUnits * std::numeric_limits<double>::epsilon() *
                         std::fmax(std::fabs(cur.f), 1.0);
    const double slope = gz.dot(p);
    const double predicted = -0.5 * slope;
    if (!(predicted > noise)) return false;
    const VectorXd s = ws.expand(p);
    if (!all_numbers(s) || ws.ratio_test(cur.x, s).alpha < 1.0) return false;
    Iterate next;
    next.x = cur.x + s;
    if (!obj.hessian(next.x, &next.f, &next.g, &next.h)) {
        obj.place(cur.x);
        return false;
    }
    if (!(next.f <= cur.f + noise) || !(max_abs(ws.reduce(next.g)) < max_abs(gz))) {
        obj.place(cur.x);
        return false;
    }
    taken->slope = slope;
    taken->ratio = capped_ratio(cur.f - next.f, predicted);
    cur = std::move(next);
    return true;
}

}  // namespace pelox::bridge
