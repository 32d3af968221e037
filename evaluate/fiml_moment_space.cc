// One FIML pattern block in moment space through the BLAS and LAPACK.
#include "evaluate/fiml_moment_space.h"

#include <algorithm>
#include <cmath>

#include "evaluate/discrepancy_kernels.h"
#include "numeric/blas_products.h"
#include "numeric/blas_vectors.h"
#include "numeric/cholesky_blocked.h"
#include "numeric/lapack_cholesky.h"
#include "packed_index.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_size;

// Sigma_o of the present variables, lower triangle, into a (column major).
void gather_lower(const FimlBlock& b, const double* sigma, int32_t p, double* a) {
    // The present list ascends, so row b.present[i] is at or below column b.present[j] and the
    // lower triangle of Sigma stays lower. With p = 3 and present {0, 2}, a[0], a[1] and a[3] take
    // sigma[0], sigma[2] and sigma[8]; a[2], above the diagonal, is not written.
    const int32_t po = static_cast<int32_t>(b.present.size());
    for (int32_t j = 0; j < po; ++j) {
        const double* column = sigma + static_cast<int64_t>(b.present[j]) * p;
        for (int32_t i = j; i < po; ++i) a[i + static_cast<int64_t>(j) * po] = column[b.present[i]];
    }
}

// Copies the lower triangle over the upper one, so that W is symmetric to the last bit after the
// product's rounding. Later kernels read a column of W as if it were a row and depend on this.
void fill_upper(int32_t n, double* a) {
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = j + 1; i < n; ++i)
            a[j + static_cast<int64_t>(i) * n] = a[i + static_cast<int64_t>(j) * n];
}

// tr(S W) of packed S against full W.
double packed_trace(int32_t n, const double* s, const double* w) {
    // k walks the packed rows (0,0), (1,0), (1,1) and so on. An off-diagonal element stands for
    // two equal terms and counts twice: for n = 2 the sum is s[0] w[0] + 2 s[1] w[1] + s[2] w[3].
    // The upper triangle of w is not read.
    double t = 0.0;
    for (int32_t i = 0, k = 0; i < n; ++i) {
        for (int32_t j = 0; j < i; ++j, ++k) t += 2.0 * s[k] * w[i + static_cast<int64_t>(j) * n];
        t += s[k++] * w[i + static_cast<int64_t>(i) * n];
    }
    return t;
}

// W = Sigma_o^-1 from Sigma_o itself.
bool direct_inverse(const FimlBlock& b, const FimlImplied& implied, FimlBlockWork& work) {
    const int32_t po = work.present_count;
    work.w.resize(static_cast<size_t>(po) * po);
    work.scratch.resize(work.w.size());
    gather_lower(b, implied.sigma.data(), implied.p, work.w.data());
    // unit_scale is indexed by the group's variables but the gathered matrix by position in the
    // block, so the scales are gathered in the same order. A null pointer passes through and means
    // units of 1.
    const double* unit = nullptr;
    if (implied.unit_scale != nullptr) {
        work.unit.resize(po);
        for (int32_t i = 0; i < po; ++i) work.unit[i] = implied.unit_scale[b.present[i]];
        unit = work.unit.data();
    }
    return pelox::numeric::invert_spd_lower(po, work.w.data(), kSigmaPivotRelTol, &work.log_det,
                                            work.scratch.data(), unit);
}

// W = P_oo - Y'Y with Y = L_m^-1 P_mo (missing_precision_factor).
bool complement_inverse(const FimlBlock& b, const FimlImplied& implied, FimlBlockWork& work) {
    const int32_t p = implied.p, po = work.present_count;
    const int32_t nm = static_cast<int32_t>(work.missing.size());
    double log_det_mm = 0.0;
    if (!missing_precision_factor(b, work.missing, implied, work.factor, work.solved, work.scratch,
                                  &log_det_mm))
        return false;
    // In reference units the scales of the missing variables enter ln|Sigma| and leave again
    // through ln|P_mm|, so those of the present ones remain. For Sigma with rows (2,1,0), (1,1,0),
    // (0,0,1) and variable 1 missing, |Sigma| = 1 and P_mm = 2, which gives ln 2, the
    // log-determinant of diag(2, 1).
    work.log_det = implied.log_det + log_det_mm;
    work.w.resize(static_cast<size_t>(po) * po);
    for (int32_t j = 0; j < po; ++j) {
        const double* column = implied.precision.data() + static_cast<int64_t>(b.present[j]) * p;
        for (int32_t i = 0; i < po; ++i)
            work.w[i + static_cast<int64_t>(j) * po] = column[b.present[i]];
    }
    // Subtracts Y'Y in place from the copy of P_oo. For the same Sigma, P_oo is the identity and Y
    // = (-1/sqrt 2, 0), so W = diag(1/2, 1), the inverse of diag(2, 1).
    pelox::numeric::matrix_product(pelox::numeric::Transpose::kYes, pelox::numeric::Transpose::kNo,
                                   po, po, nm, -1.0, work.solved.data(), nm, work.solved.data(), nm,
                                   1.0, work.w.data(), po);
    fill_upper(po, work.w.data());
    return true;
}

}  // namespace

