// The factor rotation driver: weights by rotation-method code, the
// principal-axes rotation, the reflection and sorting of the factors, and
// the application of a rotation matrix to standardized loadings.
#include "output/derived/factor_rotation.h"

#include <cmath>
#include <vector>

#include "numeric/cholesky_packed.h"
#include "numeric/eigenvector_clusters.h"
#include "numeric/symmetric_eigen_full.h"
#include "packed_index.h"

namespace pelox::output {

namespace {

constexpr int32_t kPrincipal = 40;

double& at(double* M, int rows, int i, int j) { return M[static_cast<size_t>(j) * rows + i]; }

// Orthomax-type weights (0, 0, -u, t + u) and their oblique form
// (0, t, u, -(t + u)) from the row weight t and the column weight u.
CfWeights orthomax(double t, double u) { return CfWeights{0, 0, -u, t + u}; }
CfWeights oblique_cf(double t, double u) { return CfWeights{0, t, u, -(t + u)}; }
// The four weights sum to 0. gamma = 0.5 with p = 10 gives (-0.05, 1, 0.05, -1), and gamma = 0
// leaves (0, 1, 0, -1).
CfWeights oblimin(double gamma, int p) { return CfWeights{-gamma / p, 1, gamma / p, -1}; }

// The (t, u) pair of the codes 1-6 and their oblique forms 23-28.
void family_weights(int32_t base, int p, int n, double* t, double* u) {
    // Callers pass 1 to 6, so the default case is code 6. For base 4 with p = 6 and n = 2, t is 10
    // and u is 2.
    switch (base) {
        case 1:
            *t = 1, *u = 0;
            break;
        case 2:
            *t = p - 1, *u = 1;
            break;
        case 3:
            *t = 2.0 * p - 1, *u = 1;
            break;
        case 4:
            *t = 2.0 * p - n, *u = n;
            break;
        case 5:
            *t = p - 1, *u = n - 1;
            break;
        default:
            *t = 0, *u = 1;
            break;
    }
}

double param(const RotationRequest& r, int k, double fallback) {
    return r.params != nullptr && k < r.param_count ? r.params[k] : fallback;
}

// L := L T, row by row (L p x n, T n x n, both column-major).
void multiply_by_rotation(int p, int n, double* L, const double* T) {
    // The new row is gathered here first, because all n sums need the old loadings of row i.
    std::vector<double> row(static_cast<size_t>(n));
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += at(L, p, i, k) * T[static_cast<size_t>(j) * n + k];
            row[static_cast<size_t>(j)] = s;
        }
        for (int j = 0; j < n; ++j) at(L, p, i, j) = row[static_cast<size_t>(j)];
    }
}

// Principal axes: T holds the eigenvectors of L'L, largest first.  Loadings
// that are not finite have no axes (the eigen solver's failure).
int principal_axes(int p, int n, double* L, double* T) {
    for (int k = 0; k < p * n; ++k)
        if (!std::isfinite(L[k])) return ROTATION_NOT_CONVERGED;
    std::vector<double> d(static_cast<size_t>(n)), e(static_cast<size_t>(n));
    // Just the lower triangle of L'L is put into T, which serves as the solver's input and comes
    // back as the eigenvectors. L itself changes at the end, so a solver failure leaves it
    // unrotated.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k < p; ++k) s += at(L, p, k, i) * at(L, p, k, j);
            at(T, n, i, j) = s;
        }
    }
    pelox::numeric::tridiagonalize_full(n, T, d.data(), e.data());
    if (pelox::numeric::tridiagonal_ql_full(n, T, d.data(), e.data(), 1) != 0)
        return ROTATION_NOT_CONVERGED;
    pelox::numeric::zero_tiny_elements(n, n, T);
    multiply_by_rotation(p, n, L, T);
    return ROTATION_OK;
}

// A pair's correlation is stored once, and (j, k) and (k, j) name the same cell; the callers here
// pass both orders.
double& phi(double* Phi, int j, int k) { return Phi[pelox::packed_index(j, k)]; }

