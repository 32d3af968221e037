/*
 * Turns each group's saturated and model moments into the variances of their differences. set_up
 * forms the groups' derivatives and their two information terms, divides out the moments' sizes,
 * then picks a parameter covariance: the one carried_covariance builds from the terms summed over
 * the groups, or else the step's own. variances projects one group's terms through it and undoes
 * the sizing, so set_up has to come first. v_ merely points at the chosen matrix, so the step's
 * array must outlive its use here, and a copied object would still point into the original.
 */
#include "output/residuals/fiml_residual_variance.h"

#include <new>

#include "core/data/missing.h"
#include "evaluate/constrained_information.h"
#include "evaluate/fiml_function.h"
#include "evaluate/group_implied_moments.h"
#include "evaluate/group_matrix_read.h"
#include "evaluate/held_constraints.h"
#include "group_outputs.h"
#include "output/diagnostics/group_model_view.h"
#include "output/diagnostics/residual_standardization.h"
#include "output/residuals/implied_moment_variance.h"
#include "packed_index.h"
#include "pelox_codes.h"

using namespace pelox::evaluate;

namespace pelox::output {

std::vector<ObservedPattern> fiml_observed_patterns(const GROUPREC& g) {
    std::vector<ObservedPattern> out;
    if (g.pattern_count > 0) {
        const FimlCases cases = fiml_cases_from_patterns(
            g.pattern_list, g.pattern_count, g.single_complete_record, g.nvar, g.case_record_step);
        for (const FimlBlock& b : cases.blocks) out.push_back({b.present, b.count, b.mean, b.cov});
    }
    const bool complete_moments = !stmt_bit(g.node, kGroupByteData, kGroupOneCompleteBit) &&
                                  !stmt_bit(g.node, kGroupByteData, kGroupNoCompleteBit);
    if (complete_moments && g.nobs > 0.0) {
        const int64_t c = pelox::packed_size(g.nvar);
        // With 3 variables the 6 packed covariances come first and the 3 means start at offset 6.
        const std::vector<double> m = read_group_matrix(g.moment_matrix, 0, c + g.nvar);
        // A short read drops the patterns gathered above as well, so the caller gets nothing
        // rather than a sample without its complete observations; form_group takes an empty list
        // as a group it cannot form.
        if (static_cast<int64_t>(m.size()) < c + g.nvar) return {};
        const FimlBlock all =
            complete_block(g.nvar, g.nobs, m.data(), m.data() + c, g.weight_count);
        out.push_back({all.present, all.count, all.mean, all.cov});
    }
    return out;
}

namespace {

// The group's terms, or formed false.  Its residual elements are those of
// the saturated moments, the covariances then the means.
bool form_group(PROCSTATE* ps, int gi, int32_t m, MomentDerivatives& delta, std::vector<double>& a,
                std::vector<double>& gamma) {
    GROUPREC& g = ps->groups[gi];
    if (g.node == nullptr || !group_model_bound(g) || !group_means_included(g) ||
        g.saturated_moments == nullptr)
        return false;
    const int p = g.nvar;
    const int64_t c = pelox::packed_size(p), count = c + p;
    std::vector<double> implied;
    if (compute_group_implied_moments(ps, gi, GROUP_MOMENTS_IMPLIED, implied) != 0 ||
        static_cast<int64_t>(implied.size()) < count)
        return false;
    const std::vector<ObservedPattern> patterns = fiml_observed_patterns(g);
    if (patterns.empty()) return false;
    const double* s = g.saturated_moments;
    // The model information stays as computed at the implied moments, while gamma is inverted in
    // place. Both are packed over count elements: 3 variables give 9 elements and 45 stored
    // values.
    if (!saturated_information(p, implied.data(), implied.data() + c, patterns, true, a) ||
        !saturated_information(p, s, s + c, patterns, true, gamma) ||
        !invert_saturated_information(count, gamma))
        return false;
    delta.count = count;
    delta.m = m;
    delta.rows.assign(static_cast<size_t>(count * m), 0.0);
    if (m == 0) return true;
    ImpliedMomentVariance model;
    // This set-up also requires the step's parm_covariance, so a group with parameters is not
    // formed without it.
    if (!model.set_up(ps, g)) return false;
    for (int64_t e = 0; e < count; ++e) {
        const bool mean = e >= c;
        // The column is one buffer that the next call overwrites, hence the copy into row e. With
        // 3 variables, e = 7 lies past the 6 covariances and asks for mode 1, index 1.
        const std::vector<double>* d =
            model.derivative_column(mean ? 1 : 0, static_cast<int>(mean ? e - c : e));
        if (d == nullptr) return false;
        std::copy(d->begin(), d->begin() + m, delta.rows.begin() + e * m);
    }
    return true;
}

}  // namespace

namespace {

// Each moment in its size: the derivatives' rows divided by it, the
// information multiplied and its inverse divided by both elements' sizes.
void to_sizes(const std::vector<double>& size, MomentDerivatives& delta, std::vector<double>& a,
              std::vector<double>& gamma) {
    for (int64_t e = 0; e < delta.count; ++e) {
        // Scaling the rows and the information in opposite directions leaves Delta' A Delta
        // unchanged: for sizes 2 and 5 an element of A gains a factor 10, and its two rows lose 2
        // and 5.
        for (int32_t k = 0; k < delta.m; ++k)
            delta.rows[static_cast<size_t>(e * delta.m + k)] /= size[e];
        for (int64_t f = 0; f <= e; ++f) {
            a[pelox::packed_index(e, f)] *= size[e] * size[f];
            gamma[pelox::packed_index(e, f)] /= size[e] * size[f];
        }
    }
}

}  // namespace

bool FimlResidualVariances::carried_covariance(PROCSTATE* ps) {
    const int32_t n = ps->indep_parm_count;
    std::vector<int32_t> held(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) held[i] = held_at_bound(ps, i) ? 1 : 0;
    ConstraintRows rows;
    if (!held_constraint_rows(ps, &rows)) return false;
    if (rows.count == 0) {
        // Through a basis of the free parameters' derivatives: V = M^-1,
        // M = sum of U' A U.
        std::vector<const MomentDerivatives*> stacked;
        for (const Group& grp : groups_)
            if (grp.formed) stacked.push_back(&grp.delta);
        std::vector<MomentDerivatives> basis;
        const int32_t r = orthonormal_moment_basis(stacked, held, basis);
        std::vector<double> info(static_cast<size_t>(pelox::packed_size(r)), 0.0);
        // The basis holds entries for formed groups alone, in group order, so b may advance only
        // on those.
        size_t b = 0;
        for (const Group& grp : groups_)
            if (grp.formed) add_model_information(basis[b++], grp.model_information, info);
        if (r > 0 && !invert_saturated_information(r, info)) return false;
        covariance_ = std::move(info);
        b = 0;
        // The derivatives are replaced only once the inversion has succeeded. After a failure they
        // must keep one column per parameter, to match the step's covariance that set_up falls
        // back on.
        for (Group& grp : groups_)
            if (grp.formed) grp.delta = std::move(basis[b++]);
        return true;
    }
    // Under constraints the parameters keep their own columns. The order n fits delta.m because
    // set_up comes here only when every parameter is independent.
    std::vector<double> info(static_cast<size_t>(pelox::packed_size(n)), 0.0);
    for (const Group& grp : groups_)
        if (grp.formed) add_model_information(grp.delta, grp.model_information, info);
    covariance_.assign(info.size(), 0.0);
    return invert_constrained_information(info.data(), n, held, rows, evaluation_singularity(ps),
                                          covariance_.data());
}

bool FimlResidualVariances::set_up(PROCSTATE* ps) {
    const int32_t n = ps->indep_parm_count, nall = ps->parm_count;
    const int32_t m = n == 0 ? 0 : nall;
    groups_.assign(static_cast<size_t>(ps->group_count > 0 ? ps->group_count : 0), Group{});
    bool any = false, all = true;
    try {
        for (int gi = 0; gi < ps->group_count; ++gi) {
            Group& grp = groups_[gi];
            grp.formed = form_group(ps, gi, m, grp.delta, grp.model_information, grp.gamma);
            if (grp.formed) {
                const GROUPREC& g = ps->groups[gi];
                grp.size = element_sizes(g.saturated_moments, g.nvar, true);
                to_sizes(grp.size, grp.delta, grp.model_information, grp.gamma);
            }
            any = any || grp.formed;
            // A modelled group that could not be formed would be absent from the sum over the
            // groups, so the carried covariance is then not tried. Groups without a node or a
            // bound model do not prevent it.
            if (!grp.formed && ps->groups[gi].node != nullptr && group_model_bound(ps->groups[gi]))
                all = false;
        }
        if (!any) return false;
        if (m == 0) return true;
        if (all && nall == n && carried_covariance(ps)) {
            v_ = covariance_.data();
            return true;
        }
    } catch (const std::bad_alloc&) {
        // With the groups emptied, variances returns nothing for any index, so half-formed terms
        // are never read.
        groups_.clear();
        return false;
    }
    v_ = ps->parm_covariance;
    return v_ != nullptr;
}

std::vector<double> FimlResidualVariances::variances(int gi) const {
    if (gi < 0 || gi >= static_cast<int>(groups_.size()) || !groups_[gi].formed) return {};
    const Group& grp = groups_[gi];
    std::vector<double> v =
        projected_residual_variances(grp.delta, v_, grp.model_information, grp.gamma);
    // The projection worked on moments divided by their sizes, so a variance returns to the data's
    // units by the square: 3 at size 2 becomes 12. Missing values stay missing.
    for (size_t e = 0; e < v.size(); ++e)
        if (!is_missing(v[e])) v[e] *= grp.size[e] * grp.size[e];
    return v;
}

}  // namespace pelox::output
