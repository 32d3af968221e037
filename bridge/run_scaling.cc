// Taking, refitting and undoing the scaling of a run's parameters.
#include "bridge/run_scaling.h"

#include <cmath>

#include "bridge/curvature_check.h"
#include "bridge/fp_guard.h"
#include "bridge/stop_check.h"

namespace pelox::bridge {

// On false, *diagonal is left as it was, so callers must test the result before using it. With
// first_order unset nothing is evaluated: the diagonal is read from the matrix already in cur.h.
bool curvature_diagonal(Objective& obj, const Iterate& cur, bool first_order, VectorXd* diagonal) {
    const int n = static_cast<int>(cur.x.size());
    if (!first_order) {
        // A matrix that is not of order n, such as an empty one, has no diagonal to offer.
        if (cur.h.rows() != n) return false;
        *diagonal = cur.h.diagonal();
        return true;
    }
    // Tested before h is formed, since a full n by n matrix is built just for its diagonal.
    if (n > kExactCurvatureMaxParameters) return false;
    MatrixXd h;
    const bool ok = obj.has_hessian_callback()
                        ? obj.hessian(cur.x, nullptr, nullptr, &h)
                        : obj.hessian_by_forward_differences(cur.x, cur.g, &h);
    // Done whether or not the Hessian succeeded, so that both outcomes leave the objective placed
    // at the current point.
    obj.place(cur.x);
    if (ok) *diagonal = h.diagonal();
    return ok;
}

Scaling start_scaling(Objective& obj, const Iterate& cur, bool first_order) {
    VectorXd diagonal;
    if (!curvature_diagonal(obj, cur, first_order, &diagonal)) return Scaling();
    return Scaling::from_curvature(diagonal, cur.x);
}

std::unique_ptr<ScaledProblem> refitted_problem(const ScaledProblem& sp, const VectorXd& diagonal,
                                                const LinearRows& rows, const double* lower,
                                                const double* upper, const Settings& set,
                                                bool first_order, Iterate* cur) {
    const int n = static_cast<int>(cur->x.size());
    auto refit =
        std::make_unique<ScaledProblem>(sp.scaling.refitted(diagonal), rows, lower, upper, set);
    // Refitting changes the parameters' scale but not which constraints hold, so bound states and
    // member rows carry over unchanged.
    refit->ws.assign(sp.ws.bound_state(), sp.ws.members());
    // The matrix is converted here because to_original below returns none. It goes through the old
    // scaling's original terms, as x and g do; conjugate gradients leave cur->h alone.
    if (!first_order && cur->h.rows() == n)
        cur->h = refit->scaling.scaled_hessian(sp.scaling.original_hessian(cur->h));
    else if (first_order && set.technique != TECH_CONGRA)
        cur->h = MatrixXd::Identity(n, n);
    const Iterate original = to_original(sp.scaling, *cur);
    cur->x = refit->scaling.scaled(original.x);
    cur->g = refit->scaling.scaled_gradient(original.g);
    return refit;
}

void to_scaled(const Scaling& scaling, bool h_is_identity, Iterate* cur) {
    cur->x = scaling.scaled(cur->x);
    if (cur->g.size() == cur->x.size()) cur->g = scaling.scaled_gradient(cur->g);
    if (!h_is_identity && cur->h.rows() == cur->x.size()) cur->h = scaling.scaled_hessian(cur->h);
}

// f is copied as it is, since scaling the parameters does not change the function's value;
// to_procedure has to convert f too. A gradient whose length differs from x is left out.
Iterate to_original(const Scaling& scaling, const Iterate& cur) {
    Iterate out;
    out.f = cur.f;
    out.x = scaling.original(cur.x);
    if (cur.g.size() == cur.x.size()) out.g = scaling.original_gradient(cur.g);
    return out;
}

Iterate to_procedure(const ProblemUnits& units, const Iterate& cur) {
    Iterate out;
    out.f = units.original_value(cur.f);
    out.x = units.original(cur.x);
    if (cur.g.size() == cur.x.size()) out.g = units.original_gradient(cur.g);
    return out;
}

// ws is overwritten only when sws has working rows. Without them, g = (3, -5, 2) with bound states
// (0, 1, 0) gives 3, and 0 results when every parameter is at a bound.
double projected_max_gradient(const WorkingSet& sws, const VectorXd& g, WorkingSet* ws) {
    // Without working rows the projection keeps the free components.
    if (sws.members().empty()) {
        double largest = 0.0;
        const std::vector<int32_t>& state = sws.bound_state();
        for (int i = 0; i < g.size(); ++i)
            if (state[i] == 0) largest = std::fmax(largest, std::fabs(g[i]));
        return largest;
    }
    ws->assign(sws.bound_state(), sws.members());
    return max_abs(ws->reduce(g));
}

DataUnitGradient data_unit_gradient(const Scaling& scaling, const WorkingSet& sws,
                                    const VectorXd& x, const VectorXd& g,
                                    const uint8_t* scale_parameters) {
    DataUnitGradient d;
    // Reducing and expanding projects g in the scaled terms, where sws holds; only then is the
    // full-length result taken to u.
    const VectorXd gu = scaling.original_gradient(sws.expand(sws.reduce(g)));
    const VectorXd u = scaling.original(x);
    for (int i = 0; i < gu.size(); ++i) {
        if (is_special(gu[i])) continue;
        const double size = data_unit_gradient_size(
            gu[i], u[i], scale_parameters != nullptr && scale_parameters[i] != 0);
        // The strict comparison keeps the first of equal sizes and leaves parameter at -1 when all
        // are zero: sizes 2, 5, 5 give parameter 1.
        if (size > d.largest) {
            d.largest = size;
            d.parameter = i;
        }
    }
    return d;
}

DataUnitGradient beyond_data_scale(const Scaling& scaling, const WorkingSet& sws,
                                   const VectorXd& x) {
    DataUnitGradient d;
    const VectorXd u = scaling.original(x);
    for (int i = 0; i < u.size(); ++i) {
        // Only bounds exclude a parameter here; one that is tied by a working row still counts.
        if (is_special(u[i]) || sws.bound_state()[i] != 0) continue;
        const double size = std::fabs(u[i]);
        // A size exactly at kBeyondDataScale does not count as beyond it.
        if (size > kBeyondDataScale && size > d.largest) {
            d.largest = size;
            d.parameter = i;
        }
    }
    return d;
}

}  // namespace pelox::bridge