// Loading (i, j) as the order and the signs of the factors judge it:
// divided by the variable's standard deviation where one is given.
double judged(const double* scale, const double* L, int p, int i, int j) {
    const double l = L[static_cast<size_t>(j) * p + i];
    return scale != nullptr ? l / scale[i] : l;
}

// Every factor whose judged loadings have a negative sum of cubes changes sign.
void reflect(const double* scale, int p, int n, double* L, double* Phi, double* T) {
    for (int j = 0; j < n; ++j) {
        // Cubes let the large loadings decide. 0.8, -0.5 and -0.4 sum to -0.1, but their cubes
        // give 0.512 - 0.125 - 0.064 = 0.323, so the factor keeps its sign.
        double cubes = 0;
        for (int i = 0; i < p; ++i) {
            const double l = judged(scale, L, p, i, j);
            cubes += l * l * l;
        }
        if (!(cubes < 0)) continue;
        for (int i = 0; i < p; ++i) at(L, p, i, j) = -at(L, p, i, j);
        for (int i = 0; i < n; ++i) at(T, n, i, j) = -at(T, n, i, j);
        for (int k = 0; k < n; ++k) {
            // Two factors that both turn flip their correlation twice, which restores it.
            if (k != j) phi(Phi, j, k) = 0.0 - phi(Phi, j, k);  // no negative zero
        }
    }
}

// The columns of L and T move together so that T still describes L.
void swap_factors(int p, int n, double* L, double* Phi, double* T, int a, int b, bool oblique) {
    for (int i = 0; i < p; ++i) std::swap(at(L, p, i, a), at(L, p, i, b));
    for (int i = 0; i < n; ++i) std::swap(at(T, n, i, a), at(T, n, i, b));
    // An orthogonal rotation's Phi is the identity, which a swap does not change.
    if (!oblique) return;
    for (int k = 0; k < n; ++k) {
        // The correlation of a with b is the same after the swap.
        if (k == a || k == b) continue;
        std::swap(phi(Phi, a, k), phi(Phi, b, k));
    }
}

// Factors by decreasing sum of squared judged loadings; ties keep their order.
void sort_factors(const double* scale, int p, int n, double* L, double* Phi, double* T,
                  bool oblique) {
    std::vector<double> ss(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < p; ++i) {
            const double l = judged(scale, L, p, i, j);
            ss[static_cast<size_t>(j)] += l * l;
        }
    }
    // Insertion sort; the strict comparison is what lets ties keep their order, and ss moves along
    // with its factor. Sums 1.2, 2.5, 1.9 become 2.5, 1.2, 1.9 and then 2.5, 1.9, 1.2.
    for (int j = 1; j < n; ++j) {
        for (int k = j; k > 0 && ss[static_cast<size_t>(k)] > ss[static_cast<size_t>(k - 1)]; --k) {
            swap_factors(p, n, L, Phi, T, k, k - 1, oblique);
            std::swap(ss[static_cast<size_t>(k)], ss[static_cast<size_t>(k - 1)]);
        }
    }
}

int find_rotation(const RotationRequest& r, int p, int n, double* L, double* Phi, double* T) {
    const bool oblique = rotation_is_oblique(r.code);
    // Phi starts as the identity, which is its final value for the principal axes.
    for (int k = 0; k < pelox::packed_size(n); ++k) Phi[k] = 0;
    for (int j = 0; j < n; ++j) phi(Phi, j, j) = 1;
    if (r.code == kPrincipal) {
        const int rc = principal_axes(p, n, L, T);
        if (rc != ROTATION_OK) return rc;
    } else {
        const int rc = rotate_cf_family(rotation_weights(r, p, n), oblique, r.normalize, p, n, L,
                                        Phi, T, r.max_iterations, r.converge);
        if (rc == CF_NOT_CONVERGED) return ROTATION_NOT_CONVERGED;
        if (rc == CF_CORRELATION_ONE) return ROTATION_SINGULAR;
        if (rc == CF_NO_MINIMIZING_STEP) return ROTATION_NO_STEP;
    }
    // Reached on success alone. Reflecting does not alter the squares that sort_factors ranks by.
    reflect(r.row_scale, p, n, L, Phi, T);
    sort_factors(r.row_scale, p, n, L, Phi, T, oblique);
    return ROTATION_OK;
}

