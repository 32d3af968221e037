// The coupling of the intercepts in the information and their own Newton
// step.
#include "evaluate/intercept_coupling.h"

#include <cmath>

#include "bridge/bridge.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"

namespace pelox::evaluate {

using pelox::packed_index;
using pelox::packed_size;

// Splits the parameters into intercepts and others, inverts the intercept block of the
// information, and keeps that inverse only when some other parameter loses enough curvature to the
// intercepts. On each early return a_ stays empty, so none() is true and intercept_step gives
// zeros. Otherwise intercept_step solves for the intercepts alone, and centred_gradient carries
// that step through h into the remaining gradient elements.
InterceptCoupling::InterceptCoupling(const double* h, int32_t n,
                                     const std::vector<uint8_t>& intercepts, double tol)
    : n_(n) {
    if (h == nullptr || static_cast<int32_t>(intercepts.size()) != n) return;
    std::vector<int32_t> a, o;
    for (int32_t i = 0; i < n; ++i) (intercepts[i] != 0 ? a : o).push_back(i);
    const auto na = static_cast<int32_t>(a.size());
    if (na == 0 || o.empty()) return;
    auto H = [&](int32_t i, int32_t j) { return h[packed_index(i, j)]; };
    std::vector<double> inverse(static_cast<size_t>(packed_size(na)));
    for (int32_t r = 0; r < na; ++r)
        for (int32_t c = 0; c <= r; ++c) inverse[packed_index(r, c)] = H(a[r], a[c]);
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(na, tol, det, inverse.data()) != 0) return;
    // With one intercept, H_aa = 1, H_ja = 3 and H_jj = 10 give explained = 9, so a tenth of the
    // curvature is left to compare with this limit.
    const double limit = 1.0 / (1.0 + kInterceptProfileCoupling * kInterceptProfileCoupling);
    bool coupled = false;
    for (const int32_t j : o) {
        const double d = H(j, j);
        // A NaN, zero or negative diagonal has no meaningful share to test.
        if (!std::isgreater(d, 0.0)) continue;
        double explained = 0.0;
        for (int32_t r = 0; r < na; ++r)
            for (int32_t c = 0; c < na; ++c)
                explained += H(j, a[r]) * inverse[packed_index(r, c)] * H(a[c], j);
        if (std::isless(d - explained, limit * d)) {
            coupled = true;
            break;
        }
    }
    if (!coupled) return;
    a_ = std::move(a);
    inverse_ = std::move(inverse);
}

std::vector<double> InterceptCoupling::intercept_step(const double* g) const {
    std::vector<double> step(static_cast<size_t>(n_), 0.0);
    for (size_t r = 0; r < a_.size(); ++r) {
        double s = 0.0;
        for (size_t c = 0; c < a_.size(); ++c) s += inverse_[packed_index(r, c)] * g[a_[c]];
        step[a_[r]] = -s;
    }
    return step;
}

std::vector<double> InterceptCoupling::centred_gradient(const double* h, const double* g) const {
    std::vector<double> out(g, g + n_);
    if (none()) return out;
    const std::vector<double> s = intercept_step(g);
    std::vector<uint8_t> intercept(static_cast<size_t>(n_), 0);
    for (const int32_t a : a_) intercept[a] = 1;
    for (int32_t j = 0; j < n_; ++j) {
        if (intercept[j]) continue;
        // s already holds -H_aa^-1 g_a, so adding the product subtracts H_ja H_aa^-1 g_a; the
        // intercepts keep their raw gradient.
        for (const int32_t a : a_) out[j] += h[packed_index(j, a)] * s[a];
    }
    return out;
}

}  // namespace pelox::evaluate
