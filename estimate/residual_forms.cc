// Weighted quadratic forms of a moment matrix under the estimation method's
// weight (the GFI's numerator and denominator), and the fit value of the
// baseline model in which all variables are uncorrelated.
#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "estimate/fit_indices.h"
#include "evaluate/discrepancy_kernels.h"
#include "evaluate/wls_discrepancy.h"
#include "host/message_numbers.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "pelox_codes.h"

using pelox::core::host_emit_message;

namespace pelox::estimate {

namespace {

// A baseline value of a scale-free method below this is 0.
constexpr double kBaselineZero = 1e-8;

using pelox::packed_index;
using pelox::packed_size;

// Dense p x p from packed.
std::vector<double> dense(const double* a, int p) {
    // Both triangles are filled from the single stored one, so callers can multiply full rows and
    // columns without caring which half an element came from.
    std::vector<double> d(static_cast<size_t>(p) * p);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) d[static_cast<size_t>(i) * p + j] = a[packed_index(i, j)];
    return d;
}

// tr(W C W C) with C symmetric: sum over i, j of (W C W)_ij C_ij.
double trace_wcwc(const double* w, const double* c, int p) {
    const std::vector<double> W = dense(w, p), C = dense(c, p);
    // The products are formed one after the other, which keeps the cost at order p cubed instead
    // of summing over four indices at once.
    std::vector<double> wc(static_cast<size_t>(p) * p, 0.0), wcw(static_cast<size_t>(p) * p, 0.0);
    for (int i = 0; i < p; ++i)
        for (int k = 0; k < p; ++k)
            for (int j = 0; j < p; ++j) wc[i * p + j] += W[i * p + k] * C[k * p + j];
    for (int i = 0; i < p; ++i)
        for (int k = 0; k < p; ++k)
            for (int j = 0; j < p; ++j) wcw[i * p + j] += wc[i * p + k] * W[k * p + j];
    double t = 0.0;
    // For symmetric C the trace of (W C W) C is an elementwise sum, so no third matrix product is
    // needed. With p = 1, w = 2 and c = 3, wc is 6, wcw is 12 and t is 36, the square of 2 * 3.
    for (size_t e = 0; e < wcw.size(); ++e) t += wcw[e] * C[e];
    return t;
}

// m' W m with W packed symmetric of order p.
double quad_packed(const double* w, const double* m, int p) {
    double t = 0.0;
    // Running over the full square counts each off-diagonal weight twice, as the quadratic form
    // needs, although it is stored once.
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) t += m[i] * w[packed_index(i, j)] * m[j];
    return t;
}

// Solves A x = v (A packed symmetric positive definite, order n) through
// its inverse; false when A cannot be inverted.
bool solve_packed(std::vector<double> a, const std::vector<double>& v, std::vector<double>& x) {
    const int n = static_cast<int>(v.size());
    double det[2];
    // The inverse overwrites the matrix, which is why a is taken by value: the caller's normal
    // equations stay intact. On failure x is left untouched and the caller must supply its own
    // solution.
    if (pelox::numeric::invert_packed_spd(n, 0.0, det, a.data()) != 0) return false;
    x.assign(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) x[i] += a[packed_index(i, j)] * v[j];
    return true;
}

// Reports that the baseline's equations could not be solved. Without a group there is nothing to
// name in the message, so the fallback is then taken silently.
void note_singular(const FitGroup* group) {
    if (group == nullptr) return;
    host_emit_message(msg::kCatalogue, msg::kFitBaselineSingular, group->number,
                      static_cast<int>(group->label.size()), group->label.c_str());
}

