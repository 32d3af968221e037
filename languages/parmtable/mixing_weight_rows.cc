/*
 * Turns the mixing weights of a step's mixtures into parameters and linear equality rows.
 * Registration writes an index into each named weight in place, and settling rewrites it through
 * the index map. The row functions read that same field and compare it with indep_parm_count, so
 * they need the final indices. Row numbers are not stored but recounted from the mixtures on each
 * call.
 */
#include "languages/parmtable/mixing_weight_rows.h"

#include <algorithm>

#include "core/data/missing.h"
#include "modelrec.h"

namespace pelox::languages {

namespace {

bool named_weight(const NAMEREF& w) {
    return w.name != nullptr && (w.index == PARM_NAMED || w.index == PARM_NAMED_START);
}

}  // namespace

void register_mixing_weights(PROCSTATE* ps, PARMLIST* list) {
    for (int32_t m = 0; ps->mixtures != nullptr && m < ps->mixture_count; ++m) {
        MIXREC& mix = ps->mixtures[m];
        for (int32_t k = 0; mix.proportions != nullptr && k < mix.component_count; ++k) {
            NAMEREF& w = mix.proportions[k];
            if (!named_weight(w)) continue;
            // A missing start leaves the node open to take the first real start value given by
            // another occurrence of the name.
            const double start = w.index == PARM_NAMED_START && mix.start_values != nullptr
                                     ? mix.start_values[k]
                                     : missing_value();
            register_named_parameter(list, &w, start, REG_MODEL_ENTRY);
        }
    }
}

void settle_mixing_weights(PROCSTATE* ps, const int32_t* index_map) {
    for (int32_t m = 0; ps->mixtures != nullptr && m < ps->mixture_count; ++m) {
        MIXREC& mix = ps->mixtures[m];
        for (int32_t k = 0; mix.proportions != nullptr && k < mix.component_count; ++k) {
            NAMEREF& w = mix.proportions[k];
            // Must run once per registration: a second pass would look up a final index as if it
            // were a registration index.
            if (w.index >= 0 && index_map != nullptr) w.index = index_map[w.index];
        }
    }
}

int32_t weight_parameter(const MIXREC& mix, int32_t k) {
    if (mix.proportions == nullptr || k < 0 || k >= mix.component_count) return -1;
    return mix.proportions[k].index >= 0 ? mix.proportions[k].index : -1;
}

double fixed_weight_sum(const MIXREC& mix) {
    double s = 0.0;
    for (int32_t k = 0; mix.proportions != nullptr && k < mix.component_count; ++k)
        if (mix.proportions[k].index == PARM_FIXED && mix.start_values != nullptr)
            s += mix.start_values[k];
    return s;
}

namespace {

bool has_free_weight(const MIXREC& mix, int32_t n) {
    for (int32_t k = 0; k < mix.component_count; ++k) {
        const int32_t j = weight_parameter(mix, k);
        if (j >= 0 && j < n) return true;
    }
    return false;
}

// The mixture behind row `row`, or null.
const MIXREC* row_mixture(const PROCSTATE* ps, int32_t row) {
    const int32_t n = ps->indep_parm_count;
    for (int32_t m = 0; ps->mixtures != nullptr && m < ps->mixture_count; ++m) {
        if (!has_free_weight(ps->mixtures[m], n)) continue;
        // Only mixtures with a free weight use up a row number, as in mixing_weight_row_count. If
        // mixtures 0 and 2 have one and mixture 1 does not, row 1 is mixture 2.
        if (row-- == 0) return &ps->mixtures[m];
    }
    return nullptr;
}

}  // namespace

int32_t mixing_weight_row_count(const PROCSTATE* ps) {
    int32_t rows = 0;
    for (int32_t m = 0; ps->mixtures != nullptr && m < ps->mixture_count; ++m)
        rows += has_free_weight(ps->mixtures[m], ps->indep_parm_count) ? 1 : 0;
    return rows;
}

void mixing_weight_row(const PROCSTATE* ps, int32_t row, double* coef, double* rhs) {
    const int32_t n = ps->indep_parm_count;
    std::fill(coef, coef + n, 0.0);
    *rhs = 0.0;
    const MIXREC* mix = row_mixture(ps, row);
    // A row beyond the last leaves the empty equation 0 = 0.
    if (mix == nullptr) return;
    for (int32_t k = 0; k < mix->component_count; ++k) {
        const int32_t j = weight_parameter(*mix, k);
        // Adds rather than sets, for shared weights: components a, a and a fixed 0.4 give
        // coefficient 2 and right side 0.6, so a = 0.3.
        if (j >= 0 && j < n) coef[j] += 1.0;
    }
    *rhs = 1.0 - fixed_weight_sum(*mix);
}

std::vector<int32_t> mixing_weight_row_parameters(const PROCSTATE* ps, int32_t row) {
    std::vector<int32_t> out;
    const MIXREC* mix = row_mixture(ps, row);
    for (int32_t k = 0; mix != nullptr && k < mix->component_count; ++k) {
        const int32_t j = weight_parameter(*mix, k);
        // A parameter shared by two components is listed twice here.
        if (j >= 0 && j < ps->indep_parm_count) out.push_back(j);
    }
    return out;
}

}  // namespace pelox::languages
