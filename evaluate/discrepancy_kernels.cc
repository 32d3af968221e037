// ML, GLS and ULS discrepancy kernels on packed matrices.
#include "evaluate/discrepancy_kernels.h"

#include <cmath>
#include <limits>

#include "moment_deriv.h"
#include "numeric/blas_products.h"
#include "numeric/cholesky_packed.h"
#include "numeric/double_range.h"
#include "numeric/inline_dot.h"
#include "packed_index.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// The dense matrices of the products below, kept per thread for their
// capacity: the kernels form them at every evaluation.
struct ProductWork {
    std::vector<double> w, x, wx, full, row;
};
ProductWork& product_work() {
    thread_local ProductWork work;
    return work;
}

// Dense symmetric copy of a packed matrix into d.
void unpack(int32_t p, const double* a, std::vector<double>& d) {
    d.resize(static_cast<size_t>(p) * p);
    pelox::numeric::unpack_symmetric(p, a, d.data());
}

// ab = A B for dense row-major A and B of order p, a row of A at a time
// (its zeros skipped).
void dense_product(int32_t p, const std::vector<double>& a, const std::vector<double>& b,
                   std::vector<double>& ab) {
    ab.assign(static_cast<size_t>(p) * p, 0.0);
    const double* ar = a.data();
    const double* br = b.data();
    double* out = ab.data();
    for (int i = 0; i < p; ++i)
        for (int k = 0; k < p; ++k) {
            const double f = ar[i * p + k];
            if (f == 0.0) continue;
            pelox::numeric::axpy_unrolled(out + i * p, br + k * p, f, p);
        }
}

// out = (W X) W, packed, from the full W X: element (i, j) is the dot
// product of rows i of W X and j of W (W is symmetric); full is the work.
void times_weight(int32_t p, const std::vector<double>& wx, const std::vector<double>& W,
                  double* out, std::vector<double>& full) {
    full.resize(static_cast<size_t>(p) * p);
    pelox::numeric::multiply_by_transpose(p, p, p, wx.data(), W.data(), full.data());
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j) out[packed_index(i, j)] = full[i * p + j];
}

// out = W X W for packed symmetric W and X.
void triple_product(int32_t p, const double* w, const double* x, double* out) {
    ProductWork& work = product_work();
    unpack(p, w, work.w);
    unpack(p, x, work.x);
    dense_product(p, work.w, work.x, work.wx);
    times_weight(p, work.wx, work.w, out, work.full);
}

// Row i's part of tr(AB) for packed symmetric A and B: twice its products
// below the diagonal and the diagonal one (the rows as they are stored).
double row_inner(const double* a_row, const double* b_row, int i) {
    double sum = 0.0;
    for (int j = 0; j < i; ++j) sum += 2.0 * a_row[j] * b_row[j];
    return sum + a_row[i] * b_row[i];
}

// triple_product with X read a full row at a time: every element of W X
// takes its terms in the same order, so the result is the same bit for bit.
void triple_product_rows(int32_t p, const double* w, const ResidualRows& x, double* out) {
    ProductWork& work = product_work();
    unpack(p, w, work.w);
    const std::vector<double>& W = work.w;
    std::vector<double>& wx = work.wx;
    std::vector<double>& row = work.row;
    wx.assign(static_cast<size_t>(p) * p, 0.0);
    row.resize(p);
    for (int k = 0; k < p; ++k) {
        x.full_row(k, row.data());
        for (int i = 0; i < p; ++i) {
            const double f = W[i * p + k];
            if (f == 0.0) continue;
            pelox::numeric::axpy_unrolled(wx.data() + i * p, row.data(), f, p);
        }
    }
    times_weight(p, wx, W, out, work.full);
}

// packed_inner(p, a, E) with E read a row at a time.
double packed_inner_rows(int32_t p, const double* a, const ResidualRows& e) {
    std::vector<double> row(p);
    double sum = 0.0;
    for (int i = 0; i < p; ++i) {
        e.lower_row(i, row.data());
        sum += row_inner(a + packed_index(i, 0), row.data(), i);
    }
    return sum;
}