// Finds the diagonal D that minimises 0.5 tr[(W (S - D))^2] and returns that minimum. Setting the
// derivative for each d_i to zero gives sum_j w_ij^2 d_j = (W S W)_ii, which is the system built
// here.
double gls_baseline(bool general_weight, const double* s, const double* w, int p,
                    const FitGroup* group) {
    // Variances d solving (W * W) d = v.
    std::vector<double> a(packed_size(p)), v(p), d;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j)
            a[packed_index(i, j)] = w[packed_index(i, j)] * w[packed_index(i, j)];
    if (!general_weight) {
        // Without a general weight W is taken to be the inverse of S, so W S W is W itself and its
        // diagonal can be read off directly.
        for (int i = 0; i < p; ++i) v[i] = w[packed_index(i, i)];
    } else {
        // A weight that is not the inverse of S needs the diagonal of W S W worked out in full.
        const std::vector<double> W = dense(w, p), S = dense(s, p);
        for (int i = 0; i < p; ++i) {
            double t = 0.0;
            for (int k = 0; k < p; ++k)
                for (int l = 0; l < p; ++l) t += W[i * p + k] * S[k * p + l] * W[l * p + i];
            v[i] = t;
        }
    }
    if (!solve_packed(a, v, d)) {
        note_singular(group);
        // When the system is singular the sample variances stand in for the solution, so a
        // baseline value is still returned.
        d.assign(p, 0.0);
        for (int i = 0; i < p; ++i) d[i] = s[packed_index(i, i)];
    }
    // With W the inverse of S, W (S - D) is I - W D, and half the trace of its square splits into
    // a diagonal part and one term per pair. For unit variances and covariance 0.5, w is 4/3 on
    // the diagonal and -2/3 off it, d is 0.6 for both, and f is 0.04 + 0.16 = 0.2.
    if (!general_weight) {
        double f = 0.0;
        for (int i = 0; i < p; ++i) {
            const double e = w[packed_index(i, i)] * d[i] - 1.0;
            f += 0.5 * e * e;
            for (int j = 0; j < i; ++j)
                f += d[i] * w[packed_index(i, j)] * w[packed_index(i, j)] * d[j];
        }
        return f;
    }
    std::vector<double> r(s, s + packed_size(p));
    // Only the diagonal is fitted by the baseline, so the covariances remain whole as residuals.
    for (int i = 0; i < p; ++i) r[packed_index(i, i)] -= d[i];
    return 0.5 * trace_wcwc(w, r.data(), p);
}

// Fits free variances, and free means when there are any, by generalized least squares and returns
// the weighted residual form. The weight holds three blocks in a row: the packed covariance block
// of order c, the p x c block of means by covariances, and the packed block of the means. The
// moments s hold the c covariances and then the p means.
double wls_baseline(const double* s, const double* w, int p, bool means, const FitGroup* group) {
    const int c = packed_size(p);
    const int n = means ? 2 * p : p;
    const double* wcc = w;
    const double* wmc = w + packed_size(c);
    const double* wmm = wmc + static_cast<size_t>(p) * c;
    auto Wcc = [&](int i, int j) { return wcc[packed_index(i, j)]; };
    auto Wmc = [&](int i, int j) { return wmc[static_cast<size_t>(i) * c + j]; };
    auto Wmm = [&](int i, int j) { return wmm[packed_index(i, j)]; };
    // Position of variance j in the packed moments: 0, 2, 5 for j = 0, 1, 2.
    auto diag = [](int j) { return j * (j + 3) / 2; };
    const double* sm = s + c;
    std::vector<double> a(packed_size(n)), v(n, 0.0), theta;
    // The normal equations take from the weight just the rows and columns of the fitted moments:
    // the variances first, then the means at offset p.
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j) a[packed_index(i, j)] = Wcc(diag(i), diag(j));
    if (means) {
        for (int i = 0; i < p; ++i) {
            for (int j = 0; j < p; ++j) a[packed_index(p + i, j)] = Wmc(i, diag(j));
            for (int j = 0; j <= i; ++j) a[packed_index(p + i, p + j)] = Wmm(i, j);
        }
    }
    // The right-hand side runs over all the moments, since a covariance the baseline cannot fit
    // still pulls on the variances through the weight's off-diagonal elements.
    for (int j = 0; j < p; ++j) {
        for (int e = 0; e < c; ++e) v[j] += Wcc(diag(j), e) * s[e];
        if (means)
            for (int i = 0; i < p; ++i) v[j] += sm[i] * Wmc(i, diag(j));
    }
    if (means) {
        for (int j = 0; j < p; ++j) {
            for (int e = 0; e < c; ++e) v[p + j] += Wmc(j, e) * s[e];
            for (int i = 0; i < p; ++i) v[p + j] += Wmm(j, i) * sm[i];
        }
    }
    // As for GLS, a singular system falls back on the sample values, here both variances and
    // means.
    if (!solve_packed(a, v, theta)) {
        note_singular(group);
        theta.assign(n, 0.0);
        for (int j = 0; j < p; ++j) theta[j] = s[diag(j)];
        if (means)
            for (int j = 0; j < p; ++j) theta[p + j] = sm[j];
    }
    std::vector<double> rc(s, s + c), rm(means ? p : 0);
    for (int j = 0; j < p; ++j) rc[diag(j)] -= theta[j];
    // The mean residuals need not be 0 even though the means are free, because the weight can tie
    // them to the unfitted covariances. Without means rm is empty and the loop does nothing.
    for (int j = 0; j < static_cast<int>(rm.size()); ++j) rm[j] = sm[j] - theta[p + j];
    double f = 0.0;
    for (int i = 0; i < c; ++i)
        for (int j = 0; j < c; ++j) f += rc[i] * Wcc(i, j) * rc[j];
    if (means) {
        for (int i = 0; i < p; ++i) {
            for (int j = 0; j < p; ++j) f += rm[i] * Wmm(i, j) * rm[j];
            // The block between means and covariances is stored once but occurs twice in the
            // symmetric form, hence the factor 2.
            for (int e = 0; e < c; ++e) f += 2.0 * rm[i] * Wmc(i, e) * rc[e];
        }
    }
    return f;
}

}  // namespace

