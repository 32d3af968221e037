// Latent-score weight matrices and the residual kernel of one observation.
#include "evaluate/score_weights.h"

#include <cmath>
#include <vector>

#include "numeric/cholesky_packed.h"
#include "numeric/elementary.h"
#include "numeric/machine_constants.h"
#include "numeric/symmetric_eigen.h"
#include "packed_index.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// Pivot tolerance of the inverses, on the scaled matrices.
constexpr double kInverseTolerance = 1e-12;
// An eigenvalue of Ω at most this fraction of the largest counts as zero.
constexpr double kEigenZero = 1e-12;
constexpr double kDistanceFloor = pelox::numeric::kSqrtSafeMinimum;

// Dense n × n from packed, and the inverse of a packed matrix as dense.
std::vector<double> dense(int n, const double* packed) {
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i * n + j] = packed[packed_index(i, j)];
    return a;
}

// The power of two nearest the largest magnitude on the diagonal of the
// packed a (order n); 1 where there is none.
double unit_size(int n, const double* a) {
    double largest = 0.0;
    for (int i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(a[packed_index(i, i)]));
    return pelox::numeric::nearest_power_of_two(largest);
}

bool invert_packed(int n, double* packed) {
    double det[2];
    return n == 0 ||
           pelox::numeric::invert_packed_spd_scaled(n, kInverseTolerance, det, packed) == 0;
}

double quadratic_form(int n, const double* a, const double* z) {
    double s = 0.0;
    for (int i = 0, pos = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j, ++pos) s += 2.0 * a[pos] * z[i] * z[j];
        s += a[pos++] * z[i] * z[i];
    }
    return s;
}

}  // namespace

const char* score_weight_code_name(int code) {
    switch (code) {
        case SCORE_WEIGHTS_OK:
            return "SCORE_WEIGHTS_OK";
        case SCORE_WEIGHTS_SINGULAR:
            return "SCORE_WEIGHTS_SINGULAR";
        case SCORE_WEIGHTS_EIGEN_FAILED:
            return "SCORE_WEIGHTS_EIGEN_FAILED";
        case SCORE_WEIGHTS_JOINT_SINGULAR:
            return "SCORE_WEIGHTS_JOINT_SINGULAR";
        default:
            return "unknown";
    }
}

namespace {

// Bartlett's score weights of the factors: A = Θ⁻¹Λ (ny × e), G = (Λ'A)⁻¹
// (packed e) and W' = A·G (ny × e, row i at wt[i·e]).  False when Λ'A is
// singular.
bool bartlett_weights(const SCOREPARTITION& part, const std::vector<double>& theta_inv,
                      std::vector<double>& g, std::vector<double>& wt) {
    const int ny = part.n_endogenous_observed;
    const int e = part.n_factors;
    const std::vector<double> ti = dense(ny, theta_inv.data());
    // Λ(i, k) = factor_effects[k·ny + i].
    auto lambda = [&](int i, int k) { return part.factor_effects[k * ny + i]; };
    std::vector<double> a(static_cast<size_t>(ny) * e, 0.0);
    for (int i = 0; i < ny; ++i)
        for (int k = 0; k < e; ++k) {
            double s = 0.0;
            for (int j = 0; j < ny; ++j) s += ti[i * ny + j] * lambda(j, k);
            a[i * e + k] = s;
        }
    g.assign(static_cast<size_t>(packed_size(e)), 0.0);
    for (int k = 0; k < e; ++k)
        for (int l = 0; l <= k; ++l) {
            double s = 0.0;
            for (int i = 0; i < ny; ++i) s += lambda(i, k) * a[i * e + l];
            g[packed_index(k, l)] = s;
        }
    if (!invert_packed(e, g.data())) return false;
    wt.assign(static_cast<size_t>(ny) * e, 0.0);
    for (int i = 0; i < ny; ++i)
        for (int k = 0; k < e; ++k) {
            double s = 0.0;
            for (int l = 0; l < e; ++l) s += a[i * e + l] * g[packed_index(l, k)];
            wt[i * e + k] = s;
        }
    return true;
}

// The joint weight of the observed exogenous variables and the scores: the
// joint covariance of the exogenous variables and factors with G added to
// the factor block, inverted in place, and q = the inverse's exogenous block
// with the factor rows carried to the observed endogenous ones by W'.
// False when the joint covariance is singular.
bool joint_score_weight(const SCOREPARTITION& part, const std::vector<double>& g,
                        const std::vector<double>& wt, double* q) {
    const int nx = part.n_exogenous_observed;
    const int ny = part.n_endogenous_observed;
    const int e = part.n_factors;
    double* jc = part.joint_covariance;
    for (int k = 0; k < e; ++k)
        for (int l = 0; l <= k; ++l) jc[packed_index(nx + k, nx + l)] += g[packed_index(k, l)];
    if (!invert_packed(nx + e, jc)) return false;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j <= i; ++j) q[packed_index(i, j)] = jc[packed_index(i, j)];
    for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
            double s = 0.0;
            for (int k = 0; k < e; ++k) s += wt[i * e + k] * jc[packed_index(nx + k, j)];
            q[packed_index(nx + i, j)] = s;
        }
        for (int j = 0; j <= i; ++j) {
            double s = 0.0;
            for (int k = 0; k < e; ++k)
                for (int l = 0; l < e; ++l)
                    s += wt[i * e + k] * jc[packed_index(nx + k, nx + l)] * wt[j * e + l];
            q[packed_index(nx + i, nx + j)] = s;
        }
    }
    return true;
}

