// The secant matrix renewed from the callbacks' Hessian after the first step
// (the restart of a quasi-Newton matrix from better curvature: Nocedal &
// Wright 2006, section 6.1, on the choice of the initial matrix).
#include "bridge/secant_renewal.h"

namespace pelox::bridge {

bool renew_secant_matrix(Objective& obj, int32_t met, Iterate& cur) {
    if (met != TERM_NONE) return false;
    MatrixXd h;
    VectorXd g;
    double f = 0.0;
    if (!obj.callback_hessian(cur.x, &f, &g, &h) ||
        Eigen::LLT<MatrixXd>(h).info() != Eigen::Success)
        return false;
    cur.h = std::move(h);
    return true;
}

}  // namespace pelox::bridge