// Returns r'Wr for residuals r laid out as c packed covariances followed by p means, without a
// factor of one half. What w must hold depends on the method, and ULS does not read it.
double compute_residual_quadratic_form(const double* w, const double* r, int32_t p, bool means,
                                       int32_t method) {
    const int c = packed_size(p);
    const double* m = r + c;
    double q = 0.0;
    switch (method) {
        case METHOD_ULS:
            // Each covariance counts twice and each variance once, as in the trace of R squared:
            // packed residuals 1, 2, 3 with p = 2 give 1 + 4 + 4 + 9 = 18.
            for (int i = 0; i < p; ++i)
                for (int j = 0; j < p; ++j) q += r[packed_index(i, j)] * r[packed_index(i, j)];
            if (means)
                for (int i = 0; i < p; ++i) q += m[i] * m[i];
            return q;
        case METHOD_GLS:
        case METHOD_ML:
        case METHOD_FIML:
            q = trace_wcwc(w, r, p);
            if (means) q += quad_packed(w, m, p);
            return q;
        case METHOD_DWLS: {
            // The weight is one number per stored moment, so unlike ULS a covariance counts once
            // here.
            const int n = c + (means ? p : 0);
            for (int e = 0; e < n; ++e) q += r[e] * w[e] * r[e];
            return q;
        }
        case METHOD_WLS: {
            const double* wmc = w + packed_size(c);
            const double* wmm = wmc + static_cast<size_t>(p) * c;
            q = quad_packed(w, r, c);
            if (means) {
                for (int i = 0; i < p; ++i)
                    for (int e = 0; e < c; ++e)
                        q += 2.0 * m[i] * wmc[static_cast<size_t>(i) * c + e] * r[e];
                q += quad_packed(wmm, m, p);
            }
            return q;
        }
        default:
            return 0.0;
    }
}

// Gives the scale against which a fit value under a weight supplied as input is judged to be zero.
// Wherever no such scale applies the answer is 1.0, which leaves the caller's threshold as it is;
// that includes a weight whose length does not fit the method's layout, which is checked before
// its elements are used.
double given_weight_value_size(const FitGroup& g, int method) {
    if (!g.input_weight || g.w.empty() || g.s.empty()) return 1.0;
    if (method == METHOD_GLS) {
        if (static_cast<int64_t>(g.w.size()) != packed_size(g.p)) return 1.0;
        return evaluate::gls_value_size(g.p, g.s.data(), g.w.data());
    }
    if (method != METHOD_WLS && method != METHOD_DWLS) return 1.0;
    const evaluate::WlsWeight w{g.p, g.means, method == METHOD_DWLS, g.w.data()};
    if (static_cast<int64_t>(g.w.size()) != w.stored_size()) return 1.0;
    return evaluate::wls_value_size(w, g.s.data());
}

