// The Crawford-Ferguson family rotation: the criterion, the orthogonal
// planar sweep, the oblique one-factor step and the cubic-root solver that
// the oblique step's line search needs.
#include "output/derived/cf_rotation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/elementary.h"
#include "packed_index.h"

namespace pelox::output {

namespace {

// Below this magnitude a coefficient or discriminant counts as zero.
constexpr double kTiny = 2.2250738585072014e-308;
// An oblique step that brings a factor correlation this close to 1 fails.
constexpr double kCorrelationOne = 1e-8;
constexpr double kCos225 = 0.9238795325112867;
constexpr double kSin225 = 0.3826834323650898;
constexpr double kSqrt3 = 1.7320508075688772;

double& at(double* L, int p, int i, int j) { return L[static_cast<size_t>(j) * p + i]; }
double phi_at(const double* Phi, int j, int k) {
    if (j == k) return 1.0;
    return Phi[pelox::packed_index(j, k)];
}
void phi_set(double* Phi, int j, int k, double v) { Phi[pelox::packed_index(j, k)] = v; }

// The criterion on two columns alone.
double pair_criterion(const CfWeights& w, int p, const double* x, const double* y) {
    double s4 = 0, total = 0, cx = 0, cy = 0, rows = 0;
    for (int i = 0; i < p; ++i) {
        const double x2 = x[i] * x[i], y2 = y[i] * y[i];
        s4 += x2 * x2 + y2 * y2;
        total += x2 + y2;
        cx += x2;
        cy += y2;
        rows += (x2 + y2) * (x2 + y2);
    }
    return w.w3 * s4 + w.w0 * total * total + w.w2 * (cx * cx + cy * cy) + w.w1 * rows;
}

// The power of two nearest the root mean square length of the rows of L;
// 1 for loadings that are all 0.
double loading_size(int p, int n, const double* L) {
    double largest = 0;
    for (int k = 0; k < p * n; ++k) largest = std::fmax(largest, std::fabs(L[k]));
    if (!(largest > 0) || !std::isfinite(largest)) return 1.0;
    double squares = 0;
    for (int k = 0; k < p * n; ++k) squares += (L[k] / largest) * (L[k] / largest);
    return pelox::numeric::nearest_power_of_two(largest * std::sqrt(squares / p));
}

void rotate_pair(double* x, double* y, int m, double c, double s) {
    for (int i = 0; i < m; ++i) {
        const double a = x[i], b = y[i];
        x[i] = c * a + s * b;
        y[i] = -s * a + c * b;
    }
}

// One sweep of planar rotations over every factor pair; each angle
// maximizes the pair's criterion, which is a + B cos 4t + C sin 4t in the
// angle t, found from its values at 0 and +-22.5 degrees.
void orthogonal_sweep(const CfWeights& w, int p, int n, double* L, double* T) {
    std::vector<double> x(static_cast<size_t>(p)), y(static_cast<size_t>(p));
    for (int j = 0; j + 1 < n; ++j) {
        for (int k = j + 1; k < n; ++k) {
            double* lj = &at(L, p, 0, j);
            double* lk = &at(L, p, 0, k);
            const double q0 = pair_criterion(w, p, lj, lk);
            std::copy(lj, lj + p, x.begin());
            std::copy(lk, lk + p, y.begin());
            rotate_pair(x.data(), y.data(), p, kCos225, kSin225);
            const double qp = pair_criterion(w, p, x.data(), y.data());
            std::copy(lj, lj + p, x.begin());
            std::copy(lk, lk + p, y.begin());
            rotate_pair(x.data(), y.data(), p, kCos225, -kSin225);
            const double qm = pair_criterion(w, p, x.data(), y.data());
            const double b = q0 - (qp + qm) / 2;
            const double c = (qp - qm) / 2;
            const double angle = std::atan2(c, b) / 4;
            const double cs = std::cos(angle), sn = std::sin(angle);
            rotate_pair(lj, lk, p, cs, sn);
            if (T != nullptr) rotate_pair(&at(T, n, 0, j), &at(T, n, 0, k), n, cs, sn);
        }
    }
}

// One sweep of oblique steps: factor j moves towards factor k by the step
// length d that minimizes the quartic change of the criterion, keeping
// factor j at unit variance.
int oblique_sweep(const CfWeights& w, int p, int n, double* L, double* Phi, double* T) {
    std::vector<double> R(static_cast<size_t>(p));
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k) {
            if (k == j) continue;
            const double r = phi_at(Phi, j, k);
            double S = 0;
            for (int i = 0; i < p; ++i) {
                double ri = 0;
                for (int c = 0; c < n; ++c) ri += at(L, p, i, c) * at(L, p, i, c);
                R[static_cast<size_t>(i)] = ri;
                S += ri;
            }
            double sxx = 0, syy = 0, sxy = 0, sx4 = 0, sx2y2 = 0, sx3y = 0, sxy3 = 0, srx2 = 0,
                   srxy = 0;
            for (int i = 0; i < p; ++i) {
                const double x = at(L, p, i, j), y = at(L, p, i, k), ri = R[static_cast<size_t>(i)];
                const double x2 = x * x, y2 = y * y;
                sxx += x2;
                syy += y2;
                sxy += x * y;
                sx4 += x2 * x2;
                sx2y2 += x2 * y2;
                sx3y += x2 * x * y;
                sxy3 += x * y2 * y;
                srx2 += ri * x2;
                srxy += ri * x * y;
            }
            const double A = r * sxx - sxy;
            const double a4 = (w.w0 + w.w2 / 2) * sxx * sxx + (w.w1 + w.w3 / 2) * sx4;
            const double a3 = (2 * w.w0 + w.w2) * A * sxx + (2 * w.w1 + w.w3) * (r * sx4 - sx3y);
            const double a2 =
                w.w0 * (A * A + S * sxx) + w.w1 * (r * r * sx4 - 2 * r * sx3y + sx2y2 + srx2) +
                (w.w2 / 2) * ((2 * r * r + 1) * sxx * sxx + syy * sxx + 2 * sxy * sxy) +
                (w.w3 / 2) * (3 * sx2y2 + (2 * r * r + 1) * sx4);
            const double a1 = w.w0 * S * A + w.w1 * (r * srx2 - srxy) +
                              w.w2 * (r * sxx * sxx - sxy * syy) + w.w3 * (r * sx4 - sxy3);
            double roots[3];
            const int count =
                solve_cubic_real_roots(&roots[0], &roots[1], &roots[2], 4 * a4, 3 * a3, 2 * a2, a1);
            auto poly = [&](double d) { return ((a4 * d + a3) * d + a2) * d * d + a1 * d; };
            bool found = false;
            double d = 0, best = 0;
            for (int q = 0; q < count; ++q) {
                const double t = roots[q];
                const double curvature = 12 * a4 * t * t + 6 * a3 * t + 2 * a2;
                if (!(std::fabs(curvature) >= kTiny && curvature > 0)) continue;
                const double value = poly(t);
                if (!found || value < best) {
                    d = t;
                    best = value;
                    found = true;
                }
            }
            if (!found) return CF_NO_MINIMIZING_STEP;
            const double s2 = d * d + 2 * r * d + 1;
            const double s = s2 > 0 ? std::sqrt(s2) : 1.0;
            for (int i = 0; i < p; ++i) {
                at(L, p, i, k) -= d * at(L, p, i, j);
                at(L, p, i, j) *= s;
            }
            if (T != nullptr) {
                for (int i = 0; i < n; ++i) {
                    at(T, n, i, k) -= d * at(T, n, i, j);
                    at(T, n, i, j) *= s;
                }
            }
            for (int l = 0; l < n; ++l) {
                if (l == j) continue;
                const double v = (phi_at(Phi, j, l) + d * phi_at(Phi, k, l)) / s;
                phi_set(Phi, j, l, v);
                if (std::fabs(1 - v) < kCorrelationOne) return CF_CORRELATION_ONE;
            }
        }
    }
    return 0;
}

}  // namespace

