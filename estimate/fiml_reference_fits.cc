// Saturated and baseline fits of a FIML group.
#include "estimate/fiml_reference_fits.h"

#include <algorithm>
#include <cmath>

#include "numeric/cholesky_packed.h"
#include "packed_index.h"

namespace {

using pelox::packed_index;
using pelox::packed_size;

// Sums over every observation of x and x x' (full p x p), with the
// complete observations from their moments.
struct Sums {
    double n = 0.0;
    std::vector<double> x, xx;
    explicit Sums(int32_t p) : x(p, 0.0), xx(static_cast<size_t>(p) * p, 0.0) {}
};

void add_complete(const FimlGroupData& g, Sums& t) {
    if (!g.complete_moments || !(g.nobs > 0.0)) return;
    const int32_t p = g.p;
    t.n += g.nobs;
    for (int32_t i = 0; i < p; ++i) {
        t.x[i] += g.nobs * g.s_means[i];
        for (int32_t j = 0; j < p; ++j)
            t.xx[i * p + j] += g.nobs * (g.s[packed_index(i, j)] + g.s_means[i] * g.s_means[j]);
    }
}

// Available-case means and variances, the covariances 0.
int32_t available_case_start(const FimlGroupData& g, ReferenceFit& out) {
    const int32_t p = g.p;
    std::vector<double> n(p, 0.0), s1(p, 0.0), s2(p, 0.0);
    if (g.complete_moments && g.nobs > 0.0)
        for (int32_t j = 0; j < p; ++j) {
            n[j] += g.nobs;
            s1[j] += g.nobs * g.s_means[j];
            s2[j] += g.nobs * (g.s[packed_index(j, j)] + g.s_means[j] * g.s_means[j]);
        }
    if (g.cases != nullptr)
        for (const FimlBlock& b : g.cases->blocks)
            for (size_t a = 0; a < b.present.size(); ++a) {
                const int32_t j = b.present[a];
                n[j] += b.count;
                s1[j] += b.count * b.mean[a];
                s2[j] += b.count * (b.cov[packed_index(a, a)] + b.mean[a] * b.mean[a]);
            }
    out.mu.assign(p, 0.0);
    out.sigma.assign(packed_size(p), 0.0);
    out.iterations = 0;
    for (int32_t j = 0; j < p; ++j) {
        if (!(n[j] > 0.0)) return REFFIT_NO_OBSERVATIONS;
        out.mu[j] = s1[j] / n[j];
        // Raw second moments about the observed mean, never below zero.
        out.sigma[packed_index(j, j)] = std::max(s2[j] / n[j] - out.mu[j] * out.mu[j], 0.0);
    }
    return REFFIT_OK;
}

// One block's expected sums at the current moments: with o the present
// and m the missing variables, B = S_mo S_oo^-1, a = mu_m - B mu_o and
// C = S_mm - B S_om, E[x_m | x_o] = a + B x_o and Cov[x_m | x_o] = C.
int32_t add_block(const FimlBlock& b, const std::vector<double>& sigma,
                  const std::vector<double>& mu, int32_t p, Sums& t) {
    const std::vector<int32_t>& o = b.present;
    std::vector<int32_t> m;
    for (int32_t v = 0, k = 0; v < p; ++v) {
        if (k < static_cast<int32_t>(o.size()) && o[k] == v)
            ++k;
        else
            m.push_back(v);
    }
    const size_t no = o.size(), nm = m.size();
    // Raw second moments of the present values.
    std::vector<double> m2(no * no);
    for (size_t a = 0; a < no; ++a)
        for (size_t c = 0; c < no; ++c)
            m2[a * no + c] = b.cov[packed_index(a, c)] + b.mean[a] * b.mean[c];
    std::vector<double> inv(packed_size(no));
    compact_packed(sigma.data(), o, inv.data());
    double det[2];
    if (no > 0 && pelox::invert_packed_spd(static_cast<int>(no), 0.0, det, inv.data()) != 0)
        return REFFIT_NOT_POSITIVE;
    std::vector<double> B(nm * no, 0.0), a_vec(nm, 0.0), C(nm * nm, 0.0);
    for (size_t r = 0; r < nm; ++r)
        for (size_t c = 0; c < no; ++c) {
            double s = 0.0;
            for (size_t k = 0; k < no; ++k)
                s += sigma[packed_index(m[r], o[k])] * inv[packed_index(k, c)];
            B[r * no + c] = s;
        }
    for (size_t r = 0; r < nm; ++r) {
        double s = mu[m[r]];
        for (size_t c = 0; c < no; ++c) s -= B[r * no + c] * mu[o[c]];
        a_vec[r] = s;
        for (size_t q = 0; q < nm; ++q) {
            double cv = sigma[packed_index(m[r], m[q])];
            for (size_t c = 0; c < no; ++c) cv -= B[r * no + c] * sigma[packed_index(o[c], m[q])];
            C[r * nm + q] = cv;
        }
    }
    const double n = b.count;
    t.n += n;
    // E[x_m] = a + B xbar, E[x_m x_o'] = a xbar' + B M2.
    std::vector<double> ex(nm), bm2(nm * no);
    for (size_t r = 0; r < nm; ++r) {
        double s = a_vec[r];
        for (size_t c = 0; c < no; ++c) s += B[r * no + c] * b.mean[c];
        ex[r] = s;
        for (size_t c = 0; c < no; ++c) {
            double v = 0.0;
            for (size_t k = 0; k < no; ++k) v += B[r * no + k] * m2[k * no + c];
            bm2[r * no + c] = v;
        }
    }
    for (size_t a = 0; a < no; ++a) {
        t.x[o[a]] += n * b.mean[a];
        for (size_t c = 0; c < no; ++c) t.xx[o[a] * p + o[c]] += n * m2[a * no + c];
    }
    for (size_t r = 0; r < nm; ++r) {
        t.x[m[r]] += n * ex[r];
        for (size_t c = 0; c < no; ++c) {
            const double v = n * (a_vec[r] * b.mean[c] + bm2[r * no + c]);
            t.xx[m[r] * p + o[c]] += v;
            t.xx[o[c] * p + m[r]] += v;
        }
        // E[x_m x_m'] = a a' + a xbar'B' + B xbar a' + B M2 B' + C.
        for (size_t q = 0; q < nm; ++q) {
            double bxq = 0.0, bm2b = 0.0;
            for (size_t c = 0; c < no; ++c) {
                bxq += B[q * no + c] * b.mean[c];
                bm2b += bm2[r * no + c] * B[q * no + c];
            }
            const double bxr = ex[r] - a_vec[r];
            t.xx[m[r] * p + m[q]] +=
                n * (a_vec[r] * a_vec[q] + a_vec[r] * bxq + bxr * a_vec[q] + bm2b + C[r * nm + q]);
        }
    }
    return REFFIT_OK;
}

}  // namespace

