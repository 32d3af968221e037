// The scaling of a run (scaling.h) as the iteration uses it: taken from the
// curvature at the start values, refitted where the curvature has moved away
// from it, and iterates moved between its terms and the procedure's.
#pragma once

#include <memory>

#include "bridge/active_set.h"
#include "bridge/objective.h"
#include "bridge/problem_units.h"
#include "bridge/scaling.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// The diagonal of the curvature at the current point, in the terms of the
// current scaling: that of the Hessian in cur.h unless `first_order`, else
// of one Hessian (a first-order technique's iterations never ask for one;
// differences of gradients without the callback), when it is not too large
// to form.
bool curvature_diagonal(Objective& obj, const Iterate& cur, bool first_order, VectorXd* diagonal);

// The scale of the parameters from the curvature at the start values;
// without it they keep their own units.
Scaling start_scaling(Objective& obj, const Iterate& cur, bool first_order);

// The problem refitted to a curvature whose diagonal, in the terms of `sp`,
// is `diagonal`, with the same working set and `cur` converted to it; a
// quasi-Newton matrix starts afresh as the identity.
std::unique_ptr<ScaledProblem> refitted_problem(const ScaledProblem& sp, const VectorXd& diagonal,
                                                const LinearRows& rows, const double* lower,
                                                const double* upper, const Settings& set,
                                                bool first_order, Iterate* cur);

// An iterate in scaled parameters; a secant technique's own matrix
// starts as the identity in them (`h_is_identity`), a Hessian is scaled.
void to_scaled(const Scaling& scaling, bool h_is_identity, Iterate* cur);

// An iterate in the terms `scaling` was taken from (u).
Iterate to_original(const Scaling& scaling, const Iterate& cur);

// An iterate in u in the procedure's parameters: x, f and g (no matrix).
Iterate to_procedure(const ProblemUnits& units, const Iterate& cur);

// The largest projected gradient of g, a gradient in other terms than
// those of the working set `sws` (of the scaled parameters): the working
// set taken over by `ws`, that of the same constraints in g's terms.
double projected_max_gradient(const WorkingSet& sws, const VectorXd& g, WorkingSet* ws);

// The largest projected gradient in the units of the data, that of u, and
// the parameter it belongs to (-1 when there is none).  x and g are the
// point and the gradient of the parameters scaled from u by `scaling`.  Each
// element's size is data_unit_gradient_size (bridge/stop_rules.h): a
// parameter that `scale_parameters` marks (null: none) beyond the data's
// scale is judged on its own value.  A parameter that only places the means
// keeps its size: one of data shifted by 1e7 standard deviations has a
// gradient of that order on its own value from the rounding of its
// residuals alone.
struct DataUnitGradient {
    double largest = 0.0;
    int parameter = -1;
};
DataUnitGradient data_unit_gradient(const Scaling& scaling, const WorkingSet& sws,
                                    const VectorXd& x, const VectorXd& g,
                                    const uint8_t* scale_parameters);
// The free parameter (at no bound) farthest from the data's scale, |u_i|
// for x in the terms of `scaling` taken from u, where some |u_i| is beyond
// kBeyondDataScale (stop_check.h); parameter -1 where none is.
DataUnitGradient beyond_data_scale(const Scaling& scaling, const WorkingSet& sws,
                                   const VectorXd& x);

}  // namespace pelox::bridge
