// The compute requests after a run: the Hessian at the current parameters,
// the covariance of the estimates from the expected information, and the
// linear dependences among the parameters.
#include <algorithm>
#include <cmath>
#include <new>

#include "bridge/active_set.h"
#include "bridge/centring.h"
#include "bridge/covariance.h"
#include "bridge/fp_environment.h"
#include "bridge/fp_guard.h"
#include "bridge/intercept_profile.h"
#include "bridge/objective.h"
#include "bridge/tables.h"
#include "origin_range.h"

namespace pelox::bridge {

namespace {

const double* bounds_or_null(const BridgeState& st, bool lower) {
    if (!st.options.bounds_present) return nullptr;
    return lower ? st.options.lower : st.options.upper;
}

int32_t current_point(BridgeState& st, VectorXd* x) {
    x->resize(st.n);
    for (int i = 0; i < st.n; ++i) (*x)[i] = st.options.parameters[i];
    if (!all_numbers(*x))
        return set_error(st, BRIDGE_E_NOT_EVALUABLE, "a parameter value is missing");
    return BRIDGE_OK;
}

// The units of the run that ended: the covariance of the estimates and the
// Hessian are formed on the problem the optimizer saw, u = theta / d and
// F / v, where the difference steps, the generalized inverse's and the
// active set's tolerances do not depend on the data's units, and taken
// back (with powers of two, so without rounding).
ProblemUnits run_units(const BridgeState& st) { return ProblemUnits::of_run(st.options, st.n); }

// The Hessian in u at the current parameters, through the objective in
// the units with the bounds `cons` gives.
bool hessian_in_units(BRIDGEIFACE* iface, BridgeState& st, const ProblemUnits& units,
                      const UnitConstraints& cons, const VectorXd& x, MatrixXd* hu) {
    Objective obj(iface, st);
    obj.value_expected = false;
    obj.use_units(units, cons.lower_or_null(), cons.upper_or_null());
    const VectorXd u = units.scaled(x);
    const bool ok = obj.hessian(u, nullptr, nullptr, hu);
    obj.place(u);
    return ok;
}

// How far the data's origin lies from their centre as `centring`, taken in
// the run's units, sees it (its largest coupling and that coupling's
// intercept), into the covariance request's fields: in the parameters'
// own sizes in the data's units.  The run's units round each size to a
// power of two, which moves a coupling in u by up to a factor 2 with the
// units the data are given in (the MIMIC model's data 1.3e6 of their
// deviations out lay 1.55e6 away in u as given and 2.46e6 with a unit of
// its own for each variable), and the standard errors' verdict on the
// distance (origin_beyond_exact_range) with it.
void set_origin_distance(BridgeState& st, const ProblemUnits& units, const Centring& centring) {
    const VectorXd& rounded = units.parameters().factors();
    const double* sizes = st.options.data_units;
    // w = d / s: u times w is theta in the unrounded sizes s.
    VectorXd w = VectorXd::Ones(st.n);
    for (int i = 0; i < st.n && sizes != nullptr; ++i)
        if (!is_special(sizes[i]) && sizes[i] > 0.0)
            w[i] = (rounded.size() == st.n ? rounded[i] : 1.0) / sizes[i];
    const auto [distance, intercept] = centring.largest_coupling(w);
    st.problem.cov.origin_distance = distance;
    st.problem.cov.far_intercept = intercept;
}

// The Hessian in u with the intercepts at the data's centre, where the
// origin lies far from it (the largest coupling beyond kInterceptProfileCoupling):
// taken in the centring of the Hessian in u, then once more in that of the
// centred one, whose residual coupling the first left (differences of
// gradients in u are as ill conditioned as the coupling's square).  False,
// and *hu as it was, where the data's origin is near its centre; else the
// distance and its intercept in the covariance request's fields, as the
// expected information's (compute).
bool centre_hessian(BRIDGEIFACE* iface, BridgeState& st, ProblemUnits* units,
                    const UnitConstraints& bounds, const VectorXd& x, MatrixXd* hu) {
    const std::vector<uint8_t> intercepts = unbounded_intercepts(st);
    if (intercepts.empty()) return false;
    Centring centring = Centring::from_curvature(*hu, intercepts.data());
    if (!(centring.largest_coupling() > kInterceptProfileCoupling)) return false;
    set_origin_distance(st, *units, centring);
    MatrixXd hc;
    for (int pass = 0; pass < 2; ++pass) {
        units->centre(centring);
        if (!hessian_in_units(iface, st, *units, bounds, x, &hc)) {
            units->centre(Centring());
            return false;
        }
        const Centring more = Centring::from_curvature(hc, intercepts.data());
        if (more.none()) break;
        // The residual coupling taken out of the last Hessian as well.
        hc = more.centred_hessian(std::move(hc));
        centring = centring.followed_by(more);
        units->centre(centring);
    }
    *hu = hc;
    return true;
}

// The inverse of the Hessian in u (centred) in the procedure's parameters,
// packed; empty where a pivot of its correlation form is below `tol`.
std::vector<double> inverse_in_units(const ProblemUnits& units, const MatrixXd& hu, double tol) {
    const int n = static_cast<int>(hu.rows());
    VectorXd s(n);
    for (int i = 0; i < n; ++i) {
        if (is_special(hu(i, i)) || !(hu(i, i) > 0.0)) return {};
        s[i] = 1.0 / std::sqrt(hu(i, i));
    }
    const MatrixXd r = s.asDiagonal() * hu * s.asDiagonal();
    const Eigen::LLT<MatrixXd> llt(r);
    if (llt.info() != Eigen::Success) return {};
    const MatrixXd l = llt.matrixL();
    for (int i = 0; i < n; ++i)
        if (!(l(i, i) * l(i, i) > tol)) return {};
    const MatrixXd inverse = s.asDiagonal() * llt.solve(MatrixXd::Identity(n, n)) * s.asDiagonal();
    std::vector<double> packed(packed_size(n));
    pack_symmetric(units.original_covariance(inverse), packed.data());
    return packed;
}

// The standard errors of the inverse of a centred Hessian (packed, in the
// procedure's parameters); empty where it has none.
VectorXd standard_errors(const std::vector<double>& inverse, int n) {
    if (inverse.empty()) return VectorXd();
    const MatrixXd c = unpack_symmetric(inverse.data(), n);
    return c.diagonal().cwiseAbs().cwiseSqrt();
}

// Intercepts moved by this many units of their rounding round the implied
// means afresh and move nothing a standard error can show.
constexpr double kOriginProbeUlps = 1024.0;

// Whether a centred Hessian at x, whose inverse is `inverse`, keeps the
// standard errors to kOriginRoundingLimit with the data's origin far from
// their centre.  Each gradient it is differenced from comes from implied
// means formed in the procedure's parameters, sums of terms the origin's
// size, known to eps times it; in some models the curvature carries that
// rounding times the distance, as the expected information's does (the SE
// of a loading in a MIMIC model 1.6% off at 1e7 deviations under FIML,
// 4.8% under ML), in others it keeps its digits (a mediation chain of
// observed variables at 1e7).  Which, the rounding itself tells: the same
// Hessian at the intercepts moved by kOriginProbeUlps units of their
// rounding, statistically nothing, rounds the means afresh, and its
// standard errors agree with these within the limit only where the
// rounding does not reach them.
bool centred_hessian_keeps_digits(BRIDGEIFACE* iface, BridgeState& st, const ProblemUnits& units,
                                  const UnitConstraints& cons, const VectorXd& x,
                                  const std::vector<double>& inverse, double tol) {
    const std::vector<uint8_t> intercepts = unbounded_intercepts(st);
    VectorXd moved = x;
    for (int i = 0; i < st.n; ++i)
        if (!intercepts.empty() && intercepts[i] != 0)
            moved[i] += kOriginProbeUlps * std::fabs(std::nextafter(x[i], 2.0 * x[i] + 1.0) - x[i]);
    MatrixXd hm;
    if (!hessian_in_units(iface, st, units, cons, moved, &hm)) return false;
    const VectorXd here = standard_errors(inverse, st.n);
    const VectorXd there = standard_errors(inverse_in_units(units, hm, tol), st.n);
    if (here.size() != st.n || there.size() != st.n) return false;
    for (int i = 0; i < st.n; ++i)
        if (!(std::fabs(there[i] - here[i]) <= kOriginRoundingLimit * here[i])) return false;
    return true;
}

// Request 1: the Hessian into the result matrix.  Through the Hessian
// callback when it is installed (it fills the result matrix and the
// procedure's own buffer), else by differences of gradients; with a far
// origin in the centred terms, whose inverse is kept for request 8.
int32_t compute_hessian(BRIDGEIFACE* iface, BridgeState& st) {
    VectorXd x;
    if (int32_t rc = current_point(st, &x); rc != BRIDGE_OK) return rc;
    ProblemUnits units = run_units(st);
    const UnitConstraints cons(units, LinearRows{}, bounds_or_null(st, true),
                               bounds_or_null(st, false), st.n);
    MatrixXd hu;
    st.centred_hessian_inverse.clear();
    st.problem.cov.origin_distance = 0.0;
    st.problem.cov.far_intercept = -1;
    if (!hessian_in_units(iface, st, units, cons, x, &hu))
        return set_error(st, BRIDGE_E_NOT_EVALUABLE,
                         "the Hessian cannot be formed at the current parameters");
    if (centre_hessian(iface, st, &units, cons, x, &hu)) {
        const double req = st.problem.cov.singularity;
        const double tol = !is_special(req) && req > 0.0 ? req : 0.0;
        st.centred_hessian_inverse = inverse_in_units(units, hu, tol);
        // Nearer, the standard errors keep their digits and the distance
        // goes to the procedure only to be passed over.
        if (origin_beyond_exact_range(st.problem.cov.origin_distance) &&
            centred_hessian_keeps_digits(iface, st, units, cons, x, st.centred_hessian_inverse,
                                         tol)) {
            st.problem.cov.origin_distance = 0.0;
            st.problem.cov.far_intercept = -1;
        }
    }
    pack_symmetric(units.original_hessian(hu), st.problem.result.matrix);
    return BRIDGE_OK;
}

// Request 8: the inverse kept by request 1.
int32_t hessian_inverse(BridgeState& st) {
    if (st.centred_hessian_inverse.empty())
        return set_error(st, BRIDGE_E_BAD_REQUEST,
                         "no inverse of a centred Hessian is kept from a Hessian request");
    std::copy(st.centred_hessian_inverse.begin(), st.centred_hessian_inverse.end(),
              st.problem.result.matrix);
    return BRIDGE_OK;
}

int32_t compute(BRIDGEIFACE* iface, BridgeState& st) {
    if (!st.prepared)
        return set_error(st, BRIDGE_E_NOT_PREPARED, "a compute request came before prepare");
    const int32_t req = st.problem.request;
    if (req != BRIDGE_REQ_HESSIAN && req != BRIDGE_REQ_EXPECTED_COV && req != BRIDGE_REQ_LINDEP &&
        req != BRIDGE_REQ_HESSIAN_INVERSE)
        return set_error(st, BRIDGE_E_BAD_REQUEST, "unknown compute request %d", req);
    if (st.n == 0) return BRIDGE_OK;
    if (req == BRIDGE_REQ_HESSIAN) return compute_hessian(iface, st);
    if (req == BRIDGE_REQ_HESSIAN_INVERSE) return hessian_inverse(st);
    // After a run with nonlinear rows, the active ones join the active linear
    // rows as their linearization (the Jacobian at the solution).
    const bool nonlinear = st.solution.valid && !st.nlc_values.empty();
    LinearRows rows = st.rows;
    std::vector<int> members;
    if (nonlinear) {
        const int n = st.n;
        rows.m = static_cast<int>(st.nlc_active_linear.size() + st.nlc_active_nonlinear.size());
        rows.meq = rows.m;
        rows.a.resize(rows.m, n);
        rows.b.resize(rows.m);
        rows.eq_status.assign(rows.m, 0);
        rows.dropped = 0;
        int k = 0;
        for (int r : st.nlc_active_linear) {
            rows.a.row(k) = st.rows.a.row(r);
            rows.b[k] = st.rows.b[r];
            members.push_back(k++);
        }
        for (int i : st.nlc_active_nonlinear) {
            for (int j = 0; j < n; ++j)
                rows.a(k, j) = st.nlc_jacobian[static_cast<size_t>(i) * n + j];
            rows.b[k] = 0.0;
            members.push_back(k++);
        }
    }
    // The information, the active constraints and the tolerances that
    // judge them, all in u, as the run saw them; the intercepts at the
    // data's centre as the information at this point puts it, so that a
    // far origin neither makes a pivot of the sweep look dependent nor
    // rounds the covariance of the intercepts and the paths away.
    VectorXd x;
    if (int32_t rc = current_point(st, &x); rc != BRIDGE_OK) return rc;
    ProblemUnits units = run_units(st);
    const double* lower = bounds_or_null(st, true);
    const double* upper = bounds_or_null(st, false);
    MatrixXd info;
    {
        const UnitConstraints bounds(units, LinearRows{}, lower, upper, st.n);
        if (!hessian_in_units(iface, st, units, bounds, x, &info))
            return set_error(st, BRIDGE_E_NOT_EVALUABLE, "the information matrix cannot be formed");
    }
    const std::vector<uint8_t> intercepts = unbounded_intercepts(st);
    st.problem.cov.origin_distance = 0.0;
    st.problem.cov.far_intercept = -1;
    if (!intercepts.empty()) {
        Centring centring = Centring::from_curvature(info, intercepts.data());
        if (centring.largest_coupling() > kInterceptProfileCoupling) {
            // Centred after it was formed, the information keeps the paths'
            // curvature only to the rounding of their mean terms, which
            // grow as the square of this distance: the procedure judges
            // what is left.
            set_origin_distance(st, units, centring);
            info = centring.centred_hessian(std::move(info));
            units.centre(std::move(centring));
        }
    }
    const UnitConstraints cons(units, rows, lower, upper, st.n);
    WorkingSet ws(cons.rows, cons.lower_or_null(), cons.upper_or_null(), st.n, st.settings.lceps,
                  st.settings.lcsing);
    ws.refresh();
    if (nonlinear)
        ws.assign(st.solution.bound_state, members);
    else if (st.solution.valid && static_cast<int>(st.solution.bound_state.size()) == st.n)
        ws.assign(st.solution.bound_state, st.solution.rows);
    if (req == BRIDGE_REQ_EXPECTED_COV) return expected_covariance(st, ws, info, units);
    const int32_t rc = linear_dependences(st, ws, info, units);
    if (rc == BRIDGE_OK) emit_lindep_table(st);
    return rc;
}

}  // namespace

int32_t bridge_compute(BRIDGEIFACE* iface) {
    BridgeState* st = state_of(iface);
    if (st == nullptr) return BRIDGE_E_NO_STATE;
    clear_error(*st);
    try {
        const OptimizerArithmetic masked;
        return compute(iface, *st);
    } catch (const std::bad_alloc&) {
        return set_error(*st, BRIDGE_E_NO_MEMORY, "out of memory in compute request %d",
                         st->problem.request);
    }
}

}  // namespace pelox::bridge
