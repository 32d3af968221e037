// The variance checks of a FIML group's case data: variables never
// observed or constant over all observations, and the pair counts that the
// FIML discrepancy weighs its moments with.
#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "data/available_case_moments.h"
#include "data/fiml_available_cases.h"
#include "data/group_data.h"
#include "host/message_numbers.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "zma/zma.h"

using pelox::core::host_emit_message;
using pelox::core::kPoolGroupMoments;
using pelox::core::pool_array;
using pelox::zma::zma_get_element;
using pelox::zma::zmatabl;

namespace pelox::data {

namespace {

constexpr int kSite = 3521;
// Whether a variable is constant, for the note and for whether the group
// has any variance to fit, must not depend on the units the data are
// written in: a variable is without spread when its variance is at the
// rounding level of its own squared mean (exactly 0 for a mean of 0).
constexpr double kRelativeSpread = 1e-12;

bool without_spread(double variance, double mean) {
    const double level = kRelativeSpread * mean;
    return !std::isgreater(std::fabs(variance), level * level);
}

bool same_value(double a, double b) {
    return !std::isgreater(std::fabs(a - b),
                           kRelativeSpread * std::fmax(std::fabs(a), std::fabs(b)));
}

bool case_data_method(int method, int descriptive_only) {
    return method == METHOD_FIML || method == METHOD_LSFIML ||
           (method == METHOD_ML && descriptive_only);
}

void emit_for(GROUPREC* g, int number, int j) {
    const NAMEREF& nm = g->var_list[j];
    host_emit_message(msg::kCatalogue, number, g->title_len, g->title, nm.length, nm.name);
}

}  // namespace

int check_case_variances(PROCSTATE* ps, GROUPREC* g, int method, int descriptive_only) {
    if (!g->raw_data || !case_data_method(method, descriptive_only)) return 0;
    const int p = g->nvar;
    const int n = pelox::packed_size(p);
    g->pair_counts = pool_array<double>(kPoolGroupMoments, n > 0 ? n : 1, kSite);

    // Means and variances of the complete observations, when they were summed.
    const int mm = g->moment_matrix;
    const bool have_moments = mm >= 0 && zmatabl(mm, 'm') != '.';
    std::vector<double> mean_m(static_cast<size_t>(p)), var_m(static_cast<size_t>(p));
    if (have_moments) {
        for (int j = 0; j < p; ++j) {
            mean_m[j] = zma_get_element(&ps->zma, mm, p, j);
            var_m[j] = zma_get_element(&ps->zma, mm, j, j);
        }
    }
    // First value seen in the incomplete observations, and whether another differs.
    std::vector<double> first(static_cast<size_t>(p), missing_value());
    std::vector<double> varies(static_cast<size_t>(p), missing_value());
    if (incomplete_data_pass(g, first.data(), varies.data(), nullptr, nullptr, CASESUM_CONSTANCY) !=
        0)
        return 1;

    int result = 0;
    int spreadless = 0;
    for (int j = 0; j < p; ++j) {
        bool no_spread = false;
        if (is_missing(varies[j])) {
            // Not observed among the incomplete observations.
            if (!have_moments || is_missing(mean_m[j])) {
                emit_for(g, msg::kUnobservedVariable, j);
                result = 1;
            } else {
                no_spread = without_spread(var_m[j], mean_m[j]);
            }
        } else if (varies[j] == 0.0) {
            no_spread = !have_moments ||
                        (without_spread(var_m[j], mean_m[j]) && same_value(first[j], mean_m[j]));
        }
        if (no_spread) {
            emit_for(g, msg::kConstantVariable, j);
            ++spreadless;
        }
    }
    if (result != 0) return 1;
    // As for ML: with no variance at all there is nothing to fit, and the
    // likelihood grows without bound as the model's variances shrink.
    if (p > 0 && spreadless == p && (method == METHOD_FIML || method == METHOD_LSFIML)) {
        host_emit_message(msg::kCatalogue, msg::kNoVariance, g->title_len, g->title);
        return 1;
    }

    const double big_n = g->data_nobs;
    if (big_n <= 1.0) {
        if (method == METHOD_LSFIML) {
            host_emit_message(msg::kCatalogue, msg::kLsfimlTooFew, g->title_len, g->title);
            return 1;
        }
        if (pairwise_moments(g) != 0) return 1;
    } else if (check_zero_variances(g) != 0) {
        return 1;
    }
    // The complete observations are present in every pair; the single
    // complete observation of a group that has one is already counted.
    if (!stmt_bit(g->node, kGroupByteData, kGroupOneCompleteBit))
        for (int k = 0; k < n; ++k) g->pair_counts[k] += big_n;
    return 0;
}

}  // namespace pelox::data