// Residuals held in one packed vector.
class MemoryResiduals : public ResidualRows {
  public:
    MemoryResiduals(int32_t p, const double* packed) : p_(p), packed_(packed) {}
    const double* packed() const override { return packed_; }
    void full_row(int32_t k, double* out) const override {
        for (int j = 0; j < p_; ++j) out[j] = packed_[packed_index(k, j)];
    }
    void lower_row(int32_t i, double* out) const override {
        for (int j = 0; j <= i; ++j) out[j] = packed_[packed_index(i, j)];
    }
    void mean_row(double* out) const override {
        for (int j = 0; j < p_; ++j) out[j] = packed_[packed_index(p_, j)];
    }

  private:
    int32_t p_;
    const double* packed_;
};

void sym_times_vector(int32_t p, const double* a, const double* x, double* y) {
    for (int i = 0; i < p; ++i) {
        double sum = 0.0;
        for (int k = 0; k < p; ++k) sum += a[packed_index(i, k)] * x[k];
        y[i] = sum;
    }
}

// x'Ax over packed A.
double quadratic_form(int32_t p, const double* a, const double* x) {
    double sum = 0.0;
    for (int i = 0; i < p; ++i) {
        double row = 0.0;
        for (int j = 0; j < i; ++j) row += a[packed_index(i, j)] * x[j];
        sum += x[i] * (a[packed_index(i, i)] * x[i] + 2.0 * row);
    }
    return sum;
}

// W by kind: identity, the given S^-1, or Sigma^-1 with ln|Sigma|.
bool form_weight(DiscrepancyState& st, const double* s, const double* sigma,
                 const double* gls_weight) {
    const int p = st.p;
    const size_t c = packed_size(p);
    st.w.assign(c, 0.0);
    switch (st.kind) {
        case DISC_ULS:
            for (int i = 0; i < p; ++i) st.w[packed_index(i, i)] = 1.0;
            return true;
        case DISC_GLS:
            for (size_t k = 0; k < c; ++k) st.w[k] = gls_weight[k];
            return true;
        default: {
            // The pivots are judged on Sigma in correlation form, so that a
            // variable measured in tiny or huge units is not mistaken for a
            // singular direction.
            for (size_t k = 0; k < c; ++k) st.w[k] = sigma[k];
            double det[2] = {0.0, 0.0}, det_r[2] = {0.0, 0.0};
            if (pelox::numeric::invert_packed_spd_scaled(p, kSigmaPivotRelTol, det, st.w.data(),
                                                         det_r) != 0)
                return false;
            if (!(det[0] > 0.0) || !(det_r[0] > 0.0)) return false;
            st.log_det_sigma = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
            st.log_det_term = st.log_det_sigma;
            if (st.relative_to_s) {
                // Each ratio, and R_Sigma itself, is exact under a change of
                // a variable's units by a power of two; the absolute ln|Sigma|
                // would round differently in every unit.
                double sum = std::log(det_r[0]) + pelox::numeric::kLn10 * det_r[1];
                for (int i = 0; i < p; ++i) {
                    const int64_t d = packed_index(i, i);
                    if (!std::isgreater(s[d], 0.0)) return false;
                    sum += std::log(sigma[d] / s[d]);
                }
                st.log_det_term = sum;
            }
            return true;
        }
    }
}

}  // namespace

const char* discrepancy_kind_name(int32_t kind) {
    switch (kind) {
        case DISC_ULS:
            return "ULS";
        case DISC_GLS:
            return "GLS";
        case DISC_ML:
            return "ML";
        case DISC_ROBUST_ML:
            return "robust ML";
        default:
            return "unknown discrepancy";
    }
}

double packed_inner(int32_t p, const double* a, const double* b) {
    double sum = 0.0;
    for (int i = 0; i < p; ++i) {
        const int64_t row = packed_index(i, 0);
        sum += row_inner(a + row, b + row, i);
    }
    return sum;
}

int32_t prepare_discrepancy(int32_t kind, int32_t p, const double* s, const double* s_means,
                            const double* sigma, const double* mu, bool means,
                            const double* gls_weight, DiscrepancyState& st, bool derivatives) {
    const size_t c = static_cast<size_t>(pelox::packed_size(p));
    std::vector<double> residuals(c + p + 1, 0.0);
    for (size_t k = 0; k < c; ++k) residuals[k] = s[k] - sigma[k];
    if (means)
        for (int i = 0; i < p; ++i) residuals[c + i] = s_means[i] - mu[i];
    return prepare_discrepancy_from(kind, p, s, sigma, MemoryResiduals(p, residuals.data()), means,
                                    gls_weight, st, derivatives);
}