// The texts are string literals, so the caller must not free them; a value outside the enum gets
// the default text, not null.
const char* fiml_block_status_name(int32_t status) {
    switch (status) {
        case FIML_BLOCK_OK:
            return "ok";
        case FIML_BLOCK_NOT_POSITIVE:
            return "not positive definite";
        default:
            return "unknown FIML block status";
    }
}

bool missing_precision_factor(const FimlBlock& b, const std::vector<int32_t>& missing,
                              const FimlImplied& implied, std::vector<double>& x,
                              std::vector<double>& y, std::vector<double>& scratch,
                              double* log_det_mm) {
    const int32_t p = implied.p, po = static_cast<int32_t>(b.present.size());
    const int32_t nm = static_cast<int32_t>(missing.size());
    // Missing and present indices interleave, so P_mo takes elements from either side of the
    // diagonal: precision must hold both triangles.
    auto at = [&](int32_t i, int32_t j) {
        return implied.precision[i + static_cast<int64_t>(j) * p];
    };
    // Cleared, not just resized: x is reused from block to block, the factor and its inverse work
    // on the lower triangle, and the general product below reads the whole square. Old values
    // above the diagonal would spoil Y.
    x.assign(static_cast<size_t>(nm) * nm, 0.0);
    for (int32_t j = 0; j < nm; ++j)
        for (int32_t i = j; i < nm; ++i)
            x[i + static_cast<int64_t>(j) * nm] = at(missing[i], missing[j]);
    // On failure log_det_mm and y are left as they were and x is partly overwritten, so the caller
    // must not use them.
    if (pelox::numeric::cholesky_factor(pelox::numeric::Triangle::kLower, nm, x.data(), nm) != 0)
        return false;
    // ln|D^-1 P_mm D^-1|: P_mm in the reference units, each pivot times
    // the power of two 1 / unit_scale.
    double sum = 0.0;
    // The pivots are read here because the inversion below overwrites them. A pivot of 2 with
    // unit_scale 0.5 becomes 4 and adds 2 ln 4 = ln 16, the log of P_mm = 4 divided by 0.5
    // squared.
    for (int32_t i = 0; i < nm; ++i) {
        const double l = x[i + static_cast<int64_t>(i) * nm];
        sum += std::log(implied.unit_scale != nullptr ? l / implied.unit_scale[missing[i]] : l);
    }
    *log_det_mm = 2.0 * sum;
    pelox::numeric::triangular_inverse(pelox::numeric::Triangle::kLower, nm, x.data(), nm);
    scratch.resize(static_cast<size_t>(nm) * po);
    for (int32_t a = 0; a < po; ++a)
        for (int32_t i = 0; i < nm; ++i)
            scratch[i + static_cast<int64_t>(a) * nm] = at(missing[i], b.present[a]);
    y.resize(static_cast<size_t>(nm) * po);
    pelox::numeric::matrix_product(pelox::numeric::Transpose::kNo, pelox::numeric::Transpose::kNo,
                                   nm, po, nm, 1.0, x.data(), nm, scratch.data(), nm, 0.0, y.data(),
                                   nm);
    return true;
}

