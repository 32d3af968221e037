// Second derivatives of the RAM form's moments, contracted with the fixed
// weights of the criterion.  With P = T'O_nn T, R = T'O_nx, w = T'o_n for
// the weights O, o of the moments (over all variables, zero at the latent
// ones) and T fixed,
//   phi = tr(P M) + 2 tr(R (Phi Gamma' + C)) + tr(O_xx Phi) + w'(Wu + Gamma Wm) + o_x'Wm,
//   M = Gamma Phi Gamma' + Gamma C + C'Gamma' + Psi,
// whose only second derivatives pair an element (r, k) of Gamma with
//   Gamma (r', k'):   2 P(r, r') Phi(k, k')
//   Phi (a, b):       2 (Z E_ab)(r, k),  Z = P Gamma + R
//   C (k, j):         2 P(r, j)
//   Wm (k):           w(r).
#include "evaluate/moment_curvature.h"

#include <algorithm>

#include "evaluate/ram_access.h"
#include "packed_index.h"
#include "pelox_codes.h"

namespace {

using pelox::packed_index;

// Dense row-major matrix of doubles.
struct Dense {
    int32_t rows = 0, cols = 0;
    std::vector<double> v;
    Dense(int32_t r, int32_t c) : rows(r), cols(c), v(static_cast<size_t>(r) * c, 0.0) {}
    double& operator()(int32_t i, int32_t j) { return v[static_cast<size_t>(i) * cols + j]; }
    double operator()(int32_t i, int32_t j) const { return v[static_cast<size_t>(i) * cols + j]; }
};

// The weights of the model's moments: minus K and minus 2 J read through
// the group's map, in the layout the map follows (assemble_implied_moments).
struct MomentWeights {
    Dense nn, xn, xx;          // O_nn (u x u), O_xn (m x u), O_xx (m x m)
    std::vector<double> n, x;  // o_n, o_x
    MomentWeights(int32_t u, int32_t m) : nn(u, u), xn(m, u), xx(m, m), n(u, 0.0), x(m, 0.0) {}
};

MomentWeights moment_weights(const FORMSIZES& s, const int32_t* map, const DiscrepancyState& st) {
    const int32_t u = s.n_endo, m = s.n_exo, p = s.n_exo_obs;
    const int32_t L = observed_endo_count(s);
    MomentWeights w(u, m);
    // -K by packed position of the group's covariances.
    std::vector<double> minus_k(st.a.size());
    for (int32_t i = 0; i < st.p; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            const int64_t pos = packed_index(i, j);
            minus_k[pos] = -(st.a[pos] + (st.means ? st.j[i] * st.j[j] : 0.0));
        }
    auto k_at = [&](int32_t pos) { return minus_k[pos]; };
    int64_t at = 0;
    for (int32_t i = 0; i < L; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            const int32_t pos = map[at++];
            if (pos >= 0) w.nn(i, j) = w.nn(j, i) = k_at(pos);
        }
    for (int32_t k = 0; k < p; ++k)
        for (int32_t i = 0; i < L; ++i) {
            const int32_t pos = map[at++];
            if (pos >= 0) w.xn(k, i) = k_at(pos);
        }
    for (int32_t k = 0; k < p; ++k)
        for (int32_t l = 0; l <= k; ++l) {
            const int32_t pos = map[at++];
            if (pos >= 0) w.xx(k, l) = w.xx(l, k) = k_at(pos);
        }
    if (!st.means) return w;
    for (int32_t i = 0; i < L; ++i) {
        const int32_t pos = map[at++];
        if (pos >= 0) w.n[i] = -2.0 * st.j[pos];
    }
    for (int32_t k = 0; k < p; ++k) {
        const int32_t pos = map[at++];
        if (pos >= 0) w.x[k] = -2.0 * st.j[pos];
    }
    return w;
}

// One parameter entry of a block: parameter, row, column and sign.
struct Entry {
    int32_t parm, row, col;
    double sign;
};

std::vector<Entry> parm_entries(const RAMFORM& f, int32_t block) {
    std::vector<Entry> out;
    for_each_parm_entry(f, block, [&](int32_t th, int32_t r, int32_t c, double s) {
        out.push_back({th, r, c, s});
    });
    return out;
}

// Adds the second derivative t of a pair of distinct entries of parameters
// a and b (twice when they are one parameter: the pair and its mirror).
void add_pair(double* hessian, double weight, int64_t a, int64_t b, double t) {
    hessian[packed_index(std::max(a, b), std::min(a, b))] += (a == b ? 2.0 : 1.0) * weight * t;
}

void add_ram_curvature(const RAMFORM& f, const FORMSIZES& sizes, const RamWork& work,
                       const double* values, const int32_t* map, const DiscrepancyState& st,
                       double weight, double* hessian) {
    const std::vector<Entry> gamma = parm_entries(f, RAM_GAMMA);
    if (gamma.empty()) return;
    const int32_t u = f.n_endo, m = f.n_exo;
    const MomentWeights o = moment_weights(sizes, map, st);
    // T by columns (work.t), then P = T'O_nn T, R = T'O_nx and w = T'o_n.
    auto t_at = [&](int32_t i, int32_t r) { return work.t[static_cast<size_t>(r) * u + i]; };
    Dense ot(u, u);  // O_nn T
    for (int32_t i = 0; i < u; ++i)
        for (int32_t k = 0; k < u; ++k) {
            const double oik = o.nn(i, k);
            if (oik == 0.0) continue;
            for (int32_t j = 0; j < u; ++j) ot(i, j) += oik * t_at(k, j);
        }
    Dense P(u, u), R(u, m);
    std::vector<double> w(u, 0.0);
    for (int32_t i = 0; i < u; ++i)
        for (int32_t k = 0; k < u; ++k) {
            const double tki = t_at(k, i);
            if (tki == 0.0) continue;
            for (int32_t j = 0; j < u; ++j) P(i, j) += tki * ot(k, j);
            for (int32_t c = 0; c < m; ++c) R(i, c) += tki * o.xn(c, k);
            w[i] += tki * o.n[k];
        }
    Dense phi(m, m), z = R;
    for_each_element(f, RAM_PII, values, [&](int32_t, int32_t r, int32_t c, double v, double) {
        phi(r, c) = phi(c, r) = v;
    });
    // Z = P Gamma + R over every element of Gamma, fixed ones included.
    for_each_element(f, RAM_GAMMA, values, [&](int32_t, int32_t r, int32_t k, double v, double) {
        for (int32_t i = 0; i < u; ++i) z(i, k) += P(i, r) * v;
    });
    for (size_t e1 = 0; e1 < gamma.size(); ++e1) {
        const Entry& g = gamma[e1];
        for (size_t e2 = e1; e2 < gamma.size(); ++e2) {
            const Entry& h = gamma[e2];
            const double t = 2.0 * g.sign * h.sign * P(g.row, h.row) * phi(g.col, h.col);
            if (e1 == e2)
                hessian[packed_index(g.parm, g.parm)] += weight * t;
            else
                add_pair(hessian, weight, g.parm, h.parm, t);
        }
    }
    const std::vector<Entry> phis = parm_entries(f, RAM_PII);
    const std::vector<Entry> cs = parm_entries(f, RAM_PID);
    const std::vector<Entry> wms = st.means ? parm_entries(f, RAM_WI) : std::vector<Entry>();
    for (const Entry& g : gamma) {
        const int32_t r = g.row, k = g.col;
        for (const Entry& e : phis) {
            double zeab = 0.0;
            if (e.col == k) zeab += z(r, e.row);
            if (e.row == k && e.row != e.col) zeab += z(r, e.col);
            if (zeab != 0.0) add_pair(hessian, weight, g.parm, e.parm, 2.0 * g.sign * zeab);
        }
        for (const Entry& e : cs)
            if (e.row == k) add_pair(hessian, weight, g.parm, e.parm, 2.0 * g.sign * P(r, e.col));
        for (const Entry& e : wms)
            if (e.row == k) add_pair(hessian, weight, g.parm, e.parm, g.sign * w[r]);
    }
}

}  // namespace

bool moment_curvature_known(const MODELREC& model) {
    if (model.form_record == nullptr) return false;
    if (model.internal_form == FORM_PATTERN) return true;
    if (model.internal_form != FORM_RAM) return false;
    return static_cast<const RAMFORM*>(model.form_record)->b.parm_count == 0;
}

void add_moment_curvature(const MODELREC& model, const FORMSIZES& sizes, const RamWork& work,
                          const double* values, const int32_t* index_map,
                          const DiscrepancyState& st, double weight, double* hessian) {
    // A pattern form's moments are linear in its parameters.
    if (model.internal_form != FORM_RAM || model.form_record == nullptr) return;
    add_ram_curvature(*static_cast<const RAMFORM*>(model.form_record), sizes, work, values,
                      index_map, st, weight, hessian);
}
