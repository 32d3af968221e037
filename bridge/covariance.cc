// Covariance of the estimates from the expected information.  With active
// constraints the information is projected into their null space Z and the
// covariance is Z (Z'HZ)^- Z' (Gill, Murray & Wright 1981, section 5.1),
// which gives parameters held at a bound or by an equality a zero variance
// in the constrained directions.
#include "bridge/covariance.h"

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
    // the parameters' own variance keeps the bits of an exact transform.
    const MatrixXd cov_u = cov;
    if (!units.identity()) cov = units.original_covariance(cov);
    pack_symmetric(cov, st.problem.result.matrix);
    if (req.stderr_out != nullptr) {
        for (int i = 0; i < n; ++i) {
            // A negative variance (a generalized inverse of an information
            // that is singular) has a missing standard error: a code that
            // no ordered comparison may meet.
            const double se_u = standard_error(cov_u(i, i));
            req.stderr_out[i] = std::isgreater(se_u, 0.0) ? standard_error(cov(i, i)) : se_u;
        }
    }
    req.hessian_flag = (gi.rank < k || gi.indefinite) ? 1 : 0;
    st.matrix_info.storage_kind = 1;
    st.matrix_info.cov_rank = gi.rank;
    st.results.matrix = &st.matrix_info;
    return BRIDGE_OK;
}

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
        LinearDependence dep;
        dep.param = fv[k];
        for (int i = 0; i < m; ++i) {
            if (!swept[i] || w(i, k) == 0.0) continue;
            dep.vars.push_back(fv[i]);
            // A column of the information in u that is the sum of c_i times
            // others is, in the parameters, the sum of c_i d_i / d_k times
            // theirs.
            dep.coefs.push_back(units.parameters().identity()
                                    ? w(i, k)
                                    : w(i, k) * units.parameters().factors()[fv[i]] /
                                          units.parameters().factors()[fv[k]]);
        }
        st.lindep.push_back(std::move(dep));
    }
    return BRIDGE_OK;
}

}  // namespace pelox::bridge
