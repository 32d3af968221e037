// Inverting the ADF and DWLS weight matrices.
#include "data/weight_inversion.h"

#include <algorithm>
#include <cmath>

#include "numeric/cholesky_blocked.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"

using pelox::packed_index;
using pelox::packed_size;

namespace pelox::data {

namespace {

// The reciprocal of a double below this bound can overflow to infinity, so the diagonal inverse
// stores 0 there instead.
constexpr double kSmallestNormal = 2.225073858507202e-308;

}  // namespace

const char* weight_inverse_status_name(int32_t status) {
    switch (status) {
        case WINV_OK:
            return "ok";
        case WINV_SINGULAR:
            return "singular";
        case WINV_SMALL_WEIGHT:
            return "weight below tolerance";
        default:
            return "unknown";
    }
}

// With variances 4 and 9 the scales are 16, 36, 81, then 4, 9 with means: the same order as the
// diagonal weights they are compared with.
std::vector<double> diagonal_weight_scales(int32_t p, const double* s, bool means) {
    std::vector<double> variance(static_cast<size_t>(p));
    for (int i = 0; i < p; ++i) {
        const double v = s[packed_index(i, i)];
        // A variance that is NaN, infinite or not positive counts as 0, which zeroes each product
        // it enters and leaves those weights only the test for being positive.
        variance[i] = std::isfinite(v) && std::isgreater(v, 0.0) ? v : 0.0;
    }
    std::vector<double> scales;
    scales.reserve(static_cast<size_t>(packed_size(p) + (means ? p : 0)));
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j) scales.push_back(variance[i] * variance[j]);
    if (means) scales.insert(scales.end(), variance.begin(), variance.end());
    return scales;
}

int32_t invert_diagonal_weight(std::vector<double>& w, const std::vector<double>& scales,
                               double tol, double* log_det) {
    double sum = 0.0;
    for (size_t k = 0; k < w.size(); ++k) {
        double& v = w[k];
        const double scale = k < scales.size() && std::isfinite(scales[k]) ? scales[k] : 0.0;
        // The negated comparisons make a NaN weight fail too. On failure the weights before k are
        // already inverted and log_det is not set, so w can't be used again as the original
        // matrix.
        if (!std::isgreater(v, 0.0) || !std::isgreaterequal(v, tol * scale))
            return WINV_SMALL_WEIGHT;
        // The logarithm is taken before v is overwritten, and a weight whose inverse is stored as
        // 0 still counts in the sum.
        sum += std::log(v);
        v = v < kSmallestNormal ? 0.0 : 1.0 / v;
    }
    *log_det = sum;
    return WINV_OK;
}

// Both failure returns come before the first write to w, so a singular matrix leaves w and log_det
// as they were.
int32_t invert_full_weight(std::vector<double>& w, int32_t c, int32_t p, bool variance_apart,
                           double tol, double* log_det) {
    std::vector<int> keep;
    std::vector<char> apart(static_cast<size_t>(c), 0);
    // For p = 2 this marks positions 0 and 2, leaving the covariance at 1 and any mean moments
    // from 3 on. It needs c to be at least packed_size(p).
    if (variance_apart)
        for (int k = 0; k < p; ++k) apart[packed_index(k, k)] = 1;
    for (int i = 0; i < c; ++i)
        if (!apart[i]) keep.push_back(i);
    const int r = static_cast<int>(keep.size());
    // The kept rows in full storage: column j's upper part is packed row j.
    std::vector<double> a(static_cast<size_t>(r) * r);
    for (int j = 0; j < r; ++j)
        for (int k = 0; k <= j; ++k)
            a[static_cast<size_t>(j) * r + k] = w[packed_index(keep[j], keep[k])];
    double det[2] = {0.0, 0.0};
    if (pelox::numeric::invert_spd_full_scaled(r, tol, det, a.data()) != 0) return WINV_SINGULAR;
    // The determinant comes back as det[0] times 10 to the power det[1], which keeps its logarithm
    // finite where the plain product would overflow or underflow.
    double ld = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    std::vector<double> apart_weight;
    // The weights set apart are saved here because the fill below erases them; the last loop takes
    // them back in the same ascending order.
    for (int i = 0; i < c; ++i) {
        if (!apart[i]) continue;
        const double weight = w[packed_index(i, i)];
        if (!std::isgreater(weight, 0.0)) return WINV_SINGULAR;
        apart_weight.push_back(weight);
        ld += std::log(weight);
    }
    std::fill(w.begin(), w.end(), 0.0);
    for (int j = 0; j < r; ++j)
        for (int k = 0; k <= j; ++k)
            w[packed_index(keep[j], keep[k])] = a[static_cast<size_t>(j) * r + k];
    for (int i = 0, v = 0; i < c; ++i)
        if (apart[i]) w[packed_index(i, i)] = 1.0 / apart_weight[v++];
    *log_det = ld;
    return WINV_OK;
}

int32_t full_weight_log_det(const std::vector<double>& w, int32_t c, double tol, double* log_det) {
    // The factorization overwrites its input, so it runs on a copy and w keeps its values.
    std::vector<double> a(static_cast<size_t>(c) * c);
    for (int j = 0; j < c; ++j)
        std::copy(w.begin() + packed_size(j), w.begin() + packed_size(j) + j + 1,
                  a.begin() + static_cast<int64_t>(j) * c);
    double det[2] = {0.0, 0.0};
    if (pelox::numeric::invert_spd_full_scaled(c, tol, det, a.data(), true) != 0)
        return WINV_SINGULAR;
    *log_det = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    return WINV_OK;
}

// A second buffer is needed because each packed mean row holds its n covariance elements and then
// its mean elements, so the two blocks interleave. With n = 3 and p = 2, w[9] moves to out[12]
// while w[10] moves to out[9].
void block_layout(std::vector<double>& w, int32_t n, int32_t p) {
    std::vector<double> out(w.size());
    const int64_t cc = packed_size(n);
    for (int64_t k = 0; k < cc; ++k) out[k] = w[k];
    double* mc = out.data() + cc;
    double* mm = mc + static_cast<int64_t>(p) * n;
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < n; ++j) mc[static_cast<int64_t>(i) * n + j] = w[packed_index(n + i, j)];
        for (int j = 0; j <= i; ++j) mm[packed_index(i, j)] = w[packed_index(n + i, n + j)];
    }
    w.swap(out);
}

}  // namespace pelox::data
