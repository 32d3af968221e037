// A model's groups, directly and through its mixtures.
#include "start/mixture_group_shares.h"

#include "core/data/missing.h"
#include "evaluate/mixing_weights.h"
#include "mixrec.h"

namespace pelox::start {

namespace {

// The model's position among the mixture's components, or -1.
int32_t component_position(const MIXREC& mix, const MODELREC& model) {
    // A mixture without a component list gives -1, and the caller then skips its rows.
    for (int32_t k = 0; mix.model_numbers != nullptr && k < mix.component_count; ++k)
        if (mix.model_numbers[k] == model.number) return k;
    return -1;
}

// Takes the weight parameter's current value when component k has one, else the fixed value; a
// parameter number past the table gives missing and does not fall back on the fixed value.
double mixing_proportion(const PROCSTATE* ps, const MIXREC& mix, int32_t k) {
    const int32_t j = pelox::evaluate::weight_parameter(mix, k);
    if (j >= 0) return j < ps->parm_count ? ps->parm_values[j] : missing_value();
    return mix.start_values != nullptr ? mix.start_values[k] : missing_value();
}

}  // namespace

// The shares point into ps->groups, so they hold only while that array stays in place.
std::vector<ModelGroupShare> model_group_shares(const PROCSTATE* ps, const MODELREC& model) {
    std::vector<ModelGroupShare> out;
    for (int32_t gi = 0; gi < model.group_count; ++gi)
        out.push_back(ModelGroupShare{&ps->groups[model.group_indices[gi]], 0, 1.0});
    for (int32_t mi = 0; model.mixtures != nullptr && mi < model.mixture_count; ++mi) {
        const int32_t at = model.mixtures[mi];
        if (ps->mixtures == nullptr || at < 0 || at >= ps->mixture_count) continue;
        const MIXREC& mix = ps->mixtures[at];
        // A model the mixture does not have among its components takes
        // nothing of its rows, not even one that names it.
        const int32_t k = component_position(mix, model);
        if (k < 0) continue;
        for (int32_t r = 0; mix.rows != nullptr && r < mix.row_count; ++r) {
            const MIXROW& row = mix.rows[r];
            if (row.group < 0 || row.group >= ps->group_count) continue;
            const GROUPREC* g = &ps->groups[row.group];
            // With components numbered 4 and 7, model 7 has k = 1: a row of 7 gives row 0 and
            // factor 1, a row of -1 gives row 1 and component 1's proportion, a row of 4 gives
            // nothing.
            if (row.component == model.number)
                out.push_back(ModelGroupShare{g, 0, 1.0});
            else if (row.component == -1)
                out.push_back(ModelGroupShare{g, k, mixing_proportion(ps, mix, k)});
        }
    }
    return out;
}

const int32_t* group_variable_row(const GROUPREC& g, int32_t row) {
    // Row 0 is read from model_map also when it stands for a mixture's first component, k = 0.
    if (row == 0) return g.model_map;
    return g.component_maps != nullptr ? g.component_maps[row] : nullptr;
}

}  // namespace pelox::start
