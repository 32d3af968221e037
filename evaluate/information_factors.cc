// Low-rank factors of the covariance derivatives and the expected
// information from them.
#include "evaluate/information_factors.h"

#include <algorithm>
#include <cmath>

#include "numeric/blas_products.h"
#include "numeric/inline_dot.h"
#include "packed_index.h"

using pelox::packed_index;
using pelox::numeric::dot_unrolled;
using pelox::numeric::multiply_by_transpose;

namespace pelox::evaluate {

namespace {

// The nonzeros of the packed derivative per variable (its row and column)
// into used, and in all.
size_t count_nonzeros(const double* d_sigma, size_t p, std::vector<size_t>& used) {
    used.assign(p, 0);
    size_t nonzeros = 0;
    for (size_t i = 0; i < p; ++i) {
        const double* row = d_sigma + packed_index(i, 0);
        for (size_t j = 0; j <= i; ++j) {
            if (row[j] == 0.0) continue;
            ++nonzeros;
            ++used[i];
            if (j != i) ++used[j];
        }
    }
    return nonzeros;
}

// The derivative's block over the active variables, scaled by sqrt(W_ii)
// on both sides, into residual (q x q, both triangles).  The copy also
// finds the largest element, returned with its position in *at, so that
// each step of the elimination is one pass over the matrix.
double scaled_active_block(const double* d_sigma, const std::vector<int32_t>& active,
                           const std::vector<double>& scale, std::vector<double>& residual,
                           size_t* at) {
    const size_t q = active.size();
    residual.resize(q * q);
    *at = 0;
    double largest = 0.0;
    for (size_t a = 0; a < q; ++a) {
        const size_t i = active[a];
        for (size_t b = 0; b <= a; ++b) {
            const size_t j = active[b];
            const double v = d_sigma[packed_index(i, j)] * scale[i] * scale[j];
            residual[a * q + b] = residual[b * q + a] = v;
            if (std::isgreater(std::fabs(v), largest)) {
                largest = std::fabs(v);
                *at = a * q + b;
            }
        }
    }
    return largest;
}

// One step of the elimination on the q x q residual at the pivot *at: the
// pivot's column (scaled by the pivot) into u and its row into v, and the
// residual loses their rank-one product.  Returns the largest element left,
// with its position in *at.
double eliminate_pivot(std::vector<double>& residual, size_t q, size_t* at, double* u, double* v) {
    const size_t pa = *at / q, pb = *at % q;
    const double pivot = residual[*at];
    for (size_t a = 0; a < q; ++a) {
        u[a] = residual[a * q + pb] / pivot;
        v[a] = residual[pa * q + a];
    }
    double left = 0.0;
    for (size_t a = 0; a < q; ++a) {
        double* row = residual.data() + a * q;
        const double ua = u[a];
        if (ua != 0.0)
            for (size_t b = 0; b < q; ++b) row[b] -= ua * v[b];
        for (size_t b = 0; b < q; ++b) {
            if (std::isgreater(std::fabs(row[b]), left)) {
                left = std::fabs(row[b]);
                *at = a * q + b;
            }
        }
    }
    return left;
}

// One block's products of the terms (see add_covariance_pairs): m(t, s) in
// g1 by rows of t from t0, over all s; m(s, t) in g2 the same way, unless
// the block holds every term (whole), when it is g1's transpose; and
// v_s' K u_t in g3 (observed).
struct BlockPairs {
    const int32_t* term_of_row;
    const int32_t* cov_parm;
    int32_t t0, terms;
    const double *g1, *g2, *g3;
};

// hessian += weight times the sum over the terms t of row a and s of row b
// for every pair b <= a of the block's rows a0 <= a < a1, t by t and s by s
// within each, one loop for each kind of block.
template <bool kWhole, bool kObserved>
void add_block_pairs(const BlockPairs& g, int32_t a0, int32_t a1, double weight, double* hessian) {
    const size_t terms = g.terms;
    for (int32_t a = a0; a < a1; ++a) {
        const int64_t k = g.cov_parm[a];
        const int32_t t_begin = g.term_of_row[a], t_end = g.term_of_row[a + 1];
        for (int32_t b = 0; b <= a; ++b) {
            const int32_t s_begin = g.term_of_row[b], s_end = g.term_of_row[b + 1];
            double h = 0.0;
            for (int32_t t = t_begin; t < t_end; ++t) {
                const size_t row = static_cast<size_t>(t - g.t0) * terms;
                const double* m_ts = g.g1 + row;
                for (int32_t s = s_begin; s < s_end; ++s) {
                    const double back = kWhole ? g.g1[s * terms + t] : g.g2[row + s];
                    h += m_ts[s] * back;
                    if constexpr (kObserved) h += 2.0 * m_ts[s] * g.g3[row + s];
                }
            }
            const int64_t l = g.cov_parm[b];
            hessian[packed_index(std::max(k, l), std::min(k, l))] += weight * h;
        }
    }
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

void InformationFactors::reserve_rows(int32_t rows) {
    if (rows <= 0) return;
    const size_t terms = 2 * static_cast<size_t>(rows) * static_cast<size_t>(p_);
    u_.reserve(terms);
    v_.reserve(terms);
    cov_parm_.reserve(static_cast<size_t>(rows));
    term_of_row_.reserve(static_cast<size_t>(rows) + 1);
}

void InformationFactors::add_single_variable(int32_t parm, const double* d_sigma, size_t i) {
    const size_t p = p_;
    const size_t t = u_.size();
    // The new elements start zero.
    u_.resize(t + 2 * p);
    v_.resize(t + 2 * p);
    for (size_t j = 0; j < p; ++j) {
        const double r = d_sigma[packed_index(std::max(i, j), std::min(i, j))];
        v_[t + j] = u_[t + p + j] = i == j ? 0.5 * r : r;
    }
    u_[t + i] = v_[t + p + i] = 1.0;
    cov_parm_.push_back(parm);
    term_of_row_.push_back(term_of_row_.back() + 2);
}

bool InformationFactors::add_cov(int32_t parm, const double* d_sigma,
                                 const std::vector<int32_t>* cover) {
    const size_t p = p_;
    if (cover != nullptr && cover->size() <= 1) {
        if (cover->empty()) {
            cov_parm_.push_back(parm);
            term_of_row_.push_back(term_of_row_.back());
        } else {
            add_single_variable(parm, d_sigma, static_cast<size_t>((*cover)[0]));
        }
        return true;
    }
    // Only the variables whose row holds a nonzero take part: one for an
    // error variance, the indicators of two factors for a factor covariance.
    const size_t nonzeros = count_nonzeros(d_sigma, p, used_);
    // Every nonzero in the row and column of one variable i (a loading, an
    // error variance): Sigma_k = e_i r' + r e_i' with r that row and r_i half
    // its diagonal, two exact terms without elimination.
    for (size_t i = 0; nonzeros > 0 && i < p; ++i) {
        if (used_[i] != nonzeros) continue;
        add_single_variable(parm, d_sigma, i);
        return true;
    }
    active_.clear();
    for (size_t i = 0; i < p; ++i)
        if (used_[i] != 0) active_.push_back(static_cast<int32_t>(i));
    const size_t q = active_.size();
    size_t at = 0;
    const double scale = scaled_active_block(d_sigma, active_, scale_, residual_, &at);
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
        double* u = ucomp_.data();
        double* v = vcomp_.data();
        left = eliminate_pivot(residual_, q, &at, u, v);
        // Back to all variables, in the units of Sigma_k.
        const size_t t = u_.size();
        u_.resize(t + p);  // zeros
        v_.resize(t + p);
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

void InformationFactors::add_information(const DiscrepancyState& st, double weight, bool observed,
                                         double* hessian) {
    const size_t p = p_;
    const int32_t ip = p_;
    w_full_.resize(p * p);
    for (size_t i = 0; i < p; ++i)
        for (size_t j = 0; j <= i; ++j)
            w_full_[i * p + j] = w_full_[j * p + i] = st.w[packed_index(i, j)];
    observed = observed && st.kind == DISC_ML;
    if (observed) {
        // K = W E W + J J', the weight of the terms the expected value drops.
        k_full_.resize(p * p);
        for (size_t i = 0; i < p; ++i)
            for (size_t j = 0; j <= i; ++j) {
                double v = st.a[packed_index(i, j)];
                if (st.means) v += st.j[i] * st.j[j];
                k_full_[i * p + j] = k_full_[j * p + i] = v;
            }
    }
    const int32_t terms = static_cast<int32_t>(u_.size() / (p == 0 ? 1 : p));
    wu_.resize(static_cast<size_t>(terms) * p);
    multiply_by_transpose(terms, ip, ip, u_.data(), w_full_.data(), wu_.data());
    if (observed) {
        ku_.resize(static_cast<size_t>(terms) * p);
        multiply_by_transpose(terms, ip, ip, u_.data(), k_full_.data(), ku_.data());
    }
    add_covariance_pairs(weight, observed, hessian);
    if (st.means) add_mean_pairs(st, weight, observed, hessian);
}

void InformationFactors::add_covariance_pairs(double weight, bool observed, double* hessian) {
    // For terms t of row a and s of row b, m(t, s) = v_t' W u_s:
    //   <W Sigma_a W, Sigma_b>       = sum m(t, s) m(s, t),
    //   2 tr(K Sigma_a W Sigma_b)   = 2 sum m(t, s) (v_s' K u_t).
    // The products come a block of rows at a time, so that their memory
    // stays bounded whatever the number of terms.
    const int32_t ip = p_;
    const int32_t terms = static_cast<int32_t>(v_.size() / (p_ == 0 ? 1 : p_));
    const int32_t rows = static_cast<int32_t>(cov_parm_.size());
    if (terms == 0) return;
    const int32_t block_terms = std::max<int32_t>(kMinBlockTerms, kBlockElements / terms);
    for (int32_t a0 = 0; a0 < rows;) {
        const int32_t t0 = term_of_row_[a0];
        int32_t a1 = a0 + 1;
        while (a1 < rows && term_of_row_[a1 + 1] - t0 <= block_terms) ++a1;
        const int32_t nt = term_of_row_[a1] - t0;
        const bool whole = nt == terms;
        const size_t span = static_cast<size_t>(nt) * terms;
        g1_.resize(span);
        multiply_by_transpose(nt, terms, ip, v_.data() + t0 * p_, wu_.data(), g1_.data());
        // m(s, t) by rows of t: the transpose of the one product when it
        // holds every term.
        if (!whole) {
            g2_.resize(span);
            multiply_by_transpose(nt, terms, ip, wu_.data() + t0 * p_, v_.data(), g2_.data());
        }
        if (observed) {
            g3_.resize(span);
            multiply_by_transpose(nt, terms, ip, ku_.data() + t0 * p_, v_.data(), g3_.data());
        }
        const BlockPairs block{term_of_row_.data(), cov_parm_.data(), t0,        terms,
                               g1_.data(),          g2_.data(),       g3_.data()};
        if (whole && observed)
            add_block_pairs<true, true>(block, a0, a1, weight, hessian);
        else if (whole)
            add_block_pairs<true, false>(block, a0, a1, weight, hessian);
        else if (observed)
            add_block_pairs<false, true>(block, a0, a1, weight, hessian);
        else
            add_block_pairs<false, false>(block, a0, a1, weight, hessian);
        a0 = a1;
    }
}

void InformationFactors::add_mean_pairs(const DiscrepancyState& st, double weight, bool observed,
                                        double* hessian) {
    const size_t p = p_;
    const int32_t ip = p_;
    const int32_t mean_rows = static_cast<int32_t>(mean_parm_.size());
    if (mean_rows == 0) return;
    // W mu_b for every mean row, then 2 mu_a' W mu_b.
    wmu_.resize(static_cast<size_t>(mean_rows) * p);
    multiply_by_transpose(mean_rows, ip, ip, means_.data(), w_full_.data(), wmu_.data());
    for (int32_t a = 0; a < mean_rows; ++a) {
        for (int32_t b = 0; b <= a; ++b) {
            const double h = 2.0 * dot_unrolled(wmu_.data() + a * p, means_.data() + b * p, ip);
            const int64_t k = mean_parm_[a], l = mean_parm_[b];
            hessian[packed_index(std::max(k, l), std::min(k, l))] += weight * h;
        }
    }
    if (!observed) return;
    // 2 mu_l' W Sigma_k J for covariance row k and mean row l, twice where
    // they are one parameter (the term and its mirror image).
    const int32_t rows = static_cast<int32_t>(cov_parm_.size());
    x_.assign(p, 0.0);
    for (int32_t a = 0; a < rows; ++a) {
        std::fill(x_.begin(), x_.end(), 0.0);
        for (int32_t t = term_of_row_[a]; t < term_of_row_[a + 1]; ++t) {
            const double vj = dot_unrolled(v_.data() + t * p, st.j.data(), ip);
            if (vj == 0.0) continue;
            const double* u = u_.data() + t * p;
            for (size_t i = 0; i < p; ++i) x_[i] += u[i] * vj;
        }
        const int64_t k = cov_parm_[a];
        for (int32_t b = 0; b < mean_rows; ++b) {
            const int64_t l = mean_parm_[b];
            const double h =
                (k == l ? 4.0 : 2.0) * dot_unrolled(x_.data(), wmu_.data() + b * p, ip);
            hessian[packed_index(std::max(k, l), std::min(k, l))] += weight * h;
        }
    }
}

}  // namespace pelox::evaluate