// Each method has its own route to the minimum over free variances: ULS, ML and DWLS have a closed
// form, GLS and WLS solve a linear system. An unknown method or unusable input gives a missing
// value.
double compute_baseline_fit_value(int32_t method, bool general_weight, const double* s,
                                  const double* w, int32_t p, double log_det, bool means,
                                  const FitGroup* group) {
    double f = missing_value();
    if (w == nullptr && (method == METHOD_WLS || method == METHOD_DWLS)) return f;
    switch (method) {
        case METHOD_ULS:
            // The free variances are matched exactly, so the covariances alone are left. Each is
            // counted once, which equals half the trace form: a covariance of 3 gives 9.
            f = 0.0;
            for (int i = 0; i < p; ++i)
                for (int j = 0; j < i; ++j) f += s[packed_index(i, j)] * s[packed_index(i, j)];
            break;
        case METHOD_GLS:
            f = gls_baseline(general_weight, s, w, p, group);
            break;
        case METHOD_ML: {
            if (is_missing(log_det)) return missing_value();
            double sum = 0.0;
            for (int i = 0; i < p; ++i) {
                const double d = s[packed_index(i, i)];
                // The comparison is false for NaN too, so such a variance also ends in a missing
                // value instead of reaching the logarithm.
                if (is_missing(d) || !std::isgreaterequal(d, kFitTiny)) return missing_value();
                sum += std::log(d);
            }
            // sum ln s_ii - ln|S| = -ln|R_S|, R_S the correlation form,
            // which a change of units by powers of two leaves bit for bit; a
            // recorded ln|S| that differs from S's own (ridged) moves it by
            // the difference.  An S that is not positive definite keeps the
            // recorded value alone.
            std::vector<double> inverse(s, s + packed_size(p));
            double det[2] = {0.0, 0.0}, det_r[2] = {0.0, 0.0};
            // Only the determinants are wanted; the inverse is a by-product in a working copy.
            // Each determinant is a mantissa and a power of ten, which keeps it from overflowing.
            // Variances 4 and 9 with covariance 3 give a correlation of 0.5, a scaled determinant
            // of 0.75 and f = -ln 0.75, about 0.288, when log_det is ln 27.
            if (pelox::numeric::invert_packed_spd_scaled(p, 0.0, det, inverse.data(), det_r) == 0 &&
                det[0] > 0.0 && det_r[0] > 0.0) {
                const double own = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
                f = -(std::log(det_r[0]) + pelox::numeric::kLn10 * det_r[1]) + (own - log_det);
            } else {
                f = sum - log_det;
            }
            break;
        }
        case METHOD_DWLS: {
            f = 0.0;
            const int c = packed_size(p);
            for (int i = 0; i < p; ++i)
                for (int j = 0; j < i; ++j) {
                    const int64_t e = packed_index(i, j);
                    if (e < c) f += s[e] * w[e] * s[e];
                }
            break;
        }
        case METHOD_WLS:
            f = wls_baseline(s, w, p, means, group);
            break;
        default:
            return missing_value();
    }
    // A ULS value is 0 within the rounding of its moments, the others
    // within kBaselineZero of their size (that of a weight read from a data
    // set, which need not follow the data's units).
    const double zero =
        method == METHOD_ULS
            ? evaluate::uls_value_rounding(p, s, nullptr)
            : kBaselineZero * (group != nullptr ? given_weight_value_size(*group, method) : 1.0);
    // A missing value passes through unchanged, while anything below the threshold, negative
    // rounding included, becomes exactly 0.
    if (!is_missing(f) && std::isless(f, zero)) f = 0.0;
    return f;
}

}  // namespace pelox::estimate
