// Low-rank factors of the covariance derivatives and the expected
// information from them.
#include "evaluate/information_factors.h"

#include <algorithm>
#include <cmath>

#include "numeric/inline_dot.h"
#include "packed_index.h"

using pelox::dot_unrolled;
using pelox::packed_index;

namespace {

// out = W x for the full symmetric W of order p.
void full_times_vector(int32_t p, const double* w, const double* x, double* out) {
    for (int32_t i = 0; i < p; ++i) out[i] = dot_unrolled(w + static_cast<size_t>(i) * p, x, p);
}

}  // namespace

void InformationFactors::reset(const DiscrepancyState& st) {
    p_ = st.p;
    scale_.resize(p_);
    // W is positive definite; a diagonal that is not positive leaves the
    // variable in its own units rather than fail here.
    for (int32_t i = 0; i < p_; ++i) {
        const double wii = st.w[packed_index(i, i)];
        scale_[i] = std::isgreater(wii, 0.0) && std::isfinite(wii) ? std::sqrt(wii) : 1.0;
    }
    u_.clear();
    v_.clear();
    term_of_row_.assign(1, 0);
    cov_parm_.clear();
    means_.clear();
    mean_parm_.clear();
}

bool InformationFactors::add_cov(int32_t parm, const double* d_sigma) {
    const size_t p = p_;
    // Only the variables whose row holds a nonzero take part: one for an
    // error variance, the indicators of two factors for a factor covariance.
    // Nonzeros per variable (its row and column), and in all.
    used_.assign(p, 0);
    size_t nonzeros = 0;
    for (size_t i = 0; i < p; ++i) {
        const double* row = d_sigma + packed_index(i, 0);
        for (size_t j = 0; j <= i; ++j) {
            if (row[j] == 0.0) continue;
            ++nonzeros;
            ++used_[i];
            if (j != i) ++used_[j];
        }
    }
    // Every nonzero in the row and column of one variable i (a loading, an
    // error variance): Sigma_k = e_i r' + r e_i' with r that row and r_i half
    // its diagonal, two exact terms without elimination.
    for (size_t i = 0; nonzeros > 0 && i < p; ++i) {
        if (used_[i] != nonzeros) continue;
        const size_t t = u_.size();
        u_.resize(t + 2 * p);
        v_.resize(t + 2 * p);
        std::fill(u_.begin() + t, u_.end(), 0.0);
        std::fill(v_.begin() + t, v_.end(), 0.0);
        for (size_t j = 0; j < p; ++j) {
            const double r = d_sigma[packed_index(std::max(i, j), std::min(i, j))];
            v_[t + j] = u_[t + p + j] = i == j ? 0.5 * r : r;
        }
        u_[t + i] = v_[t + p + i] = 1.0;
        cov_parm_.push_back(parm);
        term_of_row_.push_back(term_of_row_.back() + 2);
        return true;
    }
    active_.clear();
    for (size_t i = 0; i < p; ++i)
        if (used_[i] != 0) active_.push_back(static_cast<int32_t>(i));
    const size_t q = active_.size();
    residual_.resize(q * q);
    // The copy and every update also find the largest element left, so that
    // each step of the elimination is one pass over the matrix.
    size_t at = 0;
    double scale = 0.0;
    for (size_t a = 0; a < q; ++a) {
        const size_t i = active_[a];
        for (size_t b = 0; b <= a; ++b) {
            const size_t j = active_[b];
            const double v = d_sigma[packed_index(i, j)] * scale_[i] * scale_[j];
            residual_[a * q + b] = residual_[b * q + a] = v;
            if (std::isgreater(std::fabs(v), scale)) {
                scale = std::fabs(v);
                at = a * q + b;
            }
        }
    }
    const size_t first = u_.size();
    int rank = 0;
    ucomp_.resize(q);
    vcomp_.resize(q);
    for (double left = scale; std::isgreater(left, kDerivativeRankTol * scale); ++rank) {
        if (rank == kMaxDerivativeRank) {
            u_.resize(first);
            v_.resize(first);
            return false;
        }
        // The pivot's column (scaled by the pivot) and row: the residual
        // loses them both and the pivot's rank-one part.
        const size_t pa = at / q, pb = at % q;
        const double pivot = residual_[at];
        double* u = ucomp_.data();
        double* v = vcomp_.data();
        for (size_t a = 0; a < q; ++a) {
            u[a] = residual_[a * q + pb] / pivot;
            v[a] = residual_[pa * q + a];
        }
        left = 0.0;
        for (size_t a = 0; a < q; ++a) {
            double* row = residual_.data() + a * q;
            const double ua = u[a];
            if (ua != 0.0)
                for (size_t b = 0; b < q; ++b) row[b] -= ua * v[b];
            for (size_t b = 0; b < q; ++b) {
                if (std::isgreater(std::fabs(row[b]), left)) {
                    left = std::fabs(row[b]);
                    at = a * q + b;
                }
            }
        }
        // Back to all variables, in the units of Sigma_k.
        const size_t t = u_.size();
        u_.resize(t + p);
        v_.resize(t + p);
        std::fill(u_.begin() + t, u_.end(), 0.0);
        std::fill(v_.begin() + t, v_.end(), 0.0);
        for (size_t a = 0; a < q; ++a) {
            const size_t i = active_[a];
            u_[t + i] = u[a] / scale_[i];
            v_[t + i] = v[a] / scale_[i];
        }
    }
    cov_parm_.push_back(parm);
    term_of_row_.push_back(term_of_row_.back() + rank);
    return true;
}

