// Robust means and covariances of a group: the reweighting iteration over
// its raw observations.
#include "data/robust_moments.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/data/missing.h"
#include "data/group_columns.h"
#include "evaluate/robust_options.h"
#include "evaluate/robust_weights.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using pelox::core::ReadingPass;

namespace pelox::data {

using namespace procopt;

namespace {

// The root mean square change of the moments in the data's units
// (robust_moment_change) at which the iteration has converged.  The
// iteration shrinks the change by a constant factor (about 5 for 9 test
// scores); at 1e-4 it stopped four or five iterations in, with the
// chi-square of the fit to the moments 2e-5 of itself short of the one at
// convergence.  At this criterion the moments are converged to about 1e-11
// of the data's spread.
constexpr double kConvergence = 1e-10;
// The change that the rounding of the data's values leaves in the moments,
// in rounding units of the largest distance of the means from the data's
// origin in standard deviations: data shifted far from their origin
// (1e8 deviations) move their moments by more than kConvergence from one
// iteration to the next by rounding alone.
constexpr double kOriginRoundingUnits = 1024.0;
// Pivot tolerance of the inverse on the scaled matrix.
constexpr double kInverseTolerance = 1e-12;

}  // namespace

int estimate_robust_moments(int* iterations, GROUPREC* g, double* cov, double* means,
                            const double* partial) {
    *iterations = 0;
    const int p = g->nvar;
    const int q = g->npartial;
    const int np = pelox::packed_size(p);
    auto* ds = static_cast<HOSTDS*>(g->node->values[kSlotData].value.dataset);
    if (ds == nullptr || p <= 0) return -1;
    std::vector<double> x(static_cast<size_t>(p + q + 2));
    ReadingPass pass;
    if (open_group_columns(pass, ds, g, {p + q, x.data(), &x[p + q], &x[p + q + 1]}) != 0)
        return -1;

    const int limit = robust_iteration_limit(g);
    const double alpha = clamp_robust_tail(robust_tail_option(g));
    const double n = g->data_nobs;
    RobustCutoff cut;
    if (robust_cutoff(alpha, p, &cut) != 0) return -1;
    std::vector<double> prev_cov(static_cast<size_t>(np)), prev_mean(static_cast<size_t>(p));
    std::vector<double> inverse(static_cast<size_t>(np));
    // The data's units: the starting (sample) standard deviations (a
    // variance that is not positive fails the first inversion).
    std::vector<double> sd(static_cast<size_t>(p), 1.0);
    for (int i = 0; i < p; ++i) {
        const double v = std::sqrt(cov[pelox::packed_index(i, i)]);
        if (std::isfinite(v) && v > 0.0) sd[i] = v;
    }
    double distance = 1.0;
    for (int i = 0; i < p; ++i) distance = std::max(distance, std::fabs(means[i]) / sd[i]);
    const double criterion = std::max(
        kConvergence, kOriginRoundingUnits * std::numeric_limits<double>::epsilon() * distance);
    bool converged = false;
    while (*iterations < limit) {
        *iterations += 1;
        prev_cov.assign(cov, cov + np);
        prev_mean.assign(means, means + p);
        inverse = prev_cov;
        double det[2];
        if (pelox::numeric::invert_packed_spd_scaled(p, kInverseTolerance, det, inverse.data()) !=
            0)
            return -1;
        RobustMomentSums sums(p, prev_mean.data(), inverse.data(), cut, n);
        pass.rewind();
        while (pass.next()) {
            x[p + q] = 1.0;
            x[p + q + 1] = 1.0;
            pass.fetch();
            const double f = is_missing(x[p + q]) ? 0.0 : std::floor(x[p + q]);
            const double w = is_missing(x[p + q + 1]) ? 0.0 : x[p + q + 1];
            if (f <= 0.0 || w <= 0.0) continue;
            bool complete = true;
            for (int k = 0; k < p + q; ++k) complete = complete && !is_missing(x[k]);
            if (!complete) continue;
            // Residuals of the analysis variables after the PARTIAL ones.
            for (int l = 0; partial != nullptr && l < q; ++l)
                for (int j = 0; j < p; ++j) x[j] += x[p + l] * partial[l * p + j];
            sums.add(x.data(), f * w);
        }
        if (pass.read_status() != hostdata::kReadEndOfData) return -1;
        sums.finish(means, cov);
        if (robust_moment_change(p, means, cov, prev_mean.data(), prev_cov.data(), sd.data()) <
            criterion) {
            converged = true;
            break;
        }
    }
    return converged ? 0 : 1;
}

}  // namespace pelox::data
