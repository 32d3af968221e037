// The adapter between the procedure's records and the objective evaluator.
#include "evaluate/objective_adapter.h"

#include "evaluate/group_matrix_read.h"
#include "evaluate/program_dependents.h"
#include "evaluate/wls_discrepancy.h"
#include "grouprec.h"
#include "languages/parmtable/parameter_table.h"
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
    ctx.log_units_value = 0.0;
    for (const ObjectiveGroup& og : ctx.groups)
        if (og.log_units_value != 0.0)
            ctx.log_units_value +=
                (og.weight_count + og.n_incomplete) / ctx.total_count * og.log_units_value;
    return ctx.groups.empty() ? OBJ_BAD_SETUP : OBJ_OK;
}

ObjectiveContext* step_objective_context(PROCSTATE* ps, ObjectiveContext& own) {
    auto* running = static_cast<ObjectiveContext*>(ps->objective_context);
    if (running != nullptr) return running;
    return build_objective_context(ps, own) == OBJ_OK ? &own : nullptr;
}

}  // namespace pelox::evaluate
