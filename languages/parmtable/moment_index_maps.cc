// Moment index maps: for every element of a model's packed moment vector,
// the element of its group's packed sample moments that belongs there.
#include <algorithm>

#include "core/memory/memory_pools.h"
#include "languages/parmtable/parameter_table.h"
#include "languages/parmtable/parameter_table_phase.h"
#include "languages/parmtable/parmtable_support.h"
#include "model_forms.h"
#include "packed_index.h"

using pelox::core::kPoolGroups;
using pelox::core::pool_array;

namespace pelox::languages {

using namespace parmtable;

namespace {

using pelox::packed_index;
using pelox::packed_size;

// The layout of a model's packed vector: form positions below split are
// leading, the others trailing; leading_count (K) and trailing_count (d)
// give the triangle's order n = K + d, observed_leading (K') how many
// leading positions the groups' variables can reach.
struct MomentLayout {
    int32_t split;
    int32_t leading_count;
    int32_t trailing_count;
    int32_t observed_leading;

    int64_t order() const { return static_cast<int64_t>(leading_count) + trailing_count; }
    int64_t covariance_size() const { return packed_size(order()); }

    // The slot of form position q in the triangle's order, or -1 when the
    // layout has no place for it.
    int64_t slot(int32_t q) const {
        if (q < 0) return -1;
        if (q < split) return q < leading_count ? q : -1;
        const int64_t t = static_cast<int64_t>(q) - split;
        return t < trailing_count ? leading_count + t : -1;
    }
    // Covariance element of two slots (leading slots first): the leading
    // triangle, then the trailing-by-leading block row by row, then the
    // trailing triangle; for K = 0 the plain lower triangle.
    int64_t covariance(int64_t a, int64_t b) const {
        const int64_t i = a > b ? a : b;
        const int64_t j = a > b ? b : a;
        const int64_t k = leading_count;
        if (i < k) return packed_index(i, j);
        const int64_t ti = i - k;
        if (j < k) return packed_size(k) + ti * k + j;
        const int64_t tj = j - k;
        return packed_size(k) + trailing_count * k + packed_index(ti, tj);
    }
};

bool layout_of(const MODELREC& m, MomentLayout* out) {
    switch (m.internal_form) {
        case FORM_RAM: {
            const auto* f = static_cast<const RAMFORM*>(m.form_record);
            const int32_t k = f->recursive ? f->n_endo : f->n_endo_obs;
            *out = MomentLayout{f->n_endo, k, f->n_exo_obs, f->n_endo_obs};
            return true;
        }
        case FORM_PATTERN:
        case FORM_COSAN: {
            // Both forms begin with their number of observed variables.
            const int32_t p = *static_cast<const int32_t*>(m.form_record);
            *out = MomentLayout{0, 0, p, 0};
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

void build_moment_index_maps(PROCSTATE* ps) {
    for (int mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        if (!m.linked || m.group_count <= 0 || m.form_record == nullptr) continue;
        MomentLayout layout{};
        if (!layout_of(m, &layout)) continue;
        const int64_t ncov = layout.covariance_size();
        const int64_t width = ncov + (m.mean_structure ? layout.order() : 0);
        if (width == 0) continue;
        int32_t* block = pool_array<int32_t>(kPoolGroups, width * m.group_count, kSiteMomentMaps);
        for (int gi = 0; gi < m.group_count; ++gi) {
            GROUPREC& g = ps->groups[m.group_indices[gi]];
            int32_t* map = block + gi * width;
            auto** maps = pool_array<int32_t*>(kPoolGroups, 1, kSiteMomentMaps);
            maps[0] = map;
            g.data_blocks[1] = maps;
            std::fill(map, map + width, -1);
            if (g.model_map == nullptr) continue;
            for (int32_t k = 0; k < g.nvar; ++k) {
                const int64_t a = layout.slot(g.model_map[k]);
                if (a < 0) internal_error("build_moment_index_maps");
                for (int32_t l = 0; l <= k; ++l) {
                    const int64_t b = layout.slot(g.model_map[l]);
                    if (b < 0) internal_error("build_moment_index_maps");
                    map[layout.covariance(a, b)] = packed_index(k, l);
                }
                if (m.mean_structure) map[ncov + a] = k;
            }
        }
    }
}

}  // namespace pelox::languages
