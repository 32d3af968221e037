// The level structure shared by the two latent-variable start methods:
// which positions are indicators and factors of a level, the value a
// loading is proposed as, and the options the methods read.
#include <cmath>

#include "core/memory/memory_pools.h"
#include "packed_index.h"
#include "proc_options.h"
#include "procstate.h"
#include "start/latent_levels.h"
#include "start/unit_scale.h"

namespace pelox::start {

namespace latent {

// The option's value counts only when it is above zero; a null pointer on the way to it, a NaN,
// zero or a negative number gives kStartSingularity.
double singularity_tolerance() {
    const PROCSTATE* ps = current_procstate();
    if (ps != nullptr && ps->options != nullptr && ps->options->values != nullptr) {
        const double t = ps->options->values[procopt::kSlotSingular].value.number;
        if (std::isgreater(t, 0.0)) return t;
    }
    return kStartSingularity;
}

bool analyses_covariances(const RAMFORM& form) {
    return form.model == nullptr || form.model->covariance_analysis != 0;
}

// Rewrites flags in place. On entry nonzero means the moments are known; on return indicators hold
// 1..count, other known positions -1 and unknown ones 0. With flags {1, 1, 0} and a single path
// from source 2 to target 0, the result is {1, -1, 0}.
int32_t select_indicators(const RAMFORM& f, const int32_t* positions, int32_t n, int32_t* flags) {
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (flags[i] == 0) continue;
        bool any = false, known_source = false;
        for_each_path_entry(f, positions, [&](const PathEntry& e) {
            if (e.target != i) return;
            any = true;
            if (flags[e.source] != 0) known_source = true;
        });
        // Neither a number nor -1 is zero, so later positions still see this one as known when
        // they test their sources.
        flags[i] = any && !known_source ? ++count : -1;
    }
    return count;
}

// Factors are numbered from 1 in the order their paths are first met; the zero test keeps a factor
// shared by several indicators from being counted twice.
int32_t number_factors(const RAMFORM& f, const int32_t* positions, int32_t n,
                       const int32_t* indicators, int32_t* factors) {
    for (int32_t i = 0; i < n; ++i) factors[i] = 0;
    int32_t count = 0;
    for_each_path_entry(f, positions, [&](const PathEntry& e) {
        if (indicators[e.target] > 0 && factors[e.source] == 0) factors[e.source] = ++count;
    });
    return count;
}

// Entries of theta without a diagonal element are left untouched, so the caller must fill them
// beforehand.
int32_t unique_variance_pattern(const RAMFORM& form, const int32_t* positions,
                                const int32_t* indicators, int32_t k, double* theta) {
    int32_t free_count = 0;
    const SPARSEBLOCK& e = form.pdd;
    for (int32_t x = 0; x < e.parm_count; ++x) {
        const PARMENTRY& p = e.parm_entries[x];
        if (p.row != p.column) continue;
        const int32_t i = indicators[positions[p.row]];
        if (i > 0 && i <= k) theta[i - 1] = missing_value(), ++free_count;
    }
    for (int32_t x = 0; x < e.fixed_count; ++x) {
        const FIXEDENTRY& p = e.fixed_entries[x];
        if (p.row != p.column) continue;
        const int32_t i = indicators[positions[p.row]];
        if (i > 0 && i <= k) theta[i - 1] = p.value;
    }
    return free_count;
}

void bound_unique_variances(const RAMFORM& form, int32_t k, double* theta) {
    const bool covariances = analyses_covariances(form);
    for (int32_t i = 0; i < k; ++i) {
        // A variance still missing here had no estimate and becomes 0.
        if (is_missing(theta[i]) || std::isless(theta[i], 0.0)) theta[i] = 0.0;
        if (!covariances && std::isgreater(theta[i], 1.0)) theta[i] = 1.0;
    }
}

// Here f counts from 0, unlike the stored factor numbers, so callers pass the number less one.
double proposed_loading(double estimate, bool negated, const double* moments, int32_t target,
                        const double* phi, int32_t f) {
    const double unit = startwork::ratio_unit(moments[pelox::get_packed_index(target, target)],
                                              phi[pelox::get_packed_index(f, f)]);
    const double v = startwork::at_least(estimate, kSmallestLoading * unit);
    // The sign is turned after the floor is applied, because the parameter enters this path
    // negated.
    return negated ? -v : v;
}

}  // namespace latent

}  // namespace pelox::start