void InformationFactors::add_mean(int32_t parm, const double* d_mu) {
    means_.insert(means_.end(), d_mu, d_mu + p_);
    mean_parm_.push_back(parm);
}

void InformationFactors::add_information(const DiscrepancyState& st, double weight,
                                         double* hessian) {
    const size_t p = p_;
    w_full_.resize(p * p);
    for (size_t i = 0; i < p; ++i)
        for (size_t j = 0; j <= i; ++j)
            w_full_[i * p + j] = w_full_[j * p + i] = st.w[packed_index(i, j)];
    const size_t terms = u_.size() / (p == 0 ? 1 : p);
    wu_.resize(terms * p);
    for (size_t t = 0; t < terms; ++t)
        full_times_vector(p_, w_full_.data(), u_.data() + t * p, wu_.data() + t * p);
    const int32_t rows = static_cast<int32_t>(cov_parm_.size());
    for (int32_t a = 0; a < rows; ++a) {
        for (int32_t b = 0; b <= a; ++b) {
            double h = 0.0;
            for (int32_t t = term_of_row_[a]; t < term_of_row_[a + 1]; ++t)
                for (int32_t s = term_of_row_[b]; s < term_of_row_[b + 1]; ++s)
                    h += dot_unrolled(v_.data() + t * p, wu_.data() + s * p, p_) *
                         dot_unrolled(v_.data() + s * p, wu_.data() + t * p, p_);
            const int64_t k = cov_parm_[a], l = cov_parm_[b];
            hessian[packed_index(std::max(k, l), std::min(k, l))] += weight * h;
        }
    }
    if (!st.means) return;
    std::vector<double>& wmu = wu_;  // the covariance products are done
    wmu.resize(p);
    const int32_t mean_rows = static_cast<int32_t>(mean_parm_.size());
    for (int32_t a = 0; a < mean_rows; ++a) {
        full_times_vector(p_, w_full_.data(), means_.data() + a * p, wmu.data());
        for (int32_t b = 0; b <= a; ++b) {
            const double h = 2.0 * dot_unrolled(wmu.data(), means_.data() + b * p, p_);
            const int64_t k = mean_parm_[a], l = mean_parm_[b];
            hessian[packed_index(std::max(k, l), std::min(k, l))] += weight * h;
        }
    }
}
