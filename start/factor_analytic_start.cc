// The factor-analytic start of a FACTOR model: unique variances from the
// inverse of the covariance matrix, principal factors of the reduced matrix
// S - Psi, turned to the echelon form of an exploratory model by a QR
// factorization or towards the known loadings by an orthogonal Procrustes
// rotation (Schoenemann 1966).
#include <algorithm>
#include <cmath>
#include <vector>

#include "languages/factor_language.h"
#include "numeric/cholesky_packed.h"
#include "numeric/qr_pivoted.h"
#include "numeric/symmetric_eigen.h"
#include "start/start_methods.h"
#include "start/start_support.h"
#include "start/target_rotation.h"

using namespace startwork;

namespace {

// A diagonal element of S^-1 below this makes S count as singular.
constexpr double kTinyInverseDiagonal = 1.110223024625157e-16;
// Eigenvalues of the principal factors must lie above this.
constexpr double kTinyEigenvalue = 1.491668147e-154;
// Rank tolerance of the echelon QR.
constexpr double kQrTolerance = 1e-8;
// Proposals: loadings at least this far from 0, unique variances at least
// the second.
constexpr double kMinLoading = 0.01;
constexpr double kMinUnique = 0.1;
// The ridge added to the diagonal when neither S - Psi nor S has k
// positive eigenvalues.
constexpr double kRidge = 0.001;

struct Eigen {
    std::vector<double> values, vectors;  // vector j at vectors[j n ..]
};

// The k largest eigenvalues and their vectors of the packed matrix a
// (order n); false when the solver fails or an eigenvalue is not above
// the threshold.
bool leading_eigen(const std::vector<double>& a, int n, int k, double threshold, Eigen* out,
                   double* last) {
    std::vector<double> copy(a), work(static_cast<size_t>(9) * n);
    out->values.assign(static_cast<size_t>(n), 0.0);
    out->vectors.assign(static_cast<size_t>(n) * std::max(k, 1), 0.0);
    const int rc = pelox::compute_symmetric_eigen_packed(n, copy.data(), out->values.data(), k,
                                                         out->vectors.data(), work.data());
    if (rc < 0) return false;
    *last = k > 0 ? out->values[static_cast<size_t>(k - 1)] : 0.0;
    for (int j = 0; j < k; ++j)
        if (!(out->values[static_cast<size_t>(j)] > threshold)) return false;
    return true;
}

// Inverse diagonal of S, or false when S counts as singular.
bool inverse_diagonal(const std::vector<double>& S, int p, std::vector<double>* d) {
    std::vector<double> inv(S);
    double det[2];
    if (pelox::invert_packed_spd_scaled(p, singularity_tolerance(), det, inv.data()) != 0)
        return false;
    d->resize(static_cast<size_t>(p));
    for (int i = 0; i < p; ++i) {
        (*d)[static_cast<size_t>(i)] = inv[packed_index(i, i)];
        if (!((*d)[static_cast<size_t>(i)] >= kTinyInverseDiagonal)) return false;
    }
    return true;
}

double& at(std::vector<double>& L, int p, int i, int j) {
    return L[static_cast<size_t>(j) * p + i];
}

// Echelon form: L = R' from the QR factorization of L'; false when a
// column of L' is deficient.
bool echelon(std::vector<double>& L, int p, int k) {
    std::vector<double> B(static_cast<size_t>(k) * p), rdiag(static_cast<size_t>(p) + k),
        work(static_cast<size_t>(p) + 1);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < p; ++i) B[static_cast<size_t>(j) * p + i] = at(L, p, i, j);
    if (pelox::factor_qr_pivoted(k, p, 0, p, 0, nullptr, kQrTolerance, B.data(), nullptr,
                                 rdiag.data(), work.data()) != 0) {
        return false;
    }
    for (int c = 0; c < k; ++c) {
        for (int r = 0; r < p; ++r) {
            at(L, p, r, c) = r < c    ? 0.0
                             : r == c ? rdiag[static_cast<size_t>(c)]
                                      : B[static_cast<size_t>(c) * p + r];
        }
    }
    return true;
}

}  // namespace

