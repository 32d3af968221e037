// The RAM form: implied covariances and means of all variables from the
// sparse entry lists of B, Gamma, Psi, Phi, C, Wu and Wm.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "evaluate/model_forms_eval.h"
#include "evaluate/ram_access.h"
#include "evaluate/symmetric_update.h"
#include "numeric/gauss_jordan_inverse.h"
#include "packed_index.h"

namespace {

using pelox::packed_index;
using pelox::packed_size;

// T = (I - B)^-1 by Gauss-Jordan elimination with partial pivoting.  A pivot
// whose magnitude is not above tol times the largest magnitude in I - B
// marks I - B as singular: the point cannot be evaluated.
bool form_t_matrix(const RAMFORM& f, const double* pv, double tol, std::vector<double>& t) {
    const int u = f.n_endo;
    std::vector<double> m(static_cast<size_t>(u) * u, 0.0);  // row major
    t.assign(static_cast<size_t>(u) * u, 0.0);
    for (int i = 0; i < u; ++i) m[i * u + i] = 1.0;
    for_each_element(f, RAM_B, pv, [&](int32_t, int32_t r, int32_t c, double v, double) {
        m[static_cast<size_t>(r) * u + c] -= v;
    });
    if (!pelox::invert_gauss_jordan(u, m.data(), tol)) return false;
    for (int i = 0; i < u; ++i)
        for (int j = 0; j < u; ++j) t[static_cast<size_t>(j) * u + i] = m[i * u + j];
    return true;
}

}  // namespace

int32_t compute_ram_moments(const RAMFORM& f, const MODELREC* model, MOMENTDERIV& out,
                            bool derivatives, double tol, RamWork* work_in, int32_t request) {
    const int u = f.n_endo, m = f.n_exo, n = u + m;
    const double* pv = out.parameter_vector;
    RamWork local;
    RamWork& w = work_in ? *work_in : local;
    const size_t ncov = packed_size(n);
    std::memset(out.moments, 0, sizeof(double) * moments_buffer_size(n, out.has_means != 0));
    out.means = out.has_means ? out.moments + ncov : nullptr;
    if (!std::isgreater(tol, 0.0)) tol = kDefaultSingularity;

    // T and T Gamma, columns contiguous.
    if (u > 0) {
        if (f.no_b) {
            w.t.assign(static_cast<size_t>(u) * u, 0.0);
            for (int i = 0; i < u; ++i) w.t[static_cast<size_t>(i) * u + i] = 1.0;
        } else if (!form_t_matrix(f, pv, tol, w.t)) {
            return EVAL_NOT_EVALUABLE;
        }
    }
    w.t_gamma.assign(static_cast<size_t>(u) * m, 0.0);
    for_each_element(f, RAM_GAMMA, pv, [&](int32_t, int32_t r, int32_t k, double v, double) {
        for (int i = 0; i < u; ++i)
            w.t_gamma[static_cast<size_t>(k) * u + i] += v * w.t[static_cast<size_t>(r) * u + i];
    });
    const double* T = w.t.data();
    const double* G = w.t_gamma.data();
    auto tcol = [&](int r) { return T + static_cast<size_t>(r) * u; };
    auto gcol = [&](int k) { return G + static_cast<size_t>(k) * u; };

    double* endo = out.moments;
    double* cross = endo + packed_size(u);
    double* exo = cross + static_cast<size_t>(m) * u;
    // a b' + b a' (or a a' once when `once`) into the endogenous triangle.
    std::vector<int32_t> support;
    auto add_sym_to = [u, &support](double* tgt, const double* a, const double* b, double s,
                                    bool once) {
        if (once)
            add_symmetric_rank1(tgt, a, s, u, support);
        else
            add_symmetric_rank2(tgt, a, b, s, u, support);
    };
    auto add_sym = [&](const double* a, const double* b, double s, bool once) {
        add_sym_to(endo, a, b, s, once);
    };
    // Extra outputs of the latent-score requests.
    const bool extras = request == REQ_SCORES_OBSERVED || request == REQ_SCORES_ALL;
    w.intercept_means.assign(extras ? u : 0, 0.0);
    w.residual_cov.assign(extras ? packed_size(u) : 0, 0.0);
    w.exo_cov.assign(extras ? packed_size(m) : 0, 0.0);
    // Request 6 keeps the residual part among observed endogenous variables.
    std::vector<uint8_t> observed;
    if (request == REQ_SCORES_OBSERVED) {
        observed.assign(u, 0);
        for (int i = 0; i < u; ++i) {
            const int32_t natural =
                f.recursive && f.variable_refs != nullptr && f.variable_refs[i] != nullptr
                    ? f.variable_refs[i]->index
                    : i;
            observed[i] = natural >= 0 && natural < f.n_endo_obs ? 1 : 0;
        }
    }
    // Psi: T Psi T'.
    for_each_element(f, RAM_PDD, pv, [&](int32_t, int32_t r, int32_t c, double v, double) {
        if (request == REQ_SCORES_OBSERVED && r >= 0 && r < u && c >= 0 && c < u && observed[r] &&
            observed[c]) {
            add_sym_to(w.residual_cov.data(), tcol(r), tcol(c), v, r == c);
        }
        add_sym(tcol(r), tcol(c), v, r == c);
    });
    if (request == REQ_SCORES_ALL)
        std::copy(endo, endo + w.residual_cov.size(), w.residual_cov.begin());
    // C (exogenous k, endogenous residual j): Cov(xi_k, eta) += c t_j; Cov(eta)
    // gains c (t_j g_k' + g_k t_j').
    for_each_element(f, RAM_PID, pv, [&](int32_t, int32_t k, int32_t j, double v, double) {
        for (int i = 0; i < u; ++i) cross[static_cast<size_t>(k) * u + i] += v * tcol(j)[i];
        add_sym(tcol(j), gcol(k), v, false);
    });
    // Phi: TG Phi TG', Phi TG' into the cross rows, Phi itself.
    for_each_element(f, RAM_PII, pv, [&](int32_t, int32_t r, int32_t c, double v, double) {
        add_sym(gcol(r), gcol(c), v, r == c);
        for (int i = 0; i < u; ++i) {
            cross[static_cast<size_t>(r) * u + i] += v * gcol(c)[i];
            if (r != c) cross[static_cast<size_t>(c) * u + i] += v * gcol(r)[i];
        }
        const int hi = r > c ? r : c, lo = r > c ? c : r;
        exo[packed_index(hi, lo)] += v;
    });
    if (extras) std::copy(exo, exo + w.exo_cov.size(), w.exo_cov.begin());
    if (out.has_means) {
        double* mu = out.means;
        for_each_element(f, RAM_WD, pv, [&](int32_t, int32_t r, int32_t, double v, double) {
            for (int i = 0; i < u; ++i) mu[i] += v * tcol(r)[i];
        });
        if (extras) std::copy(mu, mu + u, w.intercept_means.begin());
        for_each_element(f, RAM_WI, pv, [&](int32_t, int32_t k, int32_t, double v, double) {
            for (int i = 0; i < u; ++i) mu[i] += v * gcol(k)[i];
            mu[u + k] += v;
        });
    }
    if (derivatives && model != nullptr) compute_ram_derivatives(f, *model, out, w);
    return EVAL_OK;
}