int32_t prepare_discrepancy_from(int32_t kind, int32_t p, const double* s, const double* sigma,
                                 const ResidualRows& residuals, bool means,
                                 const double* gls_weight, DiscrepancyState& st, bool derivatives) {
    st.kind = kind;
    st.p = p;
    st.means = means;
    st.log_det_sigma = 0.0;
    st.log_det_term = 0.0;
    if (!form_weight(st, s, sigma, gls_weight)) return EVAL_NOT_EVALUABLE;
    const size_t c = packed_size(p);
    const double* e_cov = residuals.packed();
    const bool ml = kind == DISC_ML || kind == DISC_ROBUST_ML;
    st.a.assign(derivatives || !ml ? c : 0, 0.0);
    if (st.a.empty()) {
        // An ML value reads W and the residual means only.
    } else if (e_cov != nullptr) {
        triple_product(p, st.w.data(), e_cov, st.a.data());
    } else {
        triple_product_rows(p, st.w.data(), residuals, st.a.data());
    }
    double value = 0.0;
    if (ml)
        value = st.log_det_term + packed_inner(p, s, st.w.data());
    else if (e_cov != nullptr)
        value = 0.5 * packed_inner(p, st.a.data(), e_cov);
    else
        value = 0.5 * packed_inner_rows(p, st.a.data(), residuals);
    st.j.assign(means ? p : 0, 0.0);
    if (means) {
        std::vector<double> e(p);
        if (e_cov != nullptr)
            for (int i = 0; i < p; ++i) e[i] = e_cov[c + i];
        else
            residuals.mean_row(e.data());
        sym_times_vector(p, st.w.data(), e.data(), st.j.data());
        if (kind != DISC_ROBUST_ML)
            for (int i = 0; i < p; ++i) value += st.j[i] * e[i];
    }
    st.value = value;
    return EVAL_OK;
}

double discrepancy_gradient(const DiscrepancyState& st, const double* d_sigma, const double* d_mu) {
    double g = 0.0;
    if (d_sigma != nullptr) {
        g -= packed_inner(st.p, st.a.data(), d_sigma);
        if (st.kind == DISC_ML && st.means) g -= quadratic_form(st.p, d_sigma, st.j.data());
    }
    if (d_mu != nullptr && st.means)
        for (int i = 0; i < st.p; ++i) g -= 2.0 * st.j[i] * d_mu[i];
    return g;
}

double discrepancy_gradient_covered(const DiscrepancyState& st, const double* d_sigma,
                                    const double* d_mu, const std::vector<int32_t>& cover) {
    double g = 0.0;
    if (d_sigma != nullptr) {
        const bool quadratic = st.kind == DISC_ML && st.means;
        auto weight = [&](int64_t i, int64_t j) {
            const double a = st.a[packed_index(i, j)];
            return quadratic ? a + st.j[i] * st.j[j] : a;
        };
        double rows = 0.0, inside = 0.0;
        for (const int32_t i : cover) {
            // Row i of the packed matrices, then column i below the diagonal.
            for (int64_t j = 0; j <= i; ++j) rows += weight(i, j) * d_sigma[packed_index(i, j)];
            for (int64_t j = i + 1; j < st.p; ++j)
                rows += weight(j, i) * d_sigma[packed_index(j, i)];
            for (const int32_t j : cover) inside += weight(i, j) * d_sigma[packed_index(i, j)];
        }
        g -= 2.0 * rows - inside;
    }
    if (d_mu != nullptr && st.means)
        for (int i = 0; i < st.p; ++i) g -= 2.0 * st.j[i] * d_mu[i];
    return g;
}

void weighted_cov_derivative(const DiscrepancyState& st, const double* d_sigma, double* out) {
    triple_product(st.p, st.w.data(), d_sigma, out);
}

void observed_cov_derivative(const DiscrepancyState& st, const double* d_sigma, double* out) {
    const int p = st.p;
    triple_product(p, st.w.data(), d_sigma, out);
    // K Sigma_k W, with K = W E W + J J'.
    std::vector<double> W, S, K, ks, ksw;
    unpack(p, st.w.data(), W);
    unpack(p, d_sigma, S);
    unpack(p, st.a.data(), K);
    if (st.means)
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j) K[i * p + j] += st.j[i] * st.j[j];
    dense_product(p, K, S, ks);
    dense_product(p, ks, W, ksw);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j) out[packed_index(i, j)] += ksw[i * p + j] + ksw[j * p + i];
}

