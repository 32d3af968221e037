// The adapter between the procedure's records and the objective evaluator.
#include "evaluate/objective_adapter.h"

#include "evaluate/group_matrix_read.h"
#include "evaluate/mixing_weights.h"
#include "evaluate/program_dependents.h"
#include "evaluate/saturated_cholesky.h"
#include "evaluate/wls_discrepancy.h"
#include "grouprec.h"
#include "languages/parmtable/parameter_table.h"
#include "mixrec.h"
#include "modelrec.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "zma/zma.h"

using pelox::languages::group_moment_maps;
using pelox::zma::zmatabl;

namespace pelox::evaluate {

namespace {

std::vector<double> stored_elements(int matrix, int64_t first, int64_t count) {
    return read_group_matrix(matrix, first, count);
}

// A matrix that the library has put on its utility data set (no room in
// memory) stays there; the evaluator reads it back group by group.
bool on_utility_data_set(int matrix) { return zmatabl(matrix, 'm') == 'd'; }

// A FIML group's counts and its incomplete observations by pattern.
void attach_case_data(GROUPREC& g, ObjectiveGroup& og) {
    og.nobs = g.nobs;
    og.n_incomplete = g.n_incomplete;
    og.complete_moments = !stmt_bit(g.node, kGroupByteData, kGroupOneCompleteBit) &&
                          !stmt_bit(g.node, kGroupByteData, kGroupNoCompleteBit);
    FimlCases cases = fiml_cases_from_patterns(
        g.pattern_list, g.pattern_count, g.single_complete_record, g.nvar, g.case_record_step);
    // The complete observations' moments, read where the group keeps them
    // off memory.
    std::vector<double> moments;
    const double* s = og.s;
    const double* means = og.s_means;
    if (og.complete_moments && og.nobs > 0.0 && (s == nullptr || means == nullptr)) {
        const int64_t c = pelox::packed_size(g.nvar);
        moments = stored_elements(g.moment_matrix, 0, c + g.nvar);
        if (static_cast<int64_t>(moments.size()) == c + g.nvar) {
            s = moments.data();
            means = moments.data() + c;
        }
    }
    FimlGroupData data;
    data.p = g.nvar;
    data.s = s;
    data.s_means = means;
    data.complete_moments = og.complete_moments;
    data.nobs = og.nobs;
    data.n_incomplete = og.n_incomplete;
    data.weight_count = og.weight_count;
    set_fiml_units(cases, data);
    og.log_units_value = fiml_units_value(&cases, og.n_incomplete, og.weight_count);
    og.fiml_cases = std::make_shared<const FimlCases>(std::move(cases));
    og.record_observed = &g.observed_in_incomplete;
}

// The rows of a group's sample moments that the evaluator reads, copied
// wherever the matrix library keeps them: S, then its means row when
// `means`.  False when they are not all there.
bool copy_group_moments(const GROUPREC& g, bool means, ObjectiveContext& ctx, ObjectiveGroup& og) {
    const int64_t p = g.nvar, c = pelox::packed_size(p);
    if (g.moment_matrix < 0) return false;
    ctx.owned.push_back(stored_elements(g.moment_matrix, 0, c + (means ? p : 0)));
    const std::vector<double>& m = ctx.owned.back();
    if (static_cast<int64_t>(m.size()) != c + (means ? p : 0)) return false;
    og.s = m.data();
    og.s_means = means ? m.data() + c : nullptr;
    return true;
}

// The position of model number `number` among the mixture's components, or
// -1 when the mixture has no such component.
int32_t component_of_model(const MIXREC& mix, int32_t number) {
    for (int32_t k = 0; mix.model_numbers != nullptr && k < mix.component_count; ++k)
        if (mix.model_numbers[k] == number) return k;
    return -1;
}

// A group whose observations any component may have given: its cases (in
// memory, or read back from its case matrix for each evaluation where the
// matrix library keeps them on its utility data set) and its moment map
// for each component (the saturated components share the first).
bool mixture_group(GROUPREC& g, const MIXREC& mix, ObjectiveContext& ctx, MixtureGroup& mg) {
    int32_t** maps = group_moment_maps(g);
    const bool saturated = (mix.flags & MIXFLAG_MIXING_VARIABLES) != 0;
    const int32_t map_count = saturated ? 1 : mix.component_count;
    if (maps == nullptr) return false;
    for (int32_t k = 0; k < map_count; ++k) {
        if (maps[k] == nullptr) return false;
        mg.index_maps.push_back(maps[k]);
    }
    mg.record = &g;
    mg.p = g.nvar;
    mg.n_cases = static_cast<int32_t>(g.n_cases);
    if (mg.n_cases == 0) return true;
    if (g.case_matrix < 0) return false;
    if (on_utility_data_set(g.case_matrix)) {
        mg.case_matrix = g.case_matrix;
        return true;
    }
    const int64_t count = static_cast<int64_t>(mg.n_cases) * mg.p;
    ctx.owned.push_back(stored_elements(g.case_matrix, 0, count));
    if (static_cast<int64_t>(ctx.owned.back().size()) != count) return false;
    mg.cases = ctx.owned.back().data();
    return true;
}

// A group whose observations all belong to component k: fitted by its
// model under ML from the group's sample moments through the group's map
// of that component.
bool known_component_group(GROUPREC& g, const MIXREC& mix, int32_t k, ObjectiveContext& ctx,
                           KnownComponentGroup& kg) {
    int32_t** maps = group_moment_maps(g);
    const int32_t mi = mix.model_indices != nullptr ? mix.model_indices[k] : -1;
    if (maps == nullptr || maps[k] == nullptr || mi < 0 ||
        mi >= static_cast<int32_t>(ctx.models.size()))
        return false;
    ObjectiveGroup& og = kg.group;
    og.model = mi;
    og.p = g.nvar;
    if (!copy_group_moments(g, ctx.models[mi]->mean_structure != 0, ctx, og)) return false;
    og.log_det_s = g.log_det_s;
    og.weight_count = g.weight_count;
    og.index_map = maps[k];
    og.record = &g;
    kg.component = k;
    kg.nobs = g.nobs;
    return true;
}

// The step's finite mixtures from their records, the one place the step
// holds them: each component's model (or its saturated form over the
// mixing variables) and mixing weight, and each of the mixture's groups,
// whose counts join the total.  A row that names a model the mixture does
// not have among its components contributes nothing.  False when a group
// lacks what the evaluator reads, or its mixture a component's model.
bool attach_mixtures(PROCSTATE* ps, ObjectiveContext& ctx) {
    for (int32_t m = 0; ps->mixtures != nullptr && m < ps->mixture_count; ++m) {
        const MIXREC& mix = ps->mixtures[m];
        const bool saturated = (mix.flags & MIXFLAG_MIXING_VARIABLES) != 0;
        ObjectiveMixture om;
        if (saturated) {
            om.saturated_nvar = mix.variable_count;
            for (int32_t k = 0; k < mix.component_count; ++k)
                om.saturated_forms.push_back(saturated_component_form(mix, k));
        }
        // A component without a model has no density: only a mixture
        // without groups can do without one.
        bool every_component = true;
        for (int32_t k = 0; k < mix.component_count; ++k) {
            MixtureComponent c;
            if (saturated) {
                c.saturated = &om.saturated_forms[static_cast<size_t>(k)];
            } else if (mix.model_indices != nullptr && mix.model_indices[k] >= 0 &&
                       mix.model_indices[k] < ps->model_count) {
                c.model = mix.model_indices[k];
            } else {
                every_component = false;
            }
            c.weight_parameter = weight_parameter(mix, k);
            if (c.weight_parameter < 0)
                c.fixed_weight = mix.start_values != nullptr ? mix.start_values[k] : 0.0;
            om.components.push_back(c);
        }
        for (int32_t r = 0; mix.rows != nullptr && r < mix.row_count; ++r) {
            const MIXROW& row = mix.rows[r];
            if (row.group < 0 || row.group >= ps->group_count) return false;
            GROUPREC& g = ps->groups[row.group];
            if (row.component == -1) {
                MixtureGroup mg;
                if (!every_component || !mixture_group(g, mix, ctx, mg)) return false;
                om.groups.push_back(std::move(mg));
            } else {
                const int32_t k = saturated ? -1 : component_of_model(mix, row.component);
                if (k < 0) continue;
                KnownComponentGroup kg;
                if (!known_component_group(g, mix, k, ctx, kg)) return false;
                om.known_groups.push_back(std::move(kg));
            }
            ctx.total_count += g.weight_count + g.n_incomplete;
        }
        ctx.mixtures.push_back(std::move(om));
    }
    return true;
}

}  // namespace

int32_t build_objective_context(PROCSTATE* ps, ObjectiveContext& ctx) {
    ctx = ObjectiveContext{};
    ctx.method = ps->method;
    ctx.step_memory = true;
    ctx.parameter_count = ps->parm_count;
    ctx.free_parameter_count = ps->indep_parm_count;
    ctx.dependents = program_dependent_link(ps);
    for (int mi = 0; mi < ps->model_count; ++mi) ctx.models.push_back(&ps->models[mi]);
    ctx.owned.reserve(static_cast<size_t>(ps->group_count) * 4);
    for (int gi = 0; gi < ps->group_count; ++gi) {
        GROUPREC& g = ps->groups[gi];
        if (g.model == nullptr || !g.has_model) continue;
        const int64_t mi = g.model - ps->models;
        if (mi < 0 || mi >= ps->model_count) return OBJ_BAD_SETUP;
        int32_t** maps = group_moment_maps(g);
        if (maps == nullptr || maps[0] == nullptr || g.moment_matrix < 0) return OBJ_BAD_SETUP;
        const int64_t p = g.nvar, c = pelox::packed_size(p);
        ObjectiveGroup og;
        og.model = static_cast<int32_t>(mi);
        og.p = g.nvar;
        if (on_utility_data_set(g.moment_matrix)) {
            og.moment_matrix = g.moment_matrix;
        } else {
            ctx.owned.push_back(stored_elements(g.moment_matrix, 0, c));
            if (static_cast<int64_t>(ctx.owned.back().size()) != c) return OBJ_BAD_SETUP;
            og.s = ctx.owned.back().data();
            if (g.model->mean_structure) {
                ctx.owned.push_back(stored_elements(g.moment_matrix, c, p));
                if (static_cast<int64_t>(ctx.owned.back().size()) != p) return OBJ_BAD_SETUP;
                og.s_means = ctx.owned.back().data();
            }
        }
        if (ps->method == METHOD_GLS) {
            og.input_weight = g.node != nullptr && stmt_bit(g.node, kGroupByteData, kGroupInWgtBit);
            if (g.weight_matrix < 0) return OBJ_BAD_SETUP;
            if (on_utility_data_set(g.weight_matrix)) {
                og.weight_matrix = g.weight_matrix;
            } else {
                ctx.owned.push_back(stored_elements(g.weight_matrix, 0, c));
                if (static_cast<int64_t>(ctx.owned.back().size()) != c) return OBJ_BAD_SETUP;
                og.gls_weight = ctx.owned.back().data();
            }
        }
        if (ps->method == METHOD_WLS || ps->method == METHOD_DWLS) {
            // The inverted ADF or DWLS weight, in the layout the kernel reads.
            const WlsWeight w{g.nvar, g.model->mean_structure != 0, ps->method == METHOD_DWLS};
            og.input_weight = g.node != nullptr && stmt_bit(g.node, kGroupByteData, kGroupInWgtBit);
            if (g.weight_matrix < 0) return OBJ_BAD_SETUP;
            if (on_utility_data_set(g.weight_matrix)) {
                og.weight_matrix = g.weight_matrix;
            } else {
                ctx.owned.push_back(stored_elements(g.weight_matrix, 0, w.stored_size()));
                if (static_cast<int64_t>(ctx.owned.back().size()) != w.stored_size())
                    return OBJ_BAD_SETUP;
                og.wls_weight = ctx.owned.back().data();
            }
        }
        og.log_det_s = g.log_det_s;
        og.weight_count = g.weight_count;
        og.log_units_value = 0.0;
        og.index_map = maps[0];
        og.discrepancy = 0.0;
        g.sigma_inverse_status = 0;
        og.record_status = &g.sigma_inverse_status;
        og.record = &g;
        if (ps->method == METHOD_FIML) attach_case_data(g, og);
        ctx.groups.push_back(og);
        ctx.total_count += g.weight_count + g.n_incomplete;
    }
    if (!attach_mixtures(ps, ctx)) return OBJ_BAD_SETUP;
    ctx.log_units_value = 0.0;
    for (const ObjectiveGroup& og : ctx.groups)
        if (og.log_units_value != 0.0)
            ctx.log_units_value +=
                (og.weight_count + og.n_incomplete) / ctx.total_count * og.log_units_value;
    return ctx.groups.empty() && ctx.mixtures.empty() ? OBJ_BAD_SETUP : OBJ_OK;
}

ObjectiveContext* step_objective_context(PROCSTATE* ps, ObjectiveContext& own) {
    auto* running = static_cast<ObjectiveContext*>(ps->objective_context);
    if (running != nullptr) return running;
    return build_objective_context(ps, own) == OBJ_OK ? &own : nullptr;
}

}  // namespace pelox::evaluate