FimlImplied fiml_implied(int32_t p, const double* sigma_packed, const double* mu,
                         const double* unit_scale) {
    // mu and unit_scale are kept as borrowed pointers, so both arrays must outlive the returned
    // object; Sigma is copied.
    FimlImplied f;
    f.p = p;
    f.mu = mu;
    f.unit_scale = unit_scale;
    f.sigma.resize(static_cast<size_t>(p) * p);
    pelox::numeric::unpack_symmetric(p, sigma_packed, f.sigma.data());
    f.precision = f.sigma;
    std::vector<double> scratch(f.sigma.size());
    if (!pelox::numeric::invert_spd_lower(p, f.precision.data(), kSigmaPivotRelTol, &f.log_det,
                                          scratch.data(), unit_scale)) {
        // An empty precision is the flag that later sends blocks to their own Sigma_o, so log_det
        // is not read after this. sigma stays filled because that route needs it.
        f.precision.clear();
        return f;
    }
    // P_ii Sigma_ii = 1 / (1 - R_i^2) bounds what the complement loses to
    // cancellation.
    for (int32_t i = 0; i < p; ++i) {
        const int64_t ii = i + static_cast<int64_t>(i) * p;
        // Written as a negated isless so that a NaN product also rejects the inverse. R_i^2 = 0.99
        // gives about 100 and passes; 0.99995 gives about 20000 and drops the precision for every
        // block, even if one variable alone is over the limit.
        if (!std::isless(f.precision[ii] * f.sigma[ii], kComplementInflationLimit)) {
            f.precision.clear();
            break;
        }
    }
    return f;
}

int32_t factor_fiml_block(const FimlBlock& b, const FimlImplied& implied, FimlBlockWork& work,
                          double* value) {
    const int32_t p = implied.p, po = static_cast<int32_t>(b.present.size());
    work.present_count = po;
    fiml_missing_variables(b, p, work.missing);
    const int32_t nm = static_cast<int32_t>(work.missing.size());
    // With nothing missing there is no P_mm to factor, and with as many missing as present it is
    // no smaller than Sigma_o. Of five variables, two missing take the complement and three
    // missing take the direct inverse.
    const bool complement = !implied.precision.empty() && nm > 0 && nm < po;
    // A complement that fails is not final: the direct inverse then runs and rewrites w and
    // log_det. When that fails too, value is not written, and r, v and rows may still belong to an
    // earlier block, so the derivative functions must not be called.
    if (!(complement && complement_inverse(b, implied, work)) && !direct_inverse(b, implied, work))
        return FIML_BLOCK_NOT_POSITIVE;
    // R = [D; d'] and V = R W: tr(D'D W) + d'W d = <R, V>.
    const int32_t r = std::max(b.deviation_rows, 0), n = r + 1;
    work.rows = n;
    work.r.resize(static_cast<size_t>(n) * po);
    work.v.resize(work.r.size());
    for (int32_t a = 0; a < po; ++a) {
        double* column = work.r.data() + static_cast<int64_t>(a) * n;
        for (int32_t k = 0; k < r; ++k) column[k] = b.deviations[k + static_cast<int64_t>(a) * r];
        column[r] = b.mean[a] - implied.mu[b.present[a]];
    }
    pelox::numeric::matrix_product(pelox::numeric::Transpose::kNo, pelox::numeric::Transpose::kNo,
                                   n, po, po, 1.0, work.r.data(), n, work.w.data(), po, 0.0,
                                   work.v.data(), n);
    // The elementwise product of R and V summed over the whole matrix gives the trace and the
    // quadratic form at once. With one variable, W = 0.5, d = 2 and no deviations, V = 1 and the
    // value is log_det + 2.
    double v = work.log_det +
               pelox::numeric::compute_dot_strided(work.r.data(), 1, work.v.data(), 1, n * po);
    // Tests for -1 and not for r = 0: where deviation rows exist the dot product already holds
    // tr(S W), and adding it again would count it twice; a single observation has S = 0.
    if (b.deviation_rows < 0) v += packed_trace(po, b.cov.data(), work.w.data());
    *value = v;
    return FIML_BLOCK_OK;
}

void fiml_block_moment_gradient(const FimlBlock& b, FimlBlockWork& work) {
    const int32_t po = work.present_count, n = work.rows;
    const size_t square = static_cast<size_t>(po) * po;
    const double* w = work.w.data();
    // G = W - W S W - (W d)(W d)' = W - V'V, less W S W when S is kept whole.
    work.g.assign(w, w + square);
    double* g = work.g.data();
    // The rows of V are D W and then d'W, so V'V takes off the covariance and the mean part
    // together when deviations are kept.
    pelox::numeric::matrix_product(pelox::numeric::Transpose::kYes, pelox::numeric::Transpose::kNo,
                                   po, po, n, -1.0, work.v.data(), n, work.v.data(), n, 1.0, g, po);
    // The same test as in factor_fiml_block, so that the value and its gradient describe the same
    // S. S W is formed first and then multiplied by W from the left.
    if (b.deviation_rows < 0) {
        work.s.resize(square);
        work.sw.resize(square);
        pelox::numeric::unpack_symmetric(po, b.cov.data(), work.s.data());
        pelox::numeric::matrix_product(pelox::numeric::Transpose::kNo,
                                       pelox::numeric::Transpose::kNo, po, po, po, 1.0,
                                       work.s.data(), po, w, po, 0.0, work.sw.data(), po);
        pelox::numeric::matrix_product(pelox::numeric::Transpose::kNo,
                                       pelox::numeric::Transpose::kNo, po, po, po, -1.0, w, po,
                                       work.sw.data(), po, 1.0, g, po);
    }
}