int compute_factor_analytic_start(int* done, RAMFORM* form, double* moments,
                                  const int32_t* positions, double* working, STARTRESULT* result) {
    *done = 0;
    MODELREC* model = form->model;
    if (model == nullptr || effective_language(model) != LANG_FACTOR) return 1;
    const FACTORSPEC* spec = factor_spec(model);
    const int32_t P = current_procstate()->parm_count;
    const int p = form->n_endo, k = form->n_exo;
    const bool Z = spec->exploratory && spec->no_unique_var;
    if (p <= 0) return 0;
    if (memory_request_too_large((2.0 * p + 2.0 * k) * k * 8 + 88.0 * p)) {
        result->slot[START_NO_MEMORY] = 1;
        return 0;
    }
    const SPARSEBLOCK& loadings = form->gamma;
    const SPARSEBLOCK& unique = form->pdd;
    auto pos = [&](int32_t v) { return positions[v]; };
    std::vector<double> S(static_cast<size_t>(packed_size(p)));
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j) {
            const int a = pos(i), b = pos(j);
            S[packed_index(i, j)] = moments[a >= b ? packed_index(a, b) : packed_index(b, a)];
        }
    const std::vector<double> kept(S);

    // Unique variances.
    std::vector<double> psi(static_cast<size_t>(p), 0.0), d;
    if (!Z) {
        const bool singular = !inverse_diagonal(S, p, &d);
        for (int i = 0; i < p; ++i) {
            // A singular S: a share of the variance itself (not of its
            // square, which could exceed the variance and leave S - Psi
            // indefinite from the start).
            psi[static_cast<size_t>(i)] = singular
                                              ? 0.36 * S[packed_index(i, i)]
                                              : (1.0 - 0.5 * k / p) / d[static_cast<size_t>(i)];
        }
        if (!spec->exploratory) {
            for (int32_t e = 0; e < unique.parm_count; ++e) {
                const PARMENTRY& u = unique.parm_entries[e];
                if (u.row == u.column && u.parm >= 0 && u.parm < P && !is_missing(working[u.parm]))
                    psi[static_cast<size_t>(u.row)] = working[u.parm];
            }
            for (int32_t e = 0; e < unique.fixed_count; ++e) {
                const FIXEDENTRY& u = unique.fixed_entries[e];
                if (u.row == u.column) psi[static_cast<size_t>(u.row)] = u.value;
            }
        }
        for (int i = 0; i < p; ++i) {
            S[packed_index(i, i)] -= psi[static_cast<size_t>(i)];
            const int a = pos(i);
            moments[packed_index(a, a)] -= psi[static_cast<size_t>(i)];
        }
    }

    // Principal factors, with the fall-backs of an indefinite S - Psi.
    Eigen e;
    double last = 0;
    bool ok = leading_eigen(S, p, k, kTinyEigenvalue, &e, &last);
    if (!ok) {
        double g = last;
        std::fill(psi.begin(), psi.end(), 0.0);
        bool retry_ok = false;
        if (!Z) {
            S = kept;
            for (int i = 0; i < p; ++i)
                moments[packed_index(pos(i), pos(i))] = S[packed_index(i, i)];
            retry_ok = leading_eigen(S, p, k, kTinyNormal, &e, &last);
            if (!retry_ok) g = last;
        }
        if (!retry_ok) {
            const double ridge = g < 0 ? kRidge - g : kRidge;
            S = kept;
            for (int i = 0; i < p; ++i) {
                S[packed_index(i, i)] += ridge;
                moments[packed_index(pos(i), pos(i))] = S[packed_index(i, i)];
            }
            if (!leading_eigen(S, p, k, kTinyNormal, &e, &last)) return 0;
        }
    }
    std::vector<double> L(static_cast<size_t>(p) * k);
    for (int j = 0; j < k; ++j) {
        const double root = std::sqrt(e.values[static_cast<size_t>(j)]);
        for (int i = 0; i < p; ++i)
            at(L, p, i, j) = e.vectors[static_cast<size_t>(j) * p + i] * root;
    }

    // Rotation: echelon form for an exploratory model, else towards the
    // known loadings.
    bool rotated = false;
    if (spec->exploratory) {
        bool echelon_already = true;
        for (int c = 1; c < k && echelon_already; ++c)
            for (int r = 0; r < c && echelon_already; ++r) echelon_already = at(L, p, r, c) == 0.0;
        rotated = k == 1 || echelon_already || echelon(L, p, k);
    }
    if (!rotated && k > 0) {
        std::vector<double> T(static_cast<size_t>(p) * k, 0.0);
        for (int32_t q = 0; q < loadings.parm_count; ++q) {
            const PARMENTRY& x = loadings.parm_entries[q];
            T[static_cast<size_t>(x.column) * p + x.row] =
                x.parm >= 0 && x.parm < P ? working[x.parm] : missing_value();
        }
        for (int32_t q = 0; q < loadings.fixed_count; ++q) {
            const FIXEDENTRY& x = loadings.fixed_entries[q];
            T[static_cast<size_t>(x.column) * p + x.row] = x.value;
        }
        for (size_t q = 0; q < T.size(); ++q)
            if (is_missing(T[q])) T[q] = L[q];
        rotate_towards_target(p, k, L.data(), T.data());
    }

    // Proposals.
    double* load_starts = form->entry_starts[RAM_GAMMA];
    for (int32_t q = 0; load_starts != nullptr && q < loadings.parm_count; ++q) {
        const PARMENTRY& x = loadings.parm_entries[q];
        if (x.parm < 0 || x.parm >= P || !is_missing(working[x.parm])) continue;
        double v = at(L, p, x.row, x.column);
        if (std::fabs(v) < kMinLoading) v = v < 0 ? -kMinLoading : kMinLoading;
        load_starts[q] = v;
        *done = 1;
    }
    double* unique_starts = form->entry_starts[RAM_PDD];
    for (int32_t q = 0; !Z && unique_starts != nullptr && q < unique.parm_count; ++q) {
        const PARMENTRY& x = unique.parm_entries[q];
        if (x.row != x.column || x.parm < 0 || x.parm >= P || !is_missing(working[x.parm]))
            continue;
        unique_starts[q] = std::max(kMinUnique, psi[static_cast<size_t>(x.row)]);
        *done = 1;
    }
    return 0;
}
