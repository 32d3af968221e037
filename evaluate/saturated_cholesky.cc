// Moments and derivatives of a saturated mixture component in Cholesky form.
#include "evaluate/saturated_cholesky.h"

#include <cstring>

#include "languages/mstruct_language.h"
#include "moment_deriv.h"
#include "packed_index.h"

namespace pelox::evaluate {

PATTERNFORM saturated_component_form(const MIXREC& mix, int32_t k) {
    PATTERNFORM form{};
    form.variable_count = mix.variable_count;
    // Without a record, or with k out of range, the form has its variable count but no parameter
    // entries.
    if (mix.components == nullptr || k < 0 || k >= mix.component_count) return form;
    const MSTRUCTSPEC& spec = mix.components[k];
    form.parm_cov_count = spec.cov.parm_count;
    // The entries still belong to the mixture record, so the form is usable only as long as that
    // record is.
    form.parm_cov_entries = spec.cov.parm_entries;
    form.parm_mean_count = spec.mean.parm_count;
    form.parm_mean_entries = spec.mean.parm_entries;
    return form;
}

int fill_saturated_cholesky_moments(PATTERNFORM* form, int derivatives) {
    auto* out = static_cast<MOMENTDERIV*>(form->output);
    const int n = form->variable_count;
    const int d = pelox::packed_size(n);
    // The extra row makes room for the means behind the covariances. With n = 2 the array has 6
    // elements: 3 covariances, 2 means and a last one left at 0.
    const int q = n + (out->has_means ? 1 : 0);
    std::memset(out->moments, 0, sizeof(double) * pelox::packed_size(q));
    const double* pv = out->parameter_vector;
    // Only the first entry is looked at, so the Cholesky parameters must be consecutive, in packed
    // order. With no entry the block starts at parameter 0.
    const int c0 = form->parm_cov_count > 0 ? form->parm_cov_entries[0].parm : 0;
    out->means = nullptr;
    if (out->has_means) {
        out->means = out->moments + d;
        const int m0 = form->parm_mean_count > 0 ? form->parm_mean_entries[0].parm : 0;
        for (int r = 0; r < n; ++r) out->means[r] = pv[m0 + r];
    }
    auto l = [&](int a, int b) { return pv[c0 + pelox::packed_index(a, b)]; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0.0;
            // The sum stops at j because row j of L is zero beyond its diagonal. L with rows (2)
            // and (1, 3) gives 4, 2 and 1 + 9 = 10.
            for (int k = 0; k <= j; ++k) s += l(i, k) * l(j, k);
            out->moments[pelox::packed_index(i, j)] = s;
        }
    // Without derivatives the derivative pointers and their storage are left untouched.
    if (!derivatives) return 0;
    double* base = out->d_endo_cov;
    out->d_exo_cov = base;
    out->d_cross_cov = nullptr;
    // The mean block follows the d × d covariance block in the same storage, which must hold d² +
    // n² doubles: 9 + 4 = 13 for n = 2.
    out->d_exo_mean = base + static_cast<size_t>(d) * d;
    std::memset(base, 0,
                sizeof(double) * (static_cast<size_t>(d) * d + static_cast<size_t>(n) * n));
    for (int r = 0; r < n; ++r) out->d_exo_mean[r * n + r] += 1.0;
    // ∂Σ[i][j]/∂L[a][b] = δ(i,a)·L[j][b] + δ(j,a)·L[i][b].
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const int pos = pelox::packed_index(i, j);
            for (int k = 0; k <= j; ++k) {
                // These updates must add and not assign. On the diagonal, i = j, both hit the same
                // element and give 2·L[i][k], the derivative of a square.
                out->d_exo_cov[static_cast<size_t>(pelox::packed_index(j, k)) * d + pos] += l(i, k);
                out->d_exo_cov[static_cast<size_t>(pelox::packed_index(i, k)) * d + pos] += l(j, k);
            }
        }
    return 0;
}

}  // namespace pelox::evaluate