void add_fiml_block_gradient(const FimlBlock& b, int32_t p, double weight, FimlBlockWork& work,
                             double* g_sigma, double* g_mu) {
    // Refreshes work.g from W and V, so no earlier gradient call is needed, and G stays there for
    // fiml_block_observed_weight.
    fiml_block_moment_gradient(b, work);
    const int32_t po = work.present_count, n = work.rows;
    const double* g = work.g.data();
    const double* wd = work.v.data() + (n - 1);  // row n - 1 of V, stride n
    // An off-diagonal derivative is added once, undoubled, at its lower position. For the mean, W
    // d = 1 at weight 3 takes 6 off g_mu. Both outputs are accumulated, so they must be
    // initialised before the first block.
    for (int32_t j = 0; j < po; ++j) {
        double* column = g_sigma + static_cast<int64_t>(b.present[j]) * p;
        for (int32_t i = j; i < po; ++i)
            column[b.present[i]] += weight * g[i + static_cast<int64_t>(j) * po];
        g_mu[b.present[j]] -= 2.0 * weight * wd[static_cast<int64_t>(j) * n];
    }
}

void add_fiml_block_mean_information(const FimlBlock& b, int32_t p, double weight,
                                     const FimlBlockWork& work, double* info_mu) {
    const int32_t po = work.present_count;
    for (int32_t j = 0; j < po; ++j) {
        double* column = info_mu + static_cast<int64_t>(b.present[j]) * p;
        for (int32_t i = j; i < po; ++i)
            column[b.present[i]] += 2.0 * weight * work.w[i + static_cast<int64_t>(j) * po];
    }
}

namespace {

// Calls row(i, j, offset, row_base) for each row of the packed information
// panel [row_begin, row_end) that the present variables at[i] >= at[j] of a
// block reach: offset the row's place in the panel, row_base the packed
// start of at[i]'s row.
template <class Row>
void for_each_panel_row(const int32_t* at, int32_t po, int64_t row_begin, int64_t row_end,
                        Row row) {
    // at ascends, so row_base grows with i and the loop can stop at the first start past the
    // panel. The last row for i is row_base + at[i]; if that lies before the panel, i is skipped.
    // With at = {1, 3} the rows are 2, 7 and 9, and the panel [3, 8) gets row 7 alone, at offset
    // 4.
    for (int32_t i = 0; i < po; ++i) {
        const int64_t row_base = packed_size(at[i]);
        if (row_base >= row_end) break;
        if (row_base + at[i] < row_begin) continue;
        for (int32_t j = 0; j <= i; ++j) {
            const int64_t r = row_base + at[j];
            if (r < row_begin) continue;
            if (r >= row_end) break;
            row(i, j, r - row_begin, row_base);
        }
    }
}

// add_fiml_block_cov_information with the observed information's kernel
// 1/2 (W_ik Z_jl + Z_ik W_jl + W_il Z_jk + Z_il W_jk) in place of
// W_ik W_jl + W_il W_jk (the same where Z = W).
void add_observed_cov_information(const FimlBlock& b, int32_t p, double weight,
                                  const FimlBlockWork& work, int64_t row_begin, int64_t row_end,
                                  double* panel, const double* z) {
    const int32_t po = work.present_count;
    const int64_t c = packed_size(p);
    const int32_t* at = b.present.data();
    const double* w = work.w.data();
    const double half = 0.5 * weight;
    for_each_panel_row(
        at, po, row_begin, row_end, [&](int32_t i, int32_t j, int64_t offset, int64_t row_base) {
            double* out = panel + offset * c;
            const double* wi = w + static_cast<int64_t>(i) * po;
            const double* zi = z + static_cast<int64_t>(i) * po;
            const double* wj = w + static_cast<int64_t>(j) * po;
            const double* zj = z + static_cast<int64_t>(j) * po;
            // With z equal to w the four products pair up into twice the expected kernel, which
            // the factor one half undoes. Columns i and j stand in for rows, so w and z must both
            // be symmetric and full.
            auto term = [&](int32_t k, int32_t l) {
                return half * (wi[k] * zj[l] + zi[k] * wj[l] + wi[l] * zj[k] + zi[l] * wj[k]);
            };
            for (int32_t k = 0; k < i; ++k) {
                double* o = out + packed_size(at[k]);
                for (int32_t l = 0; l <= k; ++l) o[at[l]] += term(k, l);
            }
            double* o = out + row_base;
            for (int32_t l = 0; l < j; ++l) o[at[l]] += term(i, l);
            // In the last packed row the columns stop at l = j; the element (i, j) itself is
            // halved because adding the transpose counts it twice.
            o[at[j]] += 0.5 * term(i, j);
        });
}

}  // namespace

