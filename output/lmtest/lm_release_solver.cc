// The joint LM statistic through the Schur complement of the information.
#include "output/lmtest/lm_release_solver.h"

#include <cmath>

#include "numeric/cholesky_packed.h"
#include "output/lmtest/lm_records.h"
#include "packed_index.h"

using pelox::packed_index;

namespace pelox::output {

// Takes out of the information block what the m other parameters account for, inverts the
// remainder in place, and forms the statistic and the changes from that inverse. Each early return
// leaves singular true, lm 0 and change empty, so a caller has to look at singular before it
// indexes change. With k = 1, m = 0, A = 4, x = 2 and N = 100, the inverse is 0.25, the change
// -0.5 and the statistic 50 * 1 = 50.
LmReleaseResult solve_lm_release_block(const LmReleaseBlock& blk, double total_n, double tol) {
    LmReleaseResult out;
    const int32_t k = blk.k, m = blk.m;
    if (k <= 0) return out;
    double a_sum = 0.0;
    for (int32_t i = 0; i < k; ++i) a_sum += std::fabs(blk.a[packed_index(i, i)]);
    std::vector<double> s(blk.a, blk.a + pelox::packed_size(k));
    double t = tol;
    if (m >= 1) {
        // B C, then S = A - (B C) B'.
        std::vector<double> bc(static_cast<size_t>(k) * m, 0.0);
        for (int32_t i = 0; i < k; ++i)
            for (int32_t j = 0; j < m; ++j) {
                double sum = 0.0;
                for (int32_t l = 0; l < m; ++l)
                    sum += blk.b[static_cast<size_t>(i) * m + l] * blk.c[packed_index(j, l)];
                bc[static_cast<size_t>(i) * m + j] = sum;
            }
        for (int32_t i = 0; i < k; ++i)
            for (int32_t j = 0; j <= i; ++j) {
                double sum = 0.0;
                for (int32_t l = 0; l < m; ++l)
                    sum +=
                        bc[static_cast<size_t>(i) * m + l] * blk.b[static_cast<size_t>(j) * m + l];
                s[packed_index(i, j)] -= sum;
            }
        t = tol * a_sum;
    }
    double s_sum = 0.0;
    for (int32_t i = 0; i < k; ++i) s_sum += std::fabs(s[packed_index(i, i)]);
    // The negated less-than also sends a NaN sum to the singular return.
    if (!(t < s_sum / k)) return out;
    double det[2];
    if (pelox::numeric::invert_packed_spd(k, t, det, s.data()) != 0) return out;
    out.change.assign(static_cast<size_t>(k), 0.0);
    double quad = 0.0;
    for (int32_t i = 0; i < k; ++i) {
        double d = 0.0;
        for (int32_t j = 0; j < k; ++j) d -= s[packed_index(i, j)] * blk.x[j];
        quad -= d * blk.x[i];
        // The quadratic form above has already used the raw d, so zeroing touches just the
        // reported change. Without a positive N there is no variance to compare with, and d is
        // kept.
        out.change[i] = std::isgreater(total_n, 0.0)
                            ? lm_change_or_zero(d, s[packed_index(i, i)] / (0.5 * total_n))
                            : d;
    }
    out.lm = 0.5 * total_n * quad;
    if (std::fabs(out.lm) < kLmNegligible) out.lm = 0.0;
    out.singular = false;
    return out;
}

}  // namespace pelox::output