// T is given here and stays as it is: factors are neither reflected nor sorted, so they keep the
// order and signs T carries.
int apply_rotation(const RotationRequest& r, int p, int n, double* L, double* Phi,
                   const double* T) {
    multiply_by_rotation(p, n, L, T);
    if (rotation_is_oblique(r.code)) {
        // Phi is (T'T)^-1: first the products of T's columns in packed form, then the inverse in
        // place.
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j <= i; ++j) {
                double s = 0;
                for (int k = 0; k < n; ++k)
                    s += T[static_cast<size_t>(i) * n + k] * T[static_cast<size_t>(j) * n + k];
                Phi[pelox::packed_index(i, j)] = s;
            }
        }
        double det[2];
        if (pelox::numeric::invert_packed_spd(n, 0.0, det, Phi) != 0) return ROTATION_SINGULAR;
    }
    // The diagonal is set to exactly 1, while the oblique correlations off it are not rescaled.
    for (int j = 0; j < n; ++j) phi(Phi, j, j) = 1;
    return ROTATION_OK;
}

}  // namespace

const char* rotation_result_name(int result) {
    switch (result) {
        case ROTATION_OK:
            return "rotated";
        case ROTATION_NO_MEMORY:
            return "no memory";
        case ROTATION_NOT_CONVERGED:
            return "not converged";
        case ROTATION_SINGULAR:
            return "singular";
        case ROTATION_NO_STEP:
            return "no minimizing step";
        default:
            return "?";
    }
}

bool rotation_is_oblique(int32_t code) {
    // Codes 30, 32, 34 and 40 fall outside and count as orthogonal, as do 1 to 6.
    return (code >= 20 && code <= 28) || code == 31 || code == 33 || code == 35;
}

CfWeights rotation_weights(const RotationRequest& r, int p, int n) {
    double t = 0, u = 0;
    const int32_t c = r.code;
    if (c >= 1 && c <= 6) {
        family_weights(c, p, n, &t, &u);
        return orthomax(t, u);
    }
    if (c >= 23 && c <= 28) {
        // Code 24 becomes base 2: with p = 6, t = 5 and u = 1, giving (0, 5, 1, -6), where code 2
        // itself gives (0, 0, -1, 6).
        family_weights(c - 22, p, n, &t, &u);
        return oblique_cf(t, u);
    }
    switch (c) {
        case 20:
            return oblimin(0.0, p);
        case 21:
            return oblimin(0.5, p);
        case 22:
            return oblimin(1.0, p);
        case 30: {
            // The first parameter wins, then gamma, then 1; NaN in gamma means not given. p = 9
            // and g = 1 give t = 8 and u = 1, the same weights as code 2.
            const double g = param(r, 0, std::isnan(r.gamma) ? 1.0 : r.gamma);
            return orthomax(p - g, g);
        }
        case 31:
            return oblimin(param(r, 0, std::isnan(r.tau) ? 0.0 : r.tau), p);
        case 32:
            return orthomax(param(r, 0, 0), param(r, 1, 0));
        case 33:
            return oblique_cf(param(r, 0, 0), param(r, 1, 0));
        // Both codes take the four weights as given; they differ in rotation_is_oblique, which
        // counts 35 but not 34.
        case 34:
        case 35:
            return CfWeights{param(r, 0, 0), param(r, 1, 0), param(r, 2, 0), param(r, 3, 0)};
        default:
            return CfWeights{};
    }
}

int rotate_factor_loadings(const RotationRequest& r, int p, int n, double* L, double* Phi,
                           double* T, int mode) {
    // Mode 3 reads T; the other modes compute it and write it.
    if (mode == 3) return apply_rotation(r, p, n, L, Phi, T);
    return find_rotation(r, p, n, L, Phi, T);
}

}  // namespace pelox::output