const char* cf_rotation_result_name(int result) {
    switch (result) {
        case CF_NOT_CONVERGED:
            return "not converged";
        case CF_CORRELATION_ONE:
            return "factor correlation 1";
        case CF_NO_MINIMIZING_STEP:
            return "no minimizing step";
        default:
            return result > 0 ? "converged" : "?";
    }
}

double cf_criterion(const CfWeights& w, int p, int n, const double* L) {
    double total = 0, rows = 0, columns = 0, fourth = 0;
    for (int i = 0; i < p; ++i) {
        double ri = 0;
        for (int j = 0; j < n; ++j) {
            const double l2 = L[static_cast<size_t>(j) * p + i] * L[static_cast<size_t>(j) * p + i];
            ri += l2;
            fourth += l2 * l2;
        }
        rows += ri * ri;
        total += ri;
    }
    for (int j = 0; j < n; ++j) {
        double cj = 0;
        for (int i = 0; i < p; ++i)
            cj += L[static_cast<size_t>(j) * p + i] * L[static_cast<size_t>(j) * p + i];
        columns += cj * cj;
    }
    return w.w0 * total * total + w.w1 * rows + w.w2 * columns + w.w3 * fourth;
}

int rotate_cf_family(const CfWeights& w, bool oblique, bool normalize, int p, int n, double* L,
                     double* Phi, double* T, int max_iterations, double eps) {
    std::vector<double> norms(static_cast<size_t>(p), 0.0);
    if (normalize) {
        for (int i = 0; i < p; ++i) {
            double h = 0;
            for (int j = 0; j < n; ++j) {
                for (int k = 0; k < n; ++k) {
                    const double phi = Phi != nullptr ? phi_at(Phi, j, k) : (j == k ? 1.0 : 0.0);
                    h += at(L, p, i, j) * phi * at(L, p, i, k);
                }
            }
            if (h > 0) {
                norms[static_cast<size_t>(i)] = std::sqrt(h);
                for (int j = 0; j < n; ++j) at(L, p, i, j) /= norms[static_cast<size_t>(i)];
            }
        }
    }
    // The criterion, its stop test and the oblique step's root tests are
    // taken on loadings of unit size: the rows' root mean square length (1
    // after the Kaiser normalization), as a power of two.  Without the
    // normalization the loadings carry the data's units and the criterion
    // grows with their fourth power: the relative stop test, whose
    // denominator is kept from 0 by a floor of 1, met at once on loadings
    // in units 1000 times larger (x 0.001) and left an oblique rotation
    // where it started.
    const double g = loading_size(p, n, L);
    for (int k = 0; k < p * n; ++k) L[k] /= g;

    int result = 0;
    double q = cf_criterion(w, p, n, L);
    if (max_iterations > 0) {
        double qold = q + 10 + std::fabs(q) * eps;
        int count = 0;
        while (true) {
            if (std::fabs(q - qold) / std::max(1.0, std::fabs(qold)) <= eps) break;
            qold = q;
            if (oblique) {
                result = oblique_sweep(w, p, n, L, Phi, T);
            } else {
                orthogonal_sweep(w, p, n, L, T);
            }
            if (result != 0) break;
            q = cf_criterion(w, p, n, L);
            if (++count >= max_iterations) break;
        }
        if (result == 0) result = count >= max_iterations ? CF_NOT_CONVERGED : count + 1;
    } else {
        result = max_iterations == 0 ? CF_NOT_CONVERGED : 1;
    }

    for (int k = 0; k < p * n; ++k) L[k] *= g;
    for (int i = 0; i < p; ++i) {
        if (norms[static_cast<size_t>(i)] > 0) {
            for (int j = 0; j < n; ++j) at(L, p, i, j) *= norms[static_cast<size_t>(i)];
        }
    }
    return result;
}

