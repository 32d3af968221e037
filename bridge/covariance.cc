// Covariance of the estimates from the expected information.  With active
// constraints the information is projected into their null space Z and the
// covariance is Z (Z'HZ)^- Z' (Gill, Murray & Wright 1981, section 5.1),
// which gives parameters held at a bound or by an equality a zero variance
// in the constrained directions.
#include "bridge/covariance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/fp_guard.h"
#include "bridge/ginv.h"
#include "bridge/sweep.h"

namespace pelox::bridge {

namespace {

// Pivots of the free-parameter information below this fraction of their
// diagonal make the parameter dependent for the LinDep table.
constexpr double kDefaultDependenceTol = 1e-8;

// A term of a dependence below this fraction of its largest (both in u) is
// the rounding of the sweep that found it, not a part of the dependence:
// about the square root of the machine epsilon, the accuracy of a Hessian
// differenced from gradients (a product loading's information gave its
// other parameters terms of 1e-26 to 4e-10 beside the term of 1).
constexpr double kNegligibleDependence = 1e-8;

// The rank tolerance of the information of n parameters: COVSING= when
// given, else the request's, but never below n eps.  The information is
// formed in floating point, so its eigenvalues (and the sweep's pivots)
// are known only to about n eps of the largest (Golub & Van Loan 2013,
// chapter 8); below that, a direction the data do not determine (two
// parameters of which only the product enters the model) would count as
// determined or not by the rounding of the sums that formed it.
double covariance_tolerance(const BridgeState& st) {
    const double covsing = st.options.covsing;
    if (!is_special(covsing) && covsing > 0.0) return covsing;
    const double req = st.problem.cov.singularity;
    const double tol = !is_special(req) && req > 0.0 ? req : 1e-15;
    return std::fmax(tol, st.n * std::numeric_limits<double>::epsilon());
}

}  // namespace

double standard_error(double variance) {
    if (is_special(variance) || variance < 0.0) return missing_value();
    if (variance <= kTinyVariance) return 0.0;
    return std::sqrt(variance);
}

int32_t expected_covariance(BridgeState& st, const WorkingSet& ws, const MatrixXd& info,
                            const ProblemUnits& units) {
    const int n = st.n;
    BRIDGECOVREQ& req = st.problem.cov;
    const double scale = st.problem.cov.scale;
    if (is_special(scale))
        return set_error(st, BRIDGE_E_BAD_REQUEST, "the covariance scale factor is missing");
    const MatrixXd hz = ws.reduce(info);
    const double tol = covariance_tolerance(st);
    const GeneralizedInverse gi =
        st.options.g4_kind == 4 ? scaled_moore_penrose_inverse(hz, tol) : sweep_g2_inverse(hz, tol);
    // Back to the free variables, then to all n.
    const int k = static_cast<int>(hz.rows());
    MatrixXd cz = gi.inverse;
    MatrixXd cov = MatrixXd::Zero(n, n);
    const std::vector<int>& fv = ws.free_vars();
    bool identity = false;
    if (k > 0) {
        MatrixXd basis = MatrixXd::Zero(static_cast<int>(fv.size()), k);
        for (int j = 0; j < k; ++j) {
            VectorXd e = VectorXd::Zero(k);
            e[j] = 1.0;
            const VectorXd full = ws.expand(e);
            for (size_t i = 0; i < fv.size(); ++i) basis(static_cast<int>(i), j) = full[fv[i]];
        }
        // Without active constraints the basis is the identity, and the
        // products (two of order n^3) would only copy cz.
        identity = basis.rows() == k && basis.isIdentity(0.0);
        const MatrixXd cf = identity ? cz : MatrixXd(basis * cz * basis.transpose());
        for (size_t i = 0; i < fv.size(); ++i) {
            for (size_t j = 0; j < fv.size(); ++j)
                cov(fv[i], fv[j]) = scale * cf(static_cast<int>(i), static_cast<int>(j));
        }
    }
    // A full sweep of the free parameters' information in pivot order is
    // the first part of the linear-dependence request's work; kept, it
    // spares that request its own sweep.
    st.swept_information.resize(0, 0);
    if (st.options.g4_kind != 4 && identity && gi.rank == k) {
        st.swept_information = hz;
        st.swept_least_ratio = gi.least_pivot_ratio;
    }
    // A variance that is noise of the inversion is told in u; the root of
    // the parameters' own variance keeps the bits of an exact transform
    // (and is not judged again against kTinyVariance, an absolute floor
    // that the variance of a parameter in units 1e-60 times the usual
    // lies below).
    const MatrixXd cov_u = cov;
    if (!units.identity()) cov = units.original_covariance(cov);
    pack_symmetric(cov, st.problem.result.matrix);
    if (req.stderr_out != nullptr) {
        for (int i = 0; i < n; ++i) {
            // A negative variance (a generalized inverse of an information
            // that is singular) has a missing standard error: a code that
            // no ordered comparison may meet.
            const double se_u = standard_error(cov_u(i, i));
            const double v = cov(i, i);
            req.stderr_out[i] = !std::isgreater(se_u, 0.0)  ? se_u
                                : !is_special(v) && v > 0.0 ? std::sqrt(v)
                                                            : 0.0;
        }
    }
    req.hessian_flag = (gi.rank < k || gi.indefinite) ? 1 : 0;
    st.matrix_info.storage_kind = 1;
    st.matrix_info.cov_rank = gi.rank;
    st.results.matrix = &st.matrix_info;
    return BRIDGE_OK;
}

namespace {

// One term of a dependence: the parameter, its coefficient in theta and its
// size in u (the coefficient in the data's units, which orders the terms
// whatever the parameters' own units).
struct DependenceTerm {
    int var;
    double coef;
    double size;
};

// The dependence of `param` on the terms, the largest in u first, without
// those below kNegligibleDependence of the largest: listed in the
// parameters' order, the rounding on every other parameter came first and
// pushed the term that carries the dependence out of the table's width.
LinearDependence ordered_dependence(int param, std::vector<DependenceTerm> terms) {
    std::stable_sort(
        terms.begin(), terms.end(),
        [](const DependenceTerm& a, const DependenceTerm& b) { return a.size > b.size; });
    LinearDependence dep;
    dep.param = param;
    const double largest = terms.empty() ? 0.0 : terms.front().size;
    for (const DependenceTerm& t : terms) {
        if (!(t.size > kNegligibleDependence * largest)) break;
        dep.vars.push_back(t.var);
        dep.coefs.push_back(t.coef);
    }
    return dep;
}

}  // namespace

int32_t linear_dependences(BridgeState& st, const WorkingSet& ws, const MatrixXd& info,
                           const ProblemUnits& units) {
    st.lindep.clear();
    const std::vector<int>& fv = ws.free_vars();
    const int m = static_cast<int>(fv.size());
    MatrixXd w(m, m);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) w(i, j) = info(fv[i], fv[j]);
    }
    const MatrixXd orig = w;
    const double tol = st.settings.singular > 0.0 ? st.settings.singular : kDefaultDependenceTol;
    // The covariance request swept this matrix in the same order, every
    // pivot above this tolerance: the same sweep would take every pivot
    // here, and no parameter depends on the others.
    if (st.swept_information.rows() == m && st.swept_least_ratio > tol && st.swept_information == w)
        return BRIDGE_OK;
    std::vector<bool> swept(m, false);
    // Sweeping the independent pivots leaves A_II^-1 A_Ik in the columns of
    // the dependent ones: their coefficients on the independent parameters.
    for (int k = 0; k < m; ++k) {
        if (!sweepable_pivot(w(k, k), orig(k, k), tol)) continue;
        sweep_pivot(w, k);
        swept[k] = true;
    }
    for (int k = 0; k < m; ++k) {
        if (swept[k]) continue;
        // The column of the dependent parameter in u is the sum of w(i, k)
        // times the independent ones': u moves without changing the
        // information along e_k - sum_i w(i, k) e_i, and theta along that
        // direction taken back (d_i / d_k times the coefficients where the
        // intercepts are not centred).
        VectorXd direction = VectorXd::Zero(st.n);
        direction[fv[k]] = 1.0;
        for (int i = 0; i < m; ++i)
            if (swept[i] && w(i, k) != 0.0) direction[fv[i]] = -w(i, k);
        const VectorXd in_theta = units.original(direction);
        const bool taken_back = !units.centring().none() && in_theta[fv[k]] != 0.0;
        const bool identity = units.parameters().identity();
        const VectorXd& d = units.parameters().factors();
        std::vector<DependenceTerm> terms;
        for (int i = 0; i < st.n; ++i) {
            if (i == fv[k]) continue;
            const double coef = taken_back ? -in_theta[i] / in_theta[fv[k]]
                                : direction[i] == 0.0
                                    ? 0.0
                                    : (identity ? -direction[i] : -direction[i] * d[i] / d[fv[k]]);
            if (coef == 0.0 || is_special(coef)) continue;
            terms.push_back({i, coef, std::fabs(identity ? coef : coef * d[fv[k]] / d[i])});
        }
        st.lindep.push_back(ordered_dependence(fv[k], std::move(terms)));
    }
    return BRIDGE_OK;
}

}  // namespace pelox::bridge