// R = I − Λ·W (W = W'ᵀ), ny × ny by rows: what of a residual the scores do
// not explain.
std::vector<double> residual_projector_of(const SCOREPARTITION& part,
                                          const std::vector<double>& wt) {
    const int ny = part.n_endogenous_observed;
    const int e = part.n_factors;
    std::vector<double> r(static_cast<size_t>(ny) * ny);
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < ny; ++j) {
            double h = 0.0;
            for (int k = 0; k < e; ++k) h += part.factor_effects[k * ny + i] * wt[j * e + k];
            r[i * ny + j] = (i == j ? 1.0 : 0.0) - h;
        }
    return r;
}

// The power of two nearest 1/sqrt(v), 1 where v is not a positive number:
// multiplying by it is exact.
double unit_scale(double v) {
    if (!std::isfinite(v) || !std::isgreater(v, 0.0)) return 1.0;
    int e = 0;
    const double m = std::frexp(1.0 / std::sqrt(v), &e);
    return std::ldexp(1.0, m < std::sqrt(0.5) ? e - 1 : e);
}

// The weight M = U'·D⁻¹·U (packed ny) of the projected residual: Ω = R·Θ
// (symmetric), its df = ny − e largest eigenvalues D and vectors V, and
// U = V'·R; an eigenvalue at most kEigenZero of the largest counts as zero.
// The decomposition is made in the variables divided by their error
// deviations (C = diag(c), c_i a power of two near 1/sqrt(Θ_ii)): Ω̃ = CΩC,
// R̃ = C R C⁻¹ and M = C M̃ C.  The residual R e lies in the range of Ω,
// where every generalized inverse gives the same distance, so the change of
// variables alters nothing but the rounding; without it Ω's entries carry
// the data's units, and in small or mixed ones an eigenvalue of a real
// direction fell below the zero test and that direction dropped out of the
// distances.
int projected_residual_weight(const SCOREPARTITION& part, const std::vector<double>& r_original,
                              double* residual_weight) {
    const int ny = part.n_endogenous_observed;
    const int df = ny - part.n_factors;
    if (df < 1) return SCORE_WEIGHTS_EIGEN_FAILED;
    std::vector<double> c(static_cast<size_t>(ny));
    for (int i = 0; i < ny; ++i) c[i] = unit_scale(part.error_covariance[packed_index(i, i)]);
    std::vector<double> theta = dense(ny, part.error_covariance);
    std::vector<double> r(r_original);
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < ny; ++j) {
            theta[i * ny + j] *= c[i] * c[j];
            r[i * ny + j] *= c[i] / c[j];
        }
    std::vector<double> omega(static_cast<size_t>(packed_size(ny)));
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0.0;
            for (int k = 0; k < ny; ++k) s += r[i * ny + k] * theta[k * ny + j];
            omega[packed_index(i, j)] = s;
        }
    // The solver's tolerances are absolute: Ω, in the square of the data's
    // units, is solved divided by the power of two nearest its largest
    // diagonal element, and its eigenvalues taken back exactly.
    const double size = unit_size(ny, omega.data());
    for (double& x : omega) x /= size;
    std::vector<double> values(static_cast<size_t>(ny)), vectors(static_cast<size_t>(ny) * df);
    std::vector<double> work(static_cast<size_t>(9) * ny);
    const int rc = pelox::numeric::compute_symmetric_eigen_packed(ny, omega.data(), values.data(),
                                                                  df, vectors.data(), work.data());
    if (rc != pelox::numeric::kEigenOk && rc != pelox::numeric::kEigenBisectionUsed)
        return SCORE_WEIGHTS_EIGEN_FAILED;
    for (double& x : values) x *= size;
    std::vector<double> u(static_cast<size_t>(df) * ny, 0.0);
    // The yardstick is taken before the loop below puts the reciprocals in
    // place of the eigenvalues: read from there it was the largest one's
    // reciprocal, which in small units judged every other eigenvalue zero.
    const double largest = std::fabs(values[0]);
    for (int k = 0; k < df; ++k) {
        const double lam = values[k];
        const double inv = std::fabs(lam) <= kEigenZero * largest ? 0.0 : 1.0 / lam;
        for (int j = 0; j < ny; ++j) {
            double s = 0.0;
            for (int i = 0; i < ny; ++i) s += vectors[k * ny + i] * r[i * ny + j];
            u[k * ny + j] = s;
        }
        // Keep the reciprocal beside the row for the product below.
        values[k] = inv;
    }
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0.0;
            for (int k = 0; k < df; ++k) s += u[k * ny + i] * values[k] * u[k * ny + j];
            residual_weight[packed_index(i, j)] = s * c[i] * c[j];
        }
    return SCORE_WEIGHTS_OK;
}

}  // namespace

