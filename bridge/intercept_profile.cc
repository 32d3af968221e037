// The intercepts' profile: its cache, the Newton step that takes it, and
// the points and derivatives in its terms.
#include "bridge/intercept_profile.h"

#include <cmath>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

// The start's intercepts seed best_, and others_ stays empty with held_ false, so holds() refuses
// every point until a first take() succeeds.
InterceptProfile::InterceptProfile(std::vector<uint8_t> intercepts, const VectorXd& start)
    : flags_(std::move(intercepts)), best_(VectorXd::Zero(start.size())) {
    for (int i = 0; i < start.size(); ++i)
        if (flags_[i] != 0) best_[i] = start[i];
}

bool InterceptProfile::holds(const VectorXd& p) const {
    if (!held_ || p.size() != others_.size()) return false;
    // Compared exactly: any change in a non-intercept calls for a new profile, while a change in c
    // alone does not.
    for (int i = 0; i < p.size(); ++i)
        if (flags_[i] == 0 && p[i] != others_[i]) return false;
    return true;
}

VectorXd InterceptProfile::reference(const VectorXd& p) const {
    VectorXd u = p;
    for (int i = 0; i < p.size(); ++i)
        if (flags_[i] != 0) u[i] = best_[i];
    return u;
}

// g and h must have been evaluated at reference(p), not at p, because the step is subtracted from
// the intercepts there.
bool InterceptProfile::take(const VectorXd& p, const VectorXd& g, const MatrixXd& h) {
    std::vector<int> a;
    for (int i = 0; i < p.size(); ++i)
        if (flags_[i] != 0) a.push_back(i);
    const int na = static_cast<int>(a.size());
    MatrixXd haa(na, na);
    VectorXd ga(na);
    for (int r = 0; r < na; ++r) {
        ga[r] = g[a[r]];
        for (int s = 0; s < na; ++s) haa(r, s) = h(a[r], a[s]);
    }
    if (!all_numbers(haa) || !all_numbers(ga)) return false;
    // At unit diagonal, so that whether H_aa is positive definite does not
    // depend on the intercepts' sizes.
    VectorXd s(na);
    for (int r = 0; r < na; ++r) {
        if (!(haa(r, r) > 0.0)) return false;
        s[r] = 1.0 / std::sqrt(haa(r, r));
    }
    const MatrixXd scaled = s.asDiagonal() * haa * s.asDiagonal();
    const Eigen::LLT<MatrixXd> llt(scaled);
    if (llt.info() != Eigen::Success) return false;
    // Solves in the scaled terms and scales back: with H_aa = 4 and g_a = 2, s is 0.5, the solve
    // gives 1 and the step is 0.5.
    const VectorXd step = s.asDiagonal() * llt.solve(s.asDiagonal() * ga);
    // Tested before any member is written, so a failed take leaves the earlier profile whole.
    if (!all_numbers(step)) return false;
    const VectorXd ref = reference(p);
    for (int r = 0; r < na; ++r) best_[a[r]] = ref[a[r]] - step[r];
    others_ = p;
    for (int r = 0; r < na; ++r) others_[a[r]] = 0.0;
    local_ = Centring::from_curvature(h, flags_.data());
    held_ = true;
    return true;
}

// Meaningful only while holds(p) is true, since best_ belongs to the others last profiled.
VectorXd InterceptProfile::units_point(const VectorXd& p) const {
    VectorXd u = p;
    for (int i = 0; i < p.size(); ++i)
        if (flags_[i] != 0) u[i] = best_[i] + p[i];
    return u;
}

MatrixXd InterceptProfile::profile_hessian(const MatrixXd& hu) const {
    // K is formed anew from hu; local_, which the gradient transforms use, keeps the one from
    // take().
    return Centring::from_curvature(hu, flags_.data()).centred_hessian(hu);
}

}  // namespace pelox::bridge
