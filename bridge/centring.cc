// The intercepts' change of terms and its transforms.
#include "bridge/centring.h"

#include <cmath>
#include <utility>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

// Solves for K by Cholesky factorization in scaled terms. A flagged intercept whose own curvature
// is missing or not positive joins neither list, so it is neither centred nor taken as one of the
// others.
Centring Centring::from_curvature(const MatrixXd& h, const uint8_t* intercepts) {
    Centring out;
    const int n = static_cast<int>(h.rows());
    if (intercepts == nullptr || n == 0) return out;
    std::vector<int> a, o;
    for (int i = 0; i < n; ++i) {
        const double hii = h(i, i);
        if (intercepts[i] != 0 && !is_special(hii) && hii > 0.0)
            a.push_back(i);
        else if (intercepts[i] == 0)
            o.push_back(i);
    }
    if (a.empty() || o.empty()) return out;
    const int na = static_cast<int>(a.size()), no = static_cast<int>(o.size());
    // H_aa at unit diagonal, so that whether it is positive definite does
    // not depend on the intercepts' sizes.
    VectorXd s(na);
    for (int p = 0; p < na; ++p) s[p] = 1.0 / std::sqrt(h(a[p], a[p]));
    MatrixXd haa(na, na), hao(na, no);
    for (int p = 0; p < na; ++p) {
        for (int q = 0; q < na; ++q) haa(p, q) = s[p] * h(a[p], a[q]) * s[q];
        for (int q = 0; q < no; ++q) hao(p, q) = s[p] * h(a[p], o[q]);
    }
    if (!all_numbers(haa) || !all_numbers(hao)) return out;
    const Eigen::LLT<MatrixXd> llt(haa);
    if (llt.info() != Eigen::Success) return out;
    const MatrixXd k = llt.solve(hao);
    for (int p = 0; p < na; ++p) {
        for (int q = 0; q < no; ++q) {
            // The solve ran on S H_aa S and S H_ao, so its result is S^-1 K, and one factor s[p]
            // restores K. With H_aa = 4 and H_ao = 8: s = 0.5, the scaled entries are 1 and 4, k =
            // 4 and kpq = 2 = 8 / 4.
            const double kpq = s[p] * k(p, q);
            if (is_special(kpq) || !(std::fabs(kpq) > kNegligibleCoupling)) continue;
            out.terms_.push_back({a[p], o[q], kpq});
        }
    }
    return out;
}

Centring Centring::followed_by(const Centring& more) const {
    Centring out = *this;
    for (const Term& m : more.terms_) {
        bool merged = false;
        for (Term& t : out.terms_) {
            // A pair already present gets the sum, so each (a, j) keeps a single term; the sum is
            // not tested against kNegligibleCoupling again.
            if (t.a != m.a || t.j != m.j) continue;
            t.k += m.k;
            merged = true;
            break;
        }
        if (!merged) out.terms_.push_back(m);
    }
    return out;
}

double Centring::largest_coupling() const {
    double largest = 0.0;
    for (const Term& t : terms_) largest = std::fmax(largest, std::fabs(t.k));
    return largest;
}

std::pair<double, int> Centring::largest_coupling(const VectorXd& w) const {
    double largest = 0.0;
    int a = -1;
    for (const Term& t : terms_) {
        const double k = std::fabs(t.k) * w[t.a] / w[t.j];
        // The strict comparison leaves the intercept at -1 when no coupling is above zero.
        if (!is_special(k) && k > largest) largest = k, a = t.a;
    }
    return {largest, a};
}

VectorXd Centring::centred(const VectorXd& u) const {
    VectorXd c = u;
    // With one set of flags no index is both an a and a j, so the u[j] read here are never changed
    // by the loop and the order of the terms does not matter.
    for (const Term& t : terms_) c[t.a] += t.k * u[t.j];
    return c;
}

VectorXd Centring::uncentred(const VectorXd& c) const {
    VectorXd u = c;
    for (const Term& t : terms_) u[t.a] -= t.k * c[t.j];
    return u;
}

VectorXd Centring::centred_gradient(const VectorXd& gu) const {
    VectorXd gc = gu;
    for (const Term& t : terms_) gc[t.j] -= t.k * gu[t.a];
    return gc;
}

VectorXd Centring::uncentred_gradient(const VectorXd& gc) const {
    VectorXd gu = gc;
    for (const Term& t : terms_) gu[t.j] += t.k * gc[t.a];
    return gu;
}

// With K = 2 and H = [4 8; 8 20], sign -1 and points false, the row step gives [4 8; 0 4] and the
// column step [4 0; 0 4]: the coupling is gone.
MatrixXd Centring::both_sides(MatrixXd m, double sign, bool points) const {
    if (none()) return m;
    // The rows first, then the columns of the rows' result.
    MatrixXd out = m;
    for (const Term& t : terms_) {
        if (points)
            out.row(t.a) += sign * t.k * m.row(t.j);
        else
            out.row(t.j) += sign * t.k * m.row(t.a);
    }
    // The columns must start from the row step's result: taken from m, the corner in the example
    // would be 4 - 2 * 8 = -12 instead of 4.
    const MatrixXd rows = out;
    for (const Term& t : terms_) {
        if (points)
            out.col(t.a) += sign * t.k * rows.col(t.j);
        else
            out.col(t.j) += sign * t.k * rows.col(t.a);
    }
    return out;
}

MatrixXd Centring::centred_hessian(MatrixXd hu) const {
    return both_sides(std::move(hu), -1.0, false);
}

MatrixXd Centring::uncentred_hessian(MatrixXd hc) const {
    return both_sides(std::move(hc), 1.0, false);
}

MatrixXd Centring::uncentred_covariance(MatrixXd cc) const {
    // Points transform by I - K, hence the sign -1 with points true. For the example, C =
    // diag(0.25, 0.25) becomes [1.25 -0.5; -0.5 0.25], the inverse of H.
    return both_sides(std::move(cc), -1.0, true);
}

}  // namespace pelox::bridge
