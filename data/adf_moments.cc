// The data pass behind the ADF and DWLS weights and the kurtosis statistics.
#include "data/adf_moments.h"

#include <cmath>

#include "core/data/missing.h"
#include "data/group_columns.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::packed_index;
using pelox::packed_size;
using pelox::core::has_nan;
using pelox::core::ReadingPass;

namespace pelox::data {

// Accumulates weighted third- and fourth-order products and kurtosis sums over a group's
// observations. compute_adf_moments reads the rows, drops those with NaN values or without a
// positive weight and frequency, centres the rest and passes them to add; finish then flushes
// gram_, so fourth is to be read only after it. The request decides which arrays the constructor
// sizes, and add tests the same flags before writing to them.
AdfSums::AdfSums(const AdfSumsRequest& r) : req(r), gram_(r.full ? order() : 0) {
    const int64_t n = covariance_moments(), c = order();
    fourth.assign(static_cast<size_t>(req.full ? packed_size(c) : c), 0.0);
    if (req.third_order) third.assign(static_cast<size_t>(2 * n), 0.0);
    if (req.univariate) {
        u3.assign(static_cast<size_t>(req.p), 0.0);
        u4.assign(static_cast<size_t>(req.p), 0.0);
        univariate_scale_.assign(static_cast<size_t>(req.p), 1.0);
        // isgreater is false for NaN as well, so a NaN, zero or negative scale leaves the 1.0 in
        // place.
        if (req.univariate_scale != nullptr)
            for (int i = 0; i < req.p; ++i)
                if (std::isgreater(req.univariate_scale[i], 0.0))
                    univariate_scale_[i] = req.univariate_scale[i];
    }
}

int64_t AdfSums::covariance_moments() const { return packed_size(req.p); }

int64_t AdfSums::order() const { return covariance_moments() + (req.mean_part ? req.p : 0); }

void AdfSums::add(const double* x, double w, double f) {
    const int p = req.p;
    const int64_t n = covariance_moments();
    // The divisor enters third and fourth only; u3, u4 and mardia take the bare weight.
    const double scale = w / req.divisor;
    ++used;
    weight_sum += w;
    frequency_sum += f;
    if (req.third_order) {
        for (int i = 0, ik = 0; i < p; ++i)
            for (int k = 0; k <= i; ++k, ++ik) {
                third[ik] += x[i] * x[i] * x[i] * x[k] * scale;
                third[n + ik] += x[i] * x[k] * x[k] * x[k] * scale;
            }
    }
    if (req.full) {
        double* z = gram_.next_vector();
        // With p = 3, z[0] to z[5] hold the products, and z[6] to z[8] the variables themselves
        // when the mean part is wanted.
        for (int i = 0, ij = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j, ++ij) z[ij] = x[i] * x[j];
        if (req.mean_part)
            for (int k = 0; k < p; ++k) z[n + k] = x[k];
        gram_.commit(scale, fourth.data());
    } else {
        for (int i = 0, ij = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j, ++ij) {
                const double v = x[i] * x[j];
                fourth[ij] += v * v * scale;
            }
    }
    if (req.univariate) {
        for (int i = 0; i < p; ++i) {
            const double z = x[i] / univariate_scale_[i];
            const double z2 = z * z;
            u3[i] += w * z2 * z;
            u4[i] += w * z2 * z2;
        }
    }
    if (req.s_inverse != nullptr) {
        double q = 0.0;
        for (int i = 0, ij = 0; i < p; ++i) {
            // s_inverse is a packed lower triangle, so an off-diagonal element appears once but
            // counts twice in the quadratic form.
            for (int j = 0; j < i; ++j, ++ij) q += 2.0 * x[i] * req.s_inverse[ij] * x[j];
            q += x[i] * req.s_inverse[ij] * x[i];
            ++ij;
        }
        mardia += w * q * q;
        // p(p + 2) is the expected q squared under normality, so c is the excess over it: for p =
        // 2 and w = 1, q = 3 gives 9 - 8 = 1.
        const double c = w * q * q - p * (p + 2.0);
        // Decreasing |c|; a later observation stands before an equal one.
        for (int at = 0; at < kTopKurtosis; ++at) {
            if (std::fabs(c) < std::fabs(top_contrib[at])) continue;
            for (int k = kTopKurtosis - 1; k > at; --k) {
                top_contrib[k] = top_contrib[k - 1];
                top_obs[k] = top_obs[k - 1];
            }
            top_contrib[at] = c;
            // This is the rank among the observations added, not the row number in the data.
            top_obs[at] = used;
            break;
        }
    }
}

void AdfSums::finish() { gram_.flush(fourth.data()); }

int compute_adf_moments(GROUPREC* g, const double* mu, const double* b, int32_t q_kept,
                        AdfSums& sums) {
    const int p = g->nvar;
    auto* ds = static_cast<HOSTDS*>(g->node->values[procopt::kSlotData].value.dataset);
    if (ds == nullptr || p <= 0) return RC_GROUP_DATA;
    const int m = p + q_kept;
    std::vector<double> x(static_cast<size_t>(m));
    double weight = 1.0, freq = 1.0;
    ReadingPass pass;
    if (open_group_columns(pass, ds, g, {m, x.data(), &freq, &weight}) != 0) return RC_GROUP_DATA;
    pass.rewind();
    int64_t read = 0;
    while (pass.next()) {
        // Starting each row at 1 keeps the weight or frequency of the row before from carrying
        // over.
        weight = freq = 1.0;
        pass.fetch();
        ++read;
        double w = 1.0, f = 1.0;
        if (g->nweight > 0 || g->nfreq > 0) {
            // A frequency of 2.7 counts as 2; one of 0.6 becomes 0 and drops the row, as a missing
            // one does.
            f = is_missing(freq) ? 0.0 : std::floor(freq);
            const double wt = is_missing(weight) ? 0.0 : weight;
            if (!std::isgreater(f, 0.0) || !std::isgreater(wt, 0.0)) continue;
            w = f * wt;
        }
        if (has_nan(x.data(), m)) continue;
        for (int j = 0; j < p; ++j) {
            double v = x[j];
            // b holds p coefficients per extra column: with p = 2, the second extra column acts on
            // the first variable through b[2]. Only the first p values of x are overwritten, so
            // the extra columns stay intact for the next j.
            for (int l = 0; l < q_kept; ++l) v += x[p + l] * b[static_cast<size_t>(l) * p + j];
            x[j] = v - mu[j];
        }
        sums.add(x.data(), w, f);
    }
    sums.finish();
    // A read that failed part-way (the host has said so) would leave sums
    // of the observations before it.
    if (pass.read_status() != hostdata::kReadEndOfData) return RC_GROUP_DATA;
    pass.close();
    if (read == 0 || !std::isgreater(sums.weight_sum, 0.0) || sums.frequency_sum == 0.0)
        return RC_GROUP_DATA;
    return 0;
}

}  // namespace pelox::data