void covariance_times_j(const DiscrepancyState& st, const double* d_sigma, double* out) {
    if (!st.means) {
        for (int i = 0; i < st.p; ++i) out[i] = 0.0;
        return;
    }
    sym_times_vector(st.p, d_sigma, st.j.data(), out);
}

void weighted_mean_derivative(const DiscrepancyState& st, const double* d_mu, double* out) {
    sym_times_vector(st.p, st.w.data(), d_mu, out);
}

double discrepancy_information(const DiscrepancyState& st, const double* wsw_k, const double* wmu_k,
                               const double* d_sigma_l, const double* d_mu_l) {
    double h = 0.0;
    if (wsw_k != nullptr && d_sigma_l != nullptr) h += packed_inner(st.p, wsw_k, d_sigma_l);
    if (st.means && wmu_k != nullptr && d_mu_l != nullptr)
        for (int i = 0; i < st.p; ++i) h += 2.0 * wmu_k[i] * d_mu_l[i];
    return h;
}

double ml_value_rounding(int32_t p, const double* sigma, const double* sigma_inverse) {
    // R_ij = Sigma_ij / (d_i d_j) and (R^-1)_ij = (Sigma^-1)_ij d_i d_j, d_i = sqrt(Sigma_ii).
    double r2 = 0.0, inverse2 = 0.0;
    for (int i = 0; i < p; ++i) {
        const double di = std::sqrt(sigma[packed_index(i, i)]);
        for (int j = 0; j <= i; ++j) {
            const double dd = di * std::sqrt(sigma[packed_index(j, j)]);
            const double r = sigma[packed_index(i, j)] / dd;
            const double q = sigma_inverse[packed_index(i, j)] * dd;
            const double both = i == j ? 1.0 : 2.0;  // an off-diagonal element stands twice
            r2 += both * r * r;
            inverse2 += both * q * q;
        }
    }
    return p * std::numeric_limits<double>::epsilon() * std::sqrt(r2 * inverse2);
}

double mean_variance(int32_t p, const double* s) {
    if (p <= 0 || s == nullptr) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < p; ++i) sum += s[packed_index(i, i)];
    const double v = sum / p;
    return std::isfinite(v) && std::isgreater(v, 0.0) ? v : 0.0;
}

double uls_value_rounding(int32_t p, const double* s, const double* means) {
    const double unit = kResidualRoundingUnits * std::numeric_limits<double>::epsilon();
    double f = 0.0;
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j <= i; ++j) {
            const double r = unit * s[packed_index(i, j)];
            f += (i == j ? 0.5 : 1.0) * r * r;  // an off-diagonal element stands twice in <E, E>
        }
        if (means != nullptr) f += (unit * means[i]) * (unit * means[i]);
    }
    return std::isfinite(f) ? f : 0.0;
}

namespace {

// The logarithm of the geometric mean of the positive variances of S;
// false when S has none.
bool log_mean_variance(int32_t p, const double* s, double* out) {
    double log_sum = 0.0;
    int count = 0;
    for (int i = 0; i < p; ++i) {
        const double var = s[packed_index(i, i)];
        if (!std::isfinite(var) || !std::isgreater(var, 0.0)) continue;
        log_sum += std::log(var);
        ++count;
    }
    if (count == 0) return false;
    *out = log_sum / count;
    return true;
}

}  // namespace

bool discrepancy_value_unit_representable(int32_t kind, int32_t p, const double* s) {
    double log_v = 0.0;
    if (kind != DISC_ULS || !log_mean_variance(p, s, &log_v)) return true;
    return pelox::numeric::square_within_double_range(log_v);
}

ValueUnit discrepancy_value_unit(int32_t kind, int32_t p, const double* s, bool means) {
    // The geometric mean of the variances: a change of each variable's units
    // by c_i multiplies it by the geometric mean of the c_i^2.  The
    // arithmetic mean is that of the variables in the largest units, and
    // with variables in units 1e9 apart it took a ULS value for 1e-13 of
    // its size, so that every gradient looked small.
    double log_v = 0.0;
    if (kind != DISC_ULS || !log_mean_variance(p, s, &log_v)) return {1.0, 1.0};
    const double v = std::exp(log_v);
    if (!means) return {v * v, v * v};
    return {v * v + v, v * v / (v + 1.0)};
}

}  // namespace pelox::evaluate
