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

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// T = (I - B)^-1 by exchanges on the diagonal, whose singularity test does
// not depend on the variables' units: a large path between two dependent
// variables is no singularity, a loop of gain 1 is, and the point cannot be
// evaluated.
bool form_t_matrix(const RAMFORM& f, const double* pv, double tol, std::vector<double>& t) {
    const int u = f.n_endo;
    std::vector<double> m(static_cast<size_t>(u) * u, 0.0);  // row major
    t.assign(static_cast<size_t>(u) * u, 0.0);
    for (int i = 0; i < u; ++i) m[i * u + i] = 1.0;
    for_each_element(f, RAM_B, pv, [&](int32_t, int32_t r, int32_t c, double v, double) {
        m[static_cast<size_t>(r) * u + c] -= v;
    });
    if (!pelox::numeric::invert_diagonal_pivoting(u, m.data(), tol)) return false;
    for (int i = 0; i < u; ++i)
        for (int j = 0; j < u; ++j) t[static_cast<size_t>(j) * u + i] = m[i * u + j];
    return true;
}

// T (the identity without B) and T Gamma, columns contiguous; false when
// I - B is singular.
bool form_t_and_t_gamma(const RAMFORM& f, const double* pv, double tol, RamWork& w) {
    const int u = f.n_endo, m = f.n_exo;
    if (u > 0) {
        if (f.no_b) {
            w.t.assign(static_cast<size_t>(u) * u, 0.0);
            for (int i = 0; i < u; ++i) w.t[static_cast<size_t>(i) * u + i] = 1.0;
        } else if (!form_t_matrix(f, pv, tol, w.t)) {
            return false;
        }
    }
    w.t_gamma.assign(static_cast<size_t>(u) * m, 0.0);
    for_each_element(f, RAM_GAMMA, pv, [&](int32_t, int32_t r, int32_t k, double v, double) {
        for (int i = 0; i < u; ++i)
            w.t_gamma[static_cast<size_t>(k) * u + i] += v * w.t[static_cast<size_t>(r) * u + i];
    });
    return true;
}

// Per endogenous variable of the form: 1 when it is an observed one.
std::vector<uint8_t> observed_endogenous(const RAMFORM& f) {
    const int u = f.n_endo;
    std::vector<uint8_t> observed(u, 0);
    for (int i = 0; i < u; ++i) {
        const int32_t natural =
            f.recursive && f.variable_refs != nullptr && f.variable_refs[i] != nullptr
                ? f.variable_refs[i]->index
                : i;
        observed[i] = natural >= 0 && natural < f.n_endo_obs ? 1 : 0;
    }
    return observed;
}

// The columns of T and T Gamma, and the symmetric updates of a triangle
// of the endogenous variables from them.
struct TColumns {
    int u;
    const double* t;
    const double* t_gamma;
    std::vector<int32_t> support;

    const double* tcol(int r) const { return t + static_cast<size_t>(r) * u; }
    const double* gcol(int k) const { return t_gamma + static_cast<size_t>(k) * u; }
    // a b' + b a' (or a a' once when `once`) into the packed triangle tgt.
    void add_sym(double* tgt, const double* a, const double* b, double s, bool once) {
        if (once)
            add_symmetric_rank1(tgt, a, s, u, support);
        else
            add_symmetric_rank2(tgt, a, b, s, u, support);
    }
};

// The covariances: Psi, C and Phi into the endogenous triangle, the cross
// rows (exogenous k, endogenous) and the exogenous triangle; with the
// latent-score requests also the residual and exogenous covariances.
void add_ram_covariances(const RAMFORM& f, const double* pv, int32_t request, bool extras,
                         TColumns& tc, double* endo, double* cross, double* exo, RamWork& w) {
    const int u = f.n_endo;
    // Request 6 keeps the residual part among observed endogenous variables.
    const std::vector<uint8_t> observed =
        request == REQ_SCORES_OBSERVED ? observed_endogenous(f) : std::vector<uint8_t>();
    // Psi: T Psi T'.
    for_each_element(f, RAM_PDD, pv, [&](int32_t, int32_t r, int32_t c, double v, double) {
        if (request == REQ_SCORES_OBSERVED && r >= 0 && r < u && c >= 0 && c < u && observed[r] &&
            observed[c]) {
            tc.add_sym(w.residual_cov.data(), tc.tcol(r), tc.tcol(c), v, r == c);
        }
        tc.add_sym(endo, tc.tcol(r), tc.tcol(c), v, r == c);
    });
    if (request == REQ_SCORES_ALL)
        std::copy(endo, endo + w.residual_cov.size(), w.residual_cov.begin());
    // C (exogenous k, endogenous residual j): Cov(xi_k, eta) += c t_j; Cov(eta)
    // gains c (t_j g_k' + g_k t_j').
    for_each_element(f, RAM_PID, pv, [&](int32_t, int32_t k, int32_t j, double v, double) {
        for (int i = 0; i < u; ++i) cross[static_cast<size_t>(k) * u + i] += v * tc.tcol(j)[i];
        tc.add_sym(endo, tc.tcol(j), tc.gcol(k), v, false);
    });
    // Phi: TG Phi TG', Phi TG' into the cross rows, Phi itself.
    for_each_element(f, RAM_PII, pv, [&](int32_t, int32_t r, int32_t c, double v, double) {
        tc.add_sym(endo, tc.gcol(r), tc.gcol(c), v, r == c);
        for (int i = 0; i < u; ++i) {
            cross[static_cast<size_t>(r) * u + i] += v * tc.gcol(c)[i];
            if (r != c) cross[static_cast<size_t>(c) * u + i] += v * tc.gcol(r)[i];
        }
        exo[packed_index(r, c)] += v;
    });
    if (extras) std::copy(exo, exo + w.exo_cov.size(), w.exo_cov.begin());
}

// The means: T Wu (kept as the intercept means of the latent-score
// requests), then T Gamma Wm and Wm.
void add_ram_means(const RAMFORM& f, const double* pv, bool extras, const TColumns& tc, double* mu,
                   RamWork& w) {
    const int u = f.n_endo;
    for_each_element(f, RAM_WD, pv, [&](int32_t, int32_t r, int32_t, double v, double) {
        for (int i = 0; i < u; ++i) mu[i] += v * tc.tcol(r)[i];
    });
    if (extras) std::copy(mu, mu + u, w.intercept_means.begin());
    for_each_element(f, RAM_WI, pv, [&](int32_t, int32_t k, int32_t, double v, double) {
        for (int i = 0; i < u; ++i) mu[i] += v * tc.gcol(k)[i];
        mu[u + k] += v;
    });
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
    if (!form_t_and_t_gamma(f, pv, tol, w)) return EVAL_NOT_EVALUABLE;
    TColumns tc{u, w.t.data(), w.t_gamma.data(), {}};
    double* endo = out.moments;
    double* cross = endo + packed_size(u);
    double* exo = cross + static_cast<size_t>(m) * u;
    // Extra outputs of the latent-score requests.
    const bool extras = request == REQ_SCORES_OBSERVED || request == REQ_SCORES_ALL;
    w.intercept_means.assign(extras ? u : 0, 0.0);
    w.residual_cov.assign(extras ? packed_size(u) : 0, 0.0);
    w.exo_cov.assign(extras ? packed_size(m) : 0, 0.0);
    add_ram_covariances(f, pv, request, extras, tc, endo, cross, exo, w);
    if (out.has_means) add_ram_means(f, pv, extras, tc, out.means, w);
    if (derivatives && model != nullptr) compute_ram_derivatives(f, *model, out, w);
    return EVAL_OK;
}

}  // namespace pelox::evaluate
