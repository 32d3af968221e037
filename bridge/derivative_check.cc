// Central differences with the step eps^(1/3) max(|x_i|, 1), whose truncation
// and rounding errors balance (Dennis & Schnabel 1983, section 5.6); the
// relative difference of a component is |g_i - d_i| / max(|g_i|, |d_i|,
// kDenominatorFloor), so that components near zero compare absolutely.
#include "bridge/derivative_check.h"

#include <cmath>
#include <limits>

namespace pelox::bridge {

namespace {

const double kCentralStep = std::cbrt(std::numeric_limits<double>::epsilon());
constexpr double kDenominatorFloor = 1e-6;

}  // namespace

DerivativeCheck check_derivatives(Objective& obj, const VectorXd& x, const VectorXd& g) {
    DerivativeCheck out;
    VectorXd xt = x;
    for (int i = 0; i < x.size(); ++i) {
        const double h = kCentralStep * std::fmax(std::fabs(x[i]), 1.0);
        double fp = 0.0, fm = 0.0;
        xt[i] = x[i] + h;
        const bool ok_p = obj.value(xt, &fp);
        xt[i] = x[i] - h;
        const bool ok_m = obj.value(xt, &fm);
        xt[i] = x[i];
        if (!ok_p || !ok_m) {
            obj.place(x);
            return out;
        }
        const double d = (fp - fm) / (2.0 * h);
        const double rel = std::fabs(g[i] - d) /
                           std::fmax(std::fmax(std::fabs(g[i]), std::fabs(d)), kDenominatorFloor);
        if (out.worst < 0 || rel > out.largest) {
            out.largest = rel;
            out.worst = i;
        }
    }
    obj.place(x);
    out.done = true;
    return out;
}

}  // namespace pelox::bridge