void add_fiml_block_mean_cross(const FimlBlock& b, int32_t p, double weight,
                               const FimlBlockWork& work, double* cross) {
    const int32_t po = work.present_count, n = work.rows;
    const int64_t c = packed_size(p);
    const int32_t* at = b.present.data();
    const double* w = work.w.data();
    const double* wd = work.v.data() + (n - 1);  // W d: row n - 1 of V, stride n
    // e runs over the mean derivatives and (x, y) over the lower triangle of Sigma. At x = y the
    // two products coincide: W = 0.5 and W d = 1 add weight times 1. The matrix is filled whole,
    // not by panel.
    for (int32_t e = 0; e < po; ++e) {
        double* column = cross + static_cast<int64_t>(at[e]) * c;
        const double* we = w + static_cast<int64_t>(e) * po;
        for (int32_t x = 0; x < po; ++x)
            for (int32_t y = 0; y <= x; ++y)
                column[packed_index(at[x], at[y])] +=
                    weight * (we[x] * wd[static_cast<int64_t>(y) * n] +
                              we[y] * wd[static_cast<int64_t>(x) * n]);
    }
}

void fiml_block_observed_weight(const FimlBlockWork& work, std::vector<double>& z) {
    // Needs work.g of this same block, so the gradient must have run since the last factorisation.
    // With one variable, W = 0.5 and M = 6 give G = -1 and Z = 2.5; M = 0 gives Z = -W, so Z need
    // not be positive definite.
    const size_t square = static_cast<size_t>(work.present_count) * work.present_count;
    z.resize(square);
    for (size_t k = 0; k < square; ++k) z[k] = work.w[k] - 2.0 * work.g[k];
}

void add_fiml_block_cov_information(const FimlBlock& b, int32_t p, double weight,
                                    const FimlBlockWork& work, int64_t row_begin, int64_t row_end,
                                    double* panel, const double* z) {
    // A null z selects the expected information; otherwise z must come from this block, as its
    // order is taken to be present_count.
    if (z != nullptr) {
        add_observed_cov_information(b, p, weight, work, row_begin, row_end, panel, z);
        return;
    }
    const int32_t po = work.present_count;
    const int64_t c = packed_size(p);
    const int32_t* at = b.present.data();
    const double* w = work.w.data();
    for_each_panel_row(at, po, row_begin, row_end,
                       [&](int32_t i, int32_t j, int64_t offset, int64_t row_base) {
                           double* out = panel + offset * c;
                           const double* wi = w + static_cast<int64_t>(i) * po;
                           const double* wj = w + static_cast<int64_t>(j) * po;
                           // Columns (k, l) before row k = i: every l <= k.
                           for (int32_t k = 0; k < i; ++k) {
                               // The factors that depend on k are taken out of the inner loop,
                               // which then adds two scaled rows of W at the scattered positions
                               // at[l].
                               const double a = weight * wi[k], bk = weight * wj[k];
                               double* o = out + packed_size(at[k]);
                               for (int32_t l = 0; l <= k; ++l) o[at[l]] += a * wj[l] + bk * wi[l];
                           }
                           // Row k = i up to l = j, where (k, l) = (i, j) is the diagonal.
                           const double a = weight * wi[i], bk = weight * wj[i];
                           double* o = out + row_base;
                           for (int32_t l = 0; l < j; ++l) o[at[l]] += a * wj[l] + bk * wi[l];
                           // With one variable, W = 0.5 and weight 1, this adds 0.25; the panel
                           // plus its transpose then gives 0.5 = 2 W^2.
                           o[at[j]] += 0.5 * (a * wj[j] + bk * wi[j]);
                       });
}

}  // namespace pelox::evaluate
