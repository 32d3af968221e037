// The saturated and baseline fits of the FIML groups, which the chi-square
// and the incremental fit indices compare the model with.
#include <cstring>
#include <memory>

#include "core/data/missing.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "estimate/estimate_phase.h"
#include "estimate/fiml_reference_fits.h"
#include "evaluate/group_matrix_read.h"
#include "fit_vector.h"
#include "grouprec.h"
#include "packed_index.h"
#include "pelox_codes.h"

using pelox::core::kPoolGroupMoments;
using pelox::core::pmemfrp;
using pelox::core::pool_array_or_null;
using pelox::evaluate::fiml_cases_from_patterns;
using pelox::evaluate::FimlCases;
using pelox::evaluate::FimlGroupData;
using pelox::evaluate::read_group_matrix;

namespace pelox::estimate {

namespace {

constexpr int kSaturated = REFERENCE_SATURATED;
constexpr int kBaseline = REFERENCE_BASELINE;
constexpr int kSite = 7112;
constexpr int32_t kStatusFitting = -10000;

bool fitted_group(const GROUPREC& g) { return g.model != nullptr && g.has_model; }

// The group's data as the FIML value reads it; the complete observations'
// moments are copied into `moments`.
FimlGroupData group_data(const GROUPREC& g, const FimlCases& cases, std::vector<double>& moments) {
    FimlGroupData d;
    d.p = g.nvar;
    d.cases = &cases;
    d.nobs = g.nobs;
    d.n_incomplete = g.n_incomplete;
    d.weight_count = g.weight_count;
    d.complete_moments = !stmt_bit(g.node, kGroupByteData, kGroupOneCompleteBit) &&
                         !stmt_bit(g.node, kGroupByteData, kGroupNoCompleteBit);
    const int64_t c = pelox::packed_size(g.nvar);
    if (d.complete_moments) {
        moments = read_group_matrix(g.moment_matrix, 0, c + g.nvar);
        if (static_cast<int64_t>(moments.size()) != c + g.nvar) return FimlGroupData{};
        d.s = moments.data();
        d.s_means = moments.data() + c;
    }
    return d;
}

// The group's buffer of the fitted moments: kind 1 the packed covariances
// then the means, kind 2 the variances then the means.
double* moment_buffer(const GROUPREC& g, int kind) {
    const int32_t p = g.nvar;
    const int64_t n = kind == kSaturated ? pelox::packed_size(p) + p : 2 * static_cast<int64_t>(p);
    return pool_array_or_null<double>(kPoolGroupMoments, n, kSite);
}

void keep_moments(const ReferenceFit& fit, int kind, int32_t p, double* out) {
    if (kind == kSaturated) {
        std::memcpy(out, fit.sigma.data(), fit.sigma.size() * sizeof(double));
        std::memcpy(out + fit.sigma.size(), fit.mu.data(), p * sizeof(double));
        return;
    }
    for (int32_t j = 0; j < p; ++j) out[j] = fit.sigma[pelox::packed_index(j, j)];
    std::memcpy(out + p, fit.mu.data(), p * sizeof(double));
}

void clear_group(GROUPREC& g, int kind) {
    double*& buffer = kind == kSaturated ? g.saturated_moments : g.baseline_moments;
    if (buffer != nullptr) pmemfrp(kPoolGroupMoments, buffer);
    buffer = nullptr;
    (kind == kSaturated ? g.saturated_fit_value : g.baseline_fit_value) = missing_value();
}

// The reference model of every fitted group, group by group: its value
// weighted by the group's count (its variance-divisor count plus its
// incomplete observations) over the total, and its degrees of freedom
// (moments less the model's parameters).  0, or the status of the first
// group whose fit failed.  The groups' moment buffers are in place.
int fit_unrestricted_model(PROCSTATE* ps, FITRESULT* result, int kind) {
    double total = 0.0;
    for (int k = 0; k < ps->group_count; ++k)
        if (fitted_group(ps->groups[k]))
            total += ps->groups[k].weight_count + ps->groups[k].n_incomplete;
    result->value = 0.0;
    result->units_value = 0.0;
    result->df = 0;
    for (int k = 0; k < ps->group_count; ++k) {
        GROUPREC& g = ps->groups[k];
        if (!fitted_group(g)) continue;
        FimlCases cases = fiml_cases_from_patterns(
            g.pattern_list, g.pattern_count, g.single_complete_record, g.nvar, g.case_record_step);
        std::vector<double> moments;
        const FimlGroupData data = group_data(g, cases, moments);
        // The value in the group's reference units, as the model's objective
        // takes it.
        set_fiml_units(cases, data);
        ReferenceFit fit;
        const int32_t rc = data.p == 0          ? REFFIT_NOT_POSITIVE
                           : kind == kSaturated ? fit_saturated_fiml(data, fit)
                                                : fit_baseline_fiml(data, fit);
        if (rc != REFFIT_OK) {
            result->value = missing_value();
            result->df = 0;
            result->failure = rc;
            result->failed_group = k;
            result->failed_variable = fit.dependent_variable;
            return rc;
        }
        double* buffer = kind == kSaturated ? g.saturated_moments : g.baseline_moments;
        keep_moments(fit, kind, g.nvar, buffer);
        (kind == kSaturated ? g.saturated_fit_value : g.baseline_fit_value) = fit.value;
        const double weight = (g.weight_count + g.n_incomplete) / total;
        result->value += weight * fit.value;
        result->units_value += weight * fiml_units_value(&cases, g.n_incomplete, g.weight_count);
        const int32_t p = g.nvar;
        if (kind == kBaseline) result->df += p * (p - 1) / 2;
    }
    return 0;
}

}  // namespace

const char* reference_model_name(ReferenceModel model) {
    switch (model) {
        case REFERENCE_SATURATED:
            return "saturated";
        case REFERENCE_BASELINE:
            return "baseline";
        default:
            return "unknown reference model";
    }
}

bool fit_saturated_or_baseline(PROCSTATE* ps, ReferenceModel model, FITRESULT* result) {
    const int kind = model;
    result->status = kStatusFitting;
    result->value = missing_value();
    result->units_value = 0.0;
    result->failure = 0;
    result->failed_group = -1;
    result->failed_variable = -1;
    bool buffers = true;
    for (int k = 0; k < ps->group_count; ++k) {
        GROUPREC& g = ps->groups[k];
        clear_group(g, kind);
        if (!fitted_group(g)) continue;
        double* b = moment_buffer(g, kind);
        (kind == kSaturated ? g.saturated_moments : g.baseline_moments) = b;
        buffers = buffers && b != nullptr;
    }
    const int outcome = buffers ? fit_unrestricted_model(ps, result, kind) : kAllocFailed;
    if (outcome != 0) {
        for (int k = 0; k < ps->group_count; ++k) clear_group(ps->groups[k], kind);
        result->status = 1;
        result->value = missing_value();
        return false;
    }
    result->status = 0;
    return true;
}

}  // namespace pelox::estimate