int build_score_weight_matrices(double* residual_weight, double* joint_buffer,
                                double* score_coefficients, double* residual_projector,
                                SCOREPARTITION* part, int unused, int kind) {
    (void)unused;
    const int nx = part->n_exogenous_observed;
    const int ny = part->n_endogenous_observed;
    const int e = part->n_factors;
    const bool joint = kind == 2 && joint_buffer != nullptr && part->joint_covariance != nullptr;
    std::vector<double> theta_inv(part->error_covariance, part->error_covariance + packed_size(ny));
    if (!invert_packed(ny, theta_inv.data())) return SCORE_WEIGHTS_SINGULAR;
    if (e == 0) {
        for (int k = 0; k < packed_size(ny); ++k) residual_weight[k] = theta_inv[k];
        if (joint) {
            if (!invert_packed(nx, part->joint_covariance)) return SCORE_WEIGHTS_JOINT_SINGULAR;
            for (int k = 0; k < packed_size(nx); ++k) joint_buffer[k] = part->joint_covariance[k];
        }
        return SCORE_WEIGHTS_OK;
    }
    std::vector<double> g, wt;
    if (!bartlett_weights(*part, theta_inv, g, wt)) return SCORE_WEIGHTS_SINGULAR;
    if (joint && !joint_score_weight(*part, g, wt, joint_buffer))
        return SCORE_WEIGHTS_JOINT_SINGULAR;
    if (score_coefficients != nullptr)
        for (int k = 0; k < e; ++k)
            for (int i = 0; i < ny; ++i) score_coefficients[k * ny + i] = wt[i * e + k];
    const std::vector<double> r = residual_projector_of(*part, wt);
    if (residual_projector != nullptr)
        for (size_t k = 0; k < r.size(); ++k) residual_projector[k] = r[k];
    return projected_residual_weight(*part, r, residual_weight);
}

int compute_observation_residual(double* d1, double* d2, double* y, double* x,
                                 const double* x_centre, const double* b1, const double* m1,
                                 const double* b2, const double* m2, const double* m1_weight,
                                 const double* m2_weight, int ny, int nx, int factors_present,
                                 double* work, int second_distance) {
    double* e = second_distance ? work : y;
    for (int j = 0; j < ny; ++j) {
        double s = y[j] - m2[j];
        for (int k = 0; k < nx; ++k) s -= x[k] * b2[k * ny + j];
        e[j] = s;
    }
    if (second_distance) {
        for (int j = 0; j < ny; ++j) {
            double s = y[j] - m1[j];
            for (int k = 0; k < nx; ++k) s -= x[k] * b1[k * ny + j];
            y[j] = s;
        }
        for (int k = 0; k < nx; ++k) x[k] -= x_centre[k];
    }
    const double q1 = quadratic_form(ny, m1_weight, e);
    *d1 = q1 <= kDistanceFloor ? 0.0 : std::sqrt(q1);
    if (second_distance && d2 != nullptr) {
        const int n = factors_present ? nx + ny : nx;
        const double q2 = quadratic_form(n, m2_weight, x);
        *d2 = q2 <= kDistanceFloor ? 0.0 : std::sqrt(q2);
    }
    return 0;
}

}  // namespace pelox::evaluate
