// The Newton decrement under the true curvature by preconditioned conjugate
// gradients on Hessian-vector products differenced from the gradients.
#include "bridge/curvature_check.h"

#include <cmath>

namespace pelox::bridge {

const char* curvature_verdict_name(CurvatureVerdict verdict) {
    switch (verdict) {
        case CurvatureVerdict::Agrees:
            return "agrees";
        case CurvatureVerdict::Undecided:
            return "undecided";
    }
    return "unknown curvature verdict";
}

CurvatureVerdict confirm_newton_decrement(Objective& obj, const WorkingSet& ws, const VectorXd& x,
                                          const VectorXd& g, const MatrixXd& hz, double tol,
                                          double* decrement_out) {
    *decrement_out = 0.0;
    const VectorXd b = ws.reduce(g);
    if (b.size() == 0) return CurvatureVerdict::Agrees;
    const Eigen::LLT<MatrixXd> m(hz);
    if (m.info() != Eigen::Success) return CurvatureVerdict::Undecided;
    VectorXd z = VectorXd::Zero(b.size());
    VectorXd r = b;
    VectorXd s = m.solve(r);
    double rho = r.dot(s);
    const double rho0 = rho;
    if (!(rho0 > 0.0)) return rho0 == 0.0 ? CurvatureVerdict::Agrees : CurvatureVerdict::Undecided;
    VectorXd p = s;
    VectorXd hv;
    CurvatureVerdict verdict = CurvatureVerdict::Undecided;
    for (int k = 0; k < kMaxCurvatureProducts; ++k) {
        if (!obj.hessian_times(x, g, ws.expand(p), &hv)) break;
        const VectorXd q = ws.reduce(hv);
        const double curvature = p.dot(q);
        if (!(curvature > 0.0)) break;
        const double alpha = rho / curvature;
        z += alpha * p;
        r -= alpha * q;
        const double decrement = b.dot(z);
        if (!(decrement <= tol)) break;
        *decrement_out = decrement;
        s = m.solve(r);
        const double rho_next = r.dot(s);
        if (!(rho_next >= 0.0)) break;
        // What is left, r'H^-1 r, is at most r'M^-1 r times the largest
        // eigenvalue of M H^-1, which is also bounded against the tolerance.
        if (rho_next <= kCurvatureResidualFraction * std::fmin(rho0, tol)) {
            verdict = CurvatureVerdict::Agrees;
            break;
        }
        p = s + (rho_next / rho) * p;
        rho = rho_next;
    }
    obj.place(x);
    return verdict;
}

}  // namespace pelox::bridge