int solve_cubic_real_roots(double* r1, double* r2, double* r3, double a, double b, double c,
                           double d) {
    double* out[3] = {r1, r2, r3};
    if (std::fabs(a) < kTiny) {
        if (std::fabs(b) < kTiny) {
            if (std::fabs(c) > kTiny) {
                *r1 = -d / c;
                return 1;
            }
            return 0;
        }
        const double D = c * c - 4 * b * d;
        if (std::fabs(D) < kTiny) {
            *r1 = -c / (2 * b);
            return 1;
        }
        if (D <= 0) return 0;
        *r1 = -(c + std::sqrt(D)) / (2 * b);
        *r2 = (std::sqrt(D) - c) / (2 * b);
        return 2;
    }
    const double g = b / a, h = c / a;
    const double u = h - g * g / 3;
    const double v = d / a + g * (2 * g * g / 27 - h / 3);
    const double D = u * u * u / 27 + v * v / 4;
    const double shift = -g / 3;
    if (D <= -kTiny) {
        // Three real roots: w = -v/2 + i sqrt(-D), whose cube root in polar
        // form gives the roots 2 Re(w^(1/3) e^(2 pi i k/3)).
        const double modulus2 = v * v / 4 - D;
        const double rho = std::pow(modulus2, 1.0 / 6.0);
        const double theta = std::atan2(std::sqrt(-D), -v / 2) / 3;
        const double cs = std::cos(theta), sn = std::sin(theta);
        *out[0] = 2 * rho * cs + shift;
        *out[1] = -rho * (cs + kSqrt3 * sn) + shift;
        *out[2] = -rho * (cs - kSqrt3 * sn) + shift;
        return 3;
    }
    if (std::fabs(D) < kTiny && std::fabs(u) >= kTiny) {
        const double w = std::cbrt(-v / 2);
        *r1 = 2 * w + shift;
        *r2 = -w + shift;
        return 2;
    }
    const double sq = std::sqrt(std::max(D, 0.0));
    *r1 = std::cbrt(-v / 2 + sq) + std::cbrt(-v / 2 - sq) + shift;
    return 1;
}

}  // namespace pelox::output