const char* reference_fit_status_name(int32_t status) {
    switch (status) {
        case REFFIT_OK:
            return "ok";
        case REFFIT_NOT_CONVERGED:
            return "not converged";
        case REFFIT_NOT_POSITIVE:
            return "not positive definite";
        case REFFIT_NO_OBSERVATIONS:
            return "variable never observed";
        default:
            return "unknown reference-fit status";
    }
}

int32_t fit_saturated_fiml(const FimlGroupData& g, ReferenceFit& out) {
    const int32_t p = g.p;
    if (const int32_t rc = available_case_start(g, out); rc != REFFIT_OK) return rc;
    bool converged = false;
    while (!converged && out.iterations < kMaxEmIterations) {
        Sums t(p);
        add_complete(g, t);
        if (g.cases != nullptr)
            for (const FimlBlock& b : g.cases->blocks)
                if (const int32_t rc = add_block(b, out.sigma, out.mu, p, t); rc != REFFIT_OK)
                    return rc;
        ++out.iterations;
        double change = 0.0;
        std::vector<double> mu(p);
        for (int32_t i = 0; i < p; ++i) mu[i] = t.x[i] / t.n;
        for (int32_t i = 0; i < p; ++i) {
            change =
                std::max(change, std::fabs(mu[i] - out.mu[i]) / std::max(1.0, std::fabs(mu[i])));
            for (int32_t j = 0; j <= i; ++j) {
                const double s = t.xx[i * p + j] / t.n - mu[i] * mu[j];
                double& old = out.sigma[packed_index(i, j)];
                change = std::max(change, std::fabs(s - old) / std::max(1.0, std::fabs(s)));
                old = s;
            }
        }
        out.mu = mu;
        converged = change <= kEmTolerance;
    }
    if (!converged) return REFFIT_NOT_CONVERGED;
    return fiml_value_at(g, out.sigma.data(), out.mu.data(), &out.value) == 0 ? REFFIT_OK
                                                                              : REFFIT_NOT_POSITIVE;
}

int32_t fit_baseline_fiml(const FimlGroupData& g, ReferenceFit& out) {
    if (const int32_t rc = available_case_start(g, out); rc != REFFIT_OK) return rc;
    return fiml_value_at(g, out.sigma.data(), out.mu.data(), &out.value) == 0 ? REFFIT_OK
                                                                              : REFFIT_NOT_POSITIVE;
}
