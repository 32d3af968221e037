// The weighted least-squares discrepancy kernel.
#include "evaluate/wls_discrepancy.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "numeric/blas_products.h"
#include "numeric/matrix_vector.h"
#include "packed_index.h"

using pelox::packed_index;
using pelox::packed_size;

namespace pelox::evaluate {

// Evaluates weighted quadratic forms for a weight stored either as a diagonal or as packed blocks.
// wls_apply does the basic product: wls_value sums its result against the residuals, and
// wls_value_size calls wls_value with residuals built from standard deviations. Every moment
// vector holds the packed covariances first and the means from offset packed_size(p), and the
// block offsets follow the same split. gls_value_size works apart from this, on two packed
// matrices of order p.
int64_t WlsWeight::moments() const { return packed_size(p) + (means ? p : 0); }

// The blocks together hold one full packed triangle. For p = 2 with means, c is 3 and the sizes
// are 6 + 2 * 3 + 3 = 15, which is 5 * 6 / 2 for the 5 moments.
int64_t WlsWeight::stored_size() const {
    if (diagonal) return moments();
    const int64_t c = packed_size(p);
    return packed_size(c) + (means ? p * c + packed_size(p) : 0);
}

void wls_apply(const WlsWeight& w, const double* v, double* out) {
    const int64_t n = w.moments();
    if (w.diagonal) {
        for (int64_t k = 0; k < n; ++k) out[k] = w.w[k] * v[k];
        return;
    }
    const int64_t c = packed_size(w.p);
    pelox::numeric::multiply_packed_symmetric(c, w.w, v, out);
    if (!w.means) return;
    // [W r]_c += W_mc' r_m, [W r]_m = W_mc r_c + W_mm r_m.
    const int p = w.p, cc = static_cast<int>(c);
    const double* mc = w.w + packed_size(c);
    const double* mm = mc + p * c;
    const double* vm = v + c;
    double* om = out + c;
    // The factor 1.0 on `out` keeps the W_cc product already there, so this must follow it. The
    // next product uses 0.0 and starts the mean part afresh, before the loop adds W_mm to it.
    pelox::numeric::multiply_matrix_vector(1, p, cc, 1.0, mc, cc, vm, 1, 1.0, out, 1);
    pelox::numeric::multiply_matrix_vector(0, p, cc, 1.0, mc, cc, v, 1, 0.0, om, 1);
    for (int i = 0; i < p; ++i)
        om[i] += pelox::numeric::compute_packed_row_dot(mm + packed_size(i), i, vm, p);
}

void wls_weight_upper(const WlsWeight& w, double* upper) {
    const int64_t n = w.moments(), c = packed_size(w.p);
    // Column j of the upper triangle is row j of the packed blocks: W_cc's
    // packed row for a covariance moment; for mean i, W_mc's row i over the
    // covariance moments, then W_mm's packed row i.
    for (int64_t j = 0; j < c; ++j)
        std::copy(w.w + packed_size(j), w.w + packed_size(j) + j + 1, upper + j * n);
    if (!w.means) return;
    const double* mc = w.w + packed_size(c);
    const double* mm = mc + w.p * c;
    for (int64_t i = 0; i < w.p; ++i) {
        // For p = 2, mean 1 fills column 4: three W_mc values in rows 0 to 2, then two W_mm values
        // in rows 3 and 4.
        double* column = upper + (c + i) * n;
        std::copy(mc + i * c, mc + (i + 1) * c, column);
        std::copy(mm + packed_size(i), mm + packed_size(i) + i + 1, column + c);
    }
}

void wls_apply_columns(const WlsWeight& w, const double* upper, const double* v, int32_t k,
                       double* out) {
    const int64_t n = w.moments();
    // A diagonal weight takes this path even when `upper` is given, since it has no packed blocks
    // to expand.
    if (w.diagonal || upper == nullptr) {
        for (int32_t j = 0; j < k; ++j) wls_apply(w, v + j * n, out + j * n);
        return;
    }
    const int order = static_cast<int>(n);
    pelox::numeric::multiply_symmetric(order, k, upper, order, v, order, out, order);
}

double wls_value(const WlsWeight& w, const double* r, double* wr) {
    const int64_t n = w.moments();
    std::vector<double> buffer;
    // A caller that does not want W r passes null, and the product then goes to a buffer that
    // lives only for this call.
    if (wr == nullptr) {
        buffer.assign(static_cast<size_t>(n), 0.0);
        wr = buffer.data();
    }
    wls_apply(w, r, wr);
    double f = 0.0;
    for (int64_t k = 0; k < n; ++k) f += r[k] * wr[k];
    return f;
}

double wls_value_size(const WlsWeight& w, const double* s) {
    const int p = w.p;
    std::vector<double> sd(p), r(w.moments());
    for (int i = 0; i < p; ++i) {
        const double v = s[packed_index(i, i)];
        // One variance that is zero, negative, NaN or infinite gives up the whole measure, before
        // its root is taken.
        if (!std::isfinite(v) || !std::isgreater(v, 0.0)) return 1.0;
        sd[i] = std::sqrt(v);
    }
    for (int i = 0; i < p; ++i) {
        // Variances 4 and 9 give the covariance entries 4, 6, 9 and the mean entries 2, 3.
        for (int j = 0; j <= i; ++j) r[packed_index(i, j)] = sd[i] * sd[j];
        if (w.means) r[packed_size(p) + i] = sd[i];
    }
    return value_size_from(wls_value(w, r.data(), nullptr) / static_cast<double>(w.moments()));
}

double value_size_from(double per_moment) {
    if (!std::isfinite(per_moment) || !std::isgreater(per_moment, 0.0)) return 1.0;
    return per_moment;
}

double gls_value_size(int32_t p, const double* s, const double* w) {
    if (p <= 0 || s == nullptr || w == nullptr) return 1.0;
    // T = S W, dense; tr(T T) = sum_ij T_ij T_ji.
    const size_t n = static_cast<size_t>(p);
    std::vector<double> t(n * n, 0.0);
    for (int32_t i = 0; i < p; ++i)
        for (int32_t j = 0; j < p; ++j) {
            double sum = 0.0;
            // The indices come in either order here, so packed_index must accept both the upper
            // and the lower position.
            for (int32_t k = 0; k < p; ++k) sum += s[packed_index(i, k)] * w[packed_index(k, j)];
            t[i * n + j] = sum;
        }
    double trace = 0.0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) trace += t[i * n + j] * t[j * n + i];
    return value_size_from(trace / static_cast<double>(p));
}

void wls_residuals(int32_t p, bool means, const double* s, const double* s_means,
                   const double* sigma, const double* mu, double* r) {
    const int64_t c = packed_size(p);
    for (int64_t k = 0; k < c; ++k) r[k] = s[k] - sigma[k];
    // The two mean vectors are read only in this case; r then needs p more places.
    if (means)
        for (int i = 0; i < p; ++i) r[c + i] = s_means[i] - mu[i];
}

}  // namespace pelox::evaluate
