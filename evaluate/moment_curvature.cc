// Second derivatives of the RAM form's moments, contracted with the fixed
// weights of the criterion.  With P = T'O_nn T, R = T'O_nx, w = T'o_n for
// the weights O, o of the moments (over all variables, zero at the latent
// ones) and T held fixed,
//   phi = tr(P M) + 2 tr(R (Phi Gamma' + C)) + tr(O_xx Phi) + w'(Wu + Gamma Wm) + o_x'Wm,
//   M = Gamma Phi Gamma' + Gamma C + C'Gamma' + Psi,
// whose only second derivatives pair an element (r, k) of Gamma with
//   Gamma (r', k'):   2 P(r, r') Phi(k, k')
//   Phi (a, b):       2 (Z E_ab)(r, k),  Z = P Gamma + R
//   C (k, j):         2 P(r, j)
//   Wm (k):           w(r);
// the elements of B, through T = (I - B)^-1, pair with every element
// (add_b_curvature).
#include "evaluate/moment_curvature.h"

#include <algorithm>

#include "evaluate/ram_access.h"
#include "packed_index.h"
#include "pelox_codes.h"

namespace pelox::evaluate {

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

// The form's matrices at the evaluation's point and the weights of its
// moments, shared by the second derivatives of Gamma and of B.
struct RamCurvature {
    int32_t u, m;
    const RamWork& work;
    MomentWeights o;
    Dense P, R, phi, z;     // T'O_nn T, T'O_nx, Phi, P Gamma + R
    std::vector<double> w;  // T'o_n
    RamCurvature(const RAMFORM& f, const FORMSIZES& sizes, const RamWork& wk, const double* values,
                 const int32_t* map, const DiscrepancyState& st)
        : u(f.n_endo),
          m(f.n_exo),
          work(wk),
          o(moment_weights(sizes, map, st)),
          P(u, u),
          R(u, m),
          phi(m, m),
          z(u, m),
          w(u, 0.0) {
        Dense ot(u, u);  // O_nn T
        for (int32_t i = 0; i < u; ++i)
            for (int32_t k = 0; k < u; ++k) {
                const double oik = o.nn(i, k);
                if (oik == 0.0) continue;
                for (int32_t j = 0; j < u; ++j) ot(i, j) += oik * t(k, j);
            }
        for (int32_t i = 0; i < u; ++i)
            for (int32_t k = 0; k < u; ++k) {
                const double tki = t(k, i);
                if (tki == 0.0) continue;
                for (int32_t j = 0; j < u; ++j) P(i, j) += tki * ot(k, j);
                for (int32_t c = 0; c < m; ++c) R(i, c) += tki * o.xn(c, k);
                w[i] += tki * o.n[k];
            }
        for_each_element(f, RAM_PII, values, [&](int32_t, int32_t r, int32_t c, double v, double) {
            phi(r, c) = phi(c, r) = v;
        });
        // Z = P Gamma + R over every element of Gamma, fixed ones included.
        z = R;
        for_each_element(f, RAM_GAMMA, values,
                         [&](int32_t, int32_t r, int32_t k, double v, double) {
                             for (int32_t i = 0; i < u; ++i) z(i, k) += P(i, r) * v;
                         });
    }
    // T (work.t holds it by columns).
    double t(int32_t i, int32_t r) const { return work.t[static_cast<size_t>(r) * u + i]; }
};

void add_gamma_curvature(const RAMFORM& f, const RamCurvature& rc, bool means, double weight,
                         double* hessian) {
    const std::vector<Entry> gamma = parm_entries(f, RAM_GAMMA);
    for (size_t e1 = 0; e1 < gamma.size(); ++e1) {
        const Entry& g = gamma[e1];
        for (size_t e2 = e1; e2 < gamma.size(); ++e2) {
            const Entry& h = gamma[e2];
            const double t = 2.0 * g.sign * h.sign * rc.P(g.row, h.row) * rc.phi(g.col, h.col);
            if (e1 == e2)
                hessian[packed_index(g.parm, g.parm)] += weight * t;
            else
                add_pair(hessian, weight, g.parm, h.parm, t);
        }
    }
    const std::vector<Entry> phis = parm_entries(f, RAM_PII);
    const std::vector<Entry> cs = parm_entries(f, RAM_PID);
    const std::vector<Entry> wms = means ? parm_entries(f, RAM_WI) : std::vector<Entry>();
    for (const Entry& g : gamma) {
        const int32_t r = g.row, k = g.col;
        for (const Entry& e : phis) {
            double zeab = 0.0;
            if (e.col == k) zeab += rc.z(r, e.row);
            if (e.row == k && e.row != e.col) zeab += rc.z(r, e.col);
            if (zeab != 0.0) add_pair(hessian, weight, g.parm, e.parm, 2.0 * g.sign * zeab);
        }
        for (const Entry& e : cs)
            if (e.row == k)
                add_pair(hessian, weight, g.parm, e.parm, 2.0 * g.sign * rc.P(r, e.col));
        for (const Entry& e : wms)
            if (e.row == k) add_pair(hessian, weight, g.parm, e.parm, g.sign * rc.w[r]);
    }
}

// The model's matrices at the current values that the derivatives along B
// read: Gamma, C, Psi, Wu and Wm, and from them X = Phi Gamma' + C,
// M = Gamma X + C'Gamma' + Psi and nu = Wu + Gamma Wm.
struct StructureAtValues {
    Dense gam, cm, psi, x, mm;
    std::vector<double> alpha, kappa, nu;
    StructureAtValues(int32_t u, int32_t m)
        : gam(u, m), cm(m, u), psi(u, u), x(m, u), mm(u, u), alpha(u, 0.0), kappa(m, 0.0) {}
};

StructureAtValues structure_at_values(const RAMFORM& f, const RamCurvature& rc,
                                      const double* values, bool means) {
    const int32_t u = rc.u, m = rc.m;
    StructureAtValues s(u, m);
    for_each_element(f, RAM_GAMMA, values,
                     [&](int32_t, int32_t r, int32_t k, double v, double) { s.gam(r, k) += v; });
    for_each_element(f, RAM_PID, values,
                     [&](int32_t, int32_t k, int32_t j, double v, double) { s.cm(k, j) += v; });
    for_each_element(f, RAM_PDD, values, [&](int32_t, int32_t r, int32_t c, double v, double) {
        s.psi(r, c) = s.psi(c, r) = v;
    });
    if (means) {
        for_each_element(f, RAM_WD, values,
                         [&](int32_t, int32_t r, int32_t, double v, double) { s.alpha[r] += v; });
        for_each_element(f, RAM_WI, values,
                         [&](int32_t, int32_t k, int32_t, double v, double) { s.kappa[k] += v; });
    }
    s.x = s.cm;
    s.mm = s.psi;
    s.nu = s.alpha;
    for (int32_t k = 0; k < m; ++k)
        for (int32_t l = 0; l < m; ++l)
            for (int32_t j = 0; j < u; ++j) s.x(k, j) += rc.phi(k, l) * s.gam(j, l);
    for (int32_t i = 0; i < u; ++i)
        for (int32_t k = 0; k < m; ++k) {
            s.nu[i] += s.gam(i, k) * s.kappa[k];
            for (int32_t j = 0; j < u; ++j)
                s.mm(i, j) += s.gam(i, k) * s.x(k, j) + s.cm(k, i) * s.gam(j, k);
        }
    return s;
}

// A·v, or A'·v when transposed.
std::vector<double> times(const Dense& a, const std::vector<double>& v, bool transposed) {
    std::vector<double> out(transposed ? a.cols : a.rows, 0.0);
    for (int32_t i = 0; i < a.rows; ++i)
        for (int32_t j = 0; j < a.cols; ++j)
            (transposed ? out[j] : out[i]) += a(i, j) * (transposed ? v[i] : v[j]);
    return out;
}

double dot(const std::vector<double>& p, const std::vector<double>& q) {
    double sum = 0.0;
    for (size_t i = 0; i < p.size(); ++i) sum += p[i] * q[i];
    return sum;
}

// One entry of B (row r, column c, sign s): dT = a b' with a = s T e_r and
// b = T'e_c, and the vectors its second derivatives read.
struct BEntry {
    int32_t parm, row, col;
    double sign;
    std::vector<double> a, b;
    std::vector<double> oa, ga, mb;   // O_nn a, G a, M b
    std::vector<double> w;            // T'O_nn a
    std::vector<double> z;            // O_xn a
    std::vector<double> gb, gw;       // Gamma'b, Gamma'w
    std::vector<double> xb, xw, phz;  // X b, X w, Phi z
    double oea = 0.0;                 // o_n'a
};

// The parameter entries of B with their vectors.
std::vector<BEntry> b_entries(const RAMFORM& f, const RamCurvature& rc,
                              const StructureAtValues& s) {
    const int32_t u = rc.u;
    std::vector<BEntry> bs;
    for_each_parm_entry(f, RAM_B, [&](int32_t th, int32_t r, int32_t c, double sign) {
        BEntry e;
        e.parm = th;
        e.row = r;
        e.col = c;
        e.sign = sign;
        e.a.resize(u);
        e.b.resize(u);
        for (int32_t i = 0; i < u; ++i) {
            e.a[i] = sign * rc.t(i, r);
            e.b[i] = rc.t(c, i);
        }
        e.oa = times(rc.o.nn, e.a, false);
        e.w.assign(u, 0.0);
        for (int32_t i = 0; i < u; ++i)
            for (int32_t k = 0; k < u; ++k) e.w[i] += rc.t(k, i) * e.oa[k];
        e.z = times(rc.o.xn, e.a, false);
        e.oea = dot(rc.o.n, e.a);
        const std::vector<double> mw = times(s.mm, e.w, false), xz = times(s.x, e.z, true);
        e.ga.resize(u);
        for (int32_t i = 0; i < u; ++i) e.ga[i] = 2.0 * mw[i] + 2.0 * xz[i] + s.nu[i] * e.oea;
        e.mb = times(s.mm, e.b, false);
        e.gb = times(s.gam, e.b, true);
        e.gw = times(s.gam, e.w, true);
        e.xb = times(s.x, e.b, false);
        e.xw = times(s.x, e.w, false);
        e.phz = times(rc.phi, e.z, false);
        bs.push_back(std::move(e));
    });
    return bs;
}

// The pairs of two elements of B:
//   d2T = T dB_g T dB_e T + T dB_e T dB_g T
//       = s_e T(c_g, r_e) a_g b_e' + s_g T(c_e, r_g) a_e b_g'.
void add_b_pairs(const RamCurvature& rc, const std::vector<BEntry>& bs, double weight,
                 double* hessian) {
    for (size_t i = 0; i < bs.size(); ++i)
        for (size_t j = i; j < bs.size(); ++j) {
            const BEntry &e = bs[i], &g = bs[j];
            const double t = e.sign * rc.t(g.col, e.row) * dot(e.b, g.ga) +
                             g.sign * rc.t(e.col, g.row) * dot(g.b, e.ga) +
                             2.0 * dot(g.a, e.oa) * dot(e.b, g.mb);
            if (i == j)
                hessian[packed_index(e.parm, e.parm)] += weight * t;
            else
                add_pair(hessian, weight, e.parm, g.parm, t);
        }
}

// The pairs of an element of B with one of Gamma, Phi, Psi, C, Wu, Wm:
// b_e'(dG) a_e.
void add_b_cross_pairs(const RAMFORM& f, const std::vector<BEntry>& bs,
                       const std::vector<double>& kappa, bool means, double weight,
                       double* hessian) {
    // sym(p, q) over an element (a, b) of a symmetric matrix: p_a q_b + p_b q_a, or p_a q_a.
    auto sym = [](const std::vector<double>& p, const std::vector<double>& q, int32_t a,
                  int32_t b) { return a == b ? p[a] * q[a] : p[a] * q[b] + p[b] * q[a]; };
    const std::vector<Entry> gamma = parm_entries(f, RAM_GAMMA), phis = parm_entries(f, RAM_PII),
                             psis = parm_entries(f, RAM_PDD), cs = parm_entries(f, RAM_PID);
    const std::vector<Entry> wds = means ? parm_entries(f, RAM_WD) : std::vector<Entry>(),
                             wms = means ? parm_entries(f, RAM_WI) : std::vector<Entry>();
    for (const BEntry& e : bs) {
        for (const Entry& g : gamma) {
            const int32_t r = g.row, k = g.col;
            const double t = 2.0 * (e.b[r] * e.xw[k] + e.w[r] * e.xb[k]) + 2.0 * e.b[r] * e.phz[k] +
                             e.b[r] * kappa[k] * e.oea;
            add_pair(hessian, weight, e.parm, g.parm, g.sign * t);
        }
        for (const Entry& g : phis)
            add_pair(hessian, weight, e.parm, g.parm,
                     2.0 * sym(e.gb, e.gw, g.row, g.col) + 2.0 * sym(e.gb, e.z, g.row, g.col));
        for (const Entry& g : psis)
            add_pair(hessian, weight, e.parm, g.parm, 2.0 * sym(e.b, e.w, g.row, g.col));
        for (const Entry& g : cs) {
            const int32_t k = g.row, j = g.col;
            add_pair(hessian, weight, e.parm, g.parm,
                     2.0 * (e.gb[k] * e.w[j] + e.b[j] * e.gw[k]) + 2.0 * e.b[j] * e.z[k]);
        }
        for (const Entry& g : wds)
            add_pair(hessian, weight, e.parm, g.parm, g.sign * e.b[g.row] * e.oea);
        for (const Entry& g : wms) add_pair(hessian, weight, e.parm, g.parm, e.gb[g.row] * e.oea);
    }
}

// The second derivatives that pair an element of B with any element.  With
// G = 2 M T'O_nn + 2 X'O_xn + nu o_n' (X = Phi Gamma' + C, nu = Wu + Gamma Wm)
// the first derivative of phi along dT = a b' is b'G a, so that
//   B e, B f:  s_e T(c_f, r_e) b_e'G a_f + s_f T(c_e, r_f) b_f'G a_e
//              + 2 (a_f'O_nn a_e)(b_e'M b_f)
// and B e with another element is b_e'(dG) a_e, dG = 2 dM T'O_nn + 2 dX'O_xn + dnu o_n'.
void add_b_curvature(const RAMFORM& f, const RamCurvature& rc, const double* values, bool means,
                     double weight, double* hessian) {
    const StructureAtValues s = structure_at_values(f, rc, values, means);
    const std::vector<BEntry> bs = b_entries(f, rc, s);
    add_b_pairs(rc, bs, weight, hessian);
    add_b_cross_pairs(f, bs, s.kappa, means, weight, hessian);
}

void add_ram_curvature(const RAMFORM& f, const FORMSIZES& sizes, const RamWork& work,
                       const double* values, const int32_t* map, const DiscrepancyState& st,
                       double weight, double* hessian) {
    if (f.gamma.parm_count == 0 && f.b.parm_count == 0) return;
    const RamCurvature rc(f, sizes, work, values, map, st);
    add_gamma_curvature(f, rc, st.means, weight, hessian);
    if (f.b.parm_count > 0) add_b_curvature(f, rc, values, st.means, weight, hessian);
}

}  // namespace

bool moment_curvature_known(const MODELREC& model) {
    if (model.form_record == nullptr) return false;
    return model.internal_form == FORM_PATTERN || model.internal_form == FORM_RAM;
}

void add_moment_curvature(const MODELREC& model, const FORMSIZES& sizes, const RamWork& work,
                          const double* values, const int32_t* index_map,
                          const DiscrepancyState& st, double weight, double* hessian) {
    // A pattern form's moments are linear in its parameters.
    if (model.internal_form != FORM_RAM || model.form_record == nullptr) return;
    add_ram_curvature(*static_cast<const RAMFORM*>(model.form_record), sizes, work, values,
                      index_map, st, weight, hessian);
}

}  // namespace pelox::evaluate
