// The "ModificationIndex" phase of one BY-group pass: the note on a flagged
// Hessian, the stepwise Wald test or the line saying none is needed, the
// inverse information that the LM tests use, the LM sets of every model,
// and the LM tests of releasing equality constraints, dependent-parameter
// places and active boundary constraints.
//
// The step's covariance matrix of the estimates is never written here: the
// Wald test gets a copy and the LM tests invert their own copy of the
// information matrix, so what the optimization left (a projected covariance
// under linear constraints, for one) reaches the later phases unchanged.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/output/not_built_note.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "evaluate/constrained_information.h"
#include "evaluate/objective_adapter.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "languages/cosan_language.h"
#include "model_forms.h"
#include "modelrec.h"
#include "numeric/cholesky_packed.h"
#include "numeric/gamma_chisq.h"
#include "output/lmtest/lm_cosan_sets.h"
#include "output/lmtest/lm_default_sets.h"
#include "output/lmtest/lm_equality_places.h"
#include "output/lmtest/lm_later_tests.h"
#include "output/lmtest/lm_lismod_sets.h"
#include "output/lmtest/lm_matrices.h"
#include "output/lmtest/lm_ram_statistics.h"
#include "output/lmtest/lm_rank_table.h"
#include "output/lmtest/lm_requests.h"
#include "output/lmtest/lm_wald_test.h"
#include "output/lmtest/lmtest_phase.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "procstate.h"

using pelox::evaluate::build_objective_context;
using pelox::evaluate::ConstraintRows;
using pelox::evaluate::held_constraint_rows;
using pelox::evaluate::invert_constrained_information;
using pelox::evaluate::OBJ_OK;
using pelox::evaluate::ObjectiveContext;
using pelox::evaluate::ObjectiveGroup;
using pelox::languages::LISMOD_MATRIX_COUNT;
using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr int32_t kSiteInverse = 2201;
constexpr int32_t kSiteWaldCopy = 2202;

void output_break(PROCSTATE* ps) {
    if (ps->output_manager != nullptr) send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
}

void centred_line(PROCSTATE* ps, int text) {
    if (ps->output_manager == nullptr) return;
    HOSTTEXT* t = host_make_message_text(msg::kCatalogue, text);
    if (t == nullptr) return;
    OUTATTR a[] = {out_attr_text(OUTATTR_TEXT, t), out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_OPTION_371, 1), out_attr_char(OUTATTR_JUSTIFY, 'c')};
    send_output(ps->output_manager, OUT_WRITE_TEXT, 4, a);
}

bool model_asks_lm(const MODELREC& m) {
    return model_in_use(m) && m.statement != nullptr && opt_on(m.statement, procopt::kModification);
}

int32_t lm_model_count(const PROCSTATE* ps) {
    int32_t count = 0;
    for (int32_t i = 0; i < ps->model_count; ++i) count += model_asks_lm(ps->models[i]) ? 1 : 0;
    return count;
}

double option_number(const PROCSTATE* ps, int slot) {
    return ps->options->values[slot].value.number;
}

// The stepwise Wald test when some parameter is not significant at
// the Wald level, else a line saying none is needed.  The test works on a
// copy of the covariance matrix, which it may sweep.
void wald_precheck(PROCSTATE* ps, int method) {
    const int32_t n = ps->indep_parm_count;
    if (method == METHOD_ULS || method == METHOD_DWLS || n <= 0) return;
    const double alpha = option_number(ps, procopt::kSlotSlmw);
    double critical = 0.0;
    if (pelox::numeric::compute_chisq_quantile(1.0 - alpha, 1.0, &critical) != 0) return;
    const bool needed = ps->parm_values != nullptr && ps->parm_stderr != nullptr &&
                        wald_test_needed(ps->parm_values, ps->parm_stderr, n, critical);
    output_break(ps);
    if (!needed) {
        centred_line(ps, msg::kTextNoWaldNeeded);
        return;
    }
    int32_t handle = 0;
    const int64_t size = pelox::packed_size(n);
    auto* v = pool_array_or_null<double>(TEMPMEM, size + n + 1, kSiteWaldCopy, &handle);
    if (v == nullptr || ps->parm_covariance == nullptr) {
        host_emit_message(msg::kCatalogue, msg::kWaldNoMemory);
    } else {
        std::copy(ps->parm_covariance, ps->parm_covariance + size, v);
        const int rc = print_wald_test(ps, ps->parm_values, v, ps->parm_names, n, critical,
                                       option_number(ps, procopt::kSlotSingular), &handle);
        if (rc == -1) host_emit_message(msg::kCatalogue, msg::kWaldNoMemory);
    }
    if (handle != 0) pmemfre(TEMPMEM, &handle);
}

// The second stage of a two-stage GLS or WLS fit uses the groups' weight
// matrices, which the context loads only for plain GLS and WLS: point its
// groups (one per group with a model, in group order) at them.
void attach_group_weights(PROCSTATE* ps, ObjectiveContext& ctx) {
    size_t k = 0;
    for (int32_t gi = 0; gi < ps->group_count && k < ctx.groups.size(); ++gi) {
        const GROUPREC& g = ps->groups[gi];
        if (g.model == nullptr || !g.has_model) continue;
        ObjectiveGroup& og = ctx.groups[k++];
        if (og.gls_weight == nullptr && og.wls_weight == nullptr && og.weight_matrix < 0)
            og.weight_matrix = g.weight_matrix;
    }
}

// The regions of the default sets (marked when no statement applies or the
// default set is asked for).
void mark_default_regions(const MODELREC& model, int32_t language, bool means, uint8_t* mask) {
    if (language == LANG_COSAN) {
        const auto* f = static_cast<const COSANSPEC*>(model.form_record);
        for (int32_t k = 0; f != nullptr && k < f->nmat; ++k)
            if (cosan_matrix_testable(*f, means, k)) mask[k] = 1;
        return;
    }
    if (language == LANG_MSTRUCT) {
        mask[0] = 1;
        mask[1] = means ? 1 : 0;
        return;
    }
    if (language == LANG_FACTOR) {
        for (int32_t r : {1, 2, 3}) mask[r] = 1;
        if (means) mask[5] = mask[6] = 1;
        return;
    }
    if (language != LANG_LINEQS && language != LANG_RAM && language != LANG_PATH) return;
    for (int32_t r = 0; r < 9; ++r) mask[r] = r != 4 && (means || (r != 5 && r != 6));
}

// A statement set whose regions view.mask marks: its matrices, then its
// ranking.
void print_marked_set(PROCSTATE* ps, const MODELREC& model, int32_t language, const LmRequest& r,
                      LmSet& set, LmSetView& view, int method) {
    if (r.matrices && !print_lm_set_matrices(ps, model, language, set, view.mask.data(), method,
                                             r.name.c_str(), true))
        note_not_built("LM matrix");
    view.name = r.name.c_str();
    view.statement_set = true;
    view.language = language;
    view.rank_count = r.rank;
    print_lm_ranking(ps, model, set, view, method);
}

// A statement set of a COSAN or LISMOD model, whose regions are its
// matrices (`named`: the COSAN matrices of its MATRIX= list).
void print_matrix_statement_set(PROCSTATE* ps, const MODELREC& model, int32_t language,
                                const LmRequest& r, const std::vector<int32_t>& named, LmSet& set,
                                int method) {
    const bool means = model.mean_structure != 0;
    LmSetView view;
    if (language == LANG_COSAN) {
        view.mask.assign(set.regions.size(), 0);
        mark_cosan_regions(*static_cast<const COSANSPEC*>(model.form_record), means, r, named,
                           view.mask.data());
    } else {
        view.mask.assign(LISMOD_MATRIX_COUNT, 0);
        for (int32_t c : r.codes)
            mark_lismod_regions(view.mask.data(),
                                *static_cast<const LISMODSPEC*>(model.language_record), means, c);
    }
    if (std::count(view.mask.begin(), view.mask.end(), 1) == 0) {
        report_empty_lm_set(model, r);
        return;
    }
    print_marked_set(ps, model, language, r, set, view, method);
}

// Whether some element of the marked regions was a candidate.
bool has_candidates(const LmSet& set, const uint8_t* mask) {
    for (size_t r = 0; r < set.regions.size(); ++r) {
        if (!mask[r]) continue;
        for (int32_t st : set.regions[r].status)
            if (st == LMSTAT_CANDIDATE || st == LMSTAT_SINGULAR) return true;
    }
    return false;
}

// Observed variables lead their list in the model's order.
LmVariableGroups variable_groups(const MODELREC& model) {
    LmVariableGroups g;
    if (model.internal_form != FORM_RAM || model.form_record == nullptr) return g;
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    for (int32_t l = 0; l < f->n_endo; ++l) g.dependent_leading.push_back(l < f->n_endo_obs);
    for (int32_t k = 0; k < f->n_exo; ++k) g.independent_leading.push_back(k < f->n_exo_obs);
    return g;
}

void print_statement_set(PROCSTATE* ps, const MODELREC& model, int32_t language, const LmRequest& r,
                         const LmVariableGroups& groups, LmSet& set, int method) {
    LmSetView view;
    if (select_lm_set_regions(model, language, r, groups, set, view.mask.data()) != 0) return;
    print_marked_set(ps, model, language, r, set, view, method);
    restore_masked_regions(set, view.mask.data());
}

// One model's LM statistics, its default sets and the sets
// of its LMTESTS statements, inside the model's folder when it has a MODEL
// statement.
void run_model_tests(PROCSTATE* ps, MODELREC& model, ObjectiveContext& ctx, bool have_groups,
                     const double* h_inverse, const std::vector<int32_t>& active, int method) {
    const int32_t language = effective_language(&model);
    LmRequests requests;
    collect_lm_test_requests(ps, model, requests);
    LmSet set;
    int32_t rc = LMCOMP_UNSUPPORTED;
    if (have_groups && model.internal_form == FORM_PATTERN)
        rc = compute_pattern_lm_set(ps, model, ctx, h_inverse, active.data(), method, set);
    else if (have_groups && model.internal_form == FORM_COSAN)
        rc = compute_cosan_lm_set(ps, model, ctx, h_inverse, active.data(), method, set);
    else if (have_groups && language == LANG_LISMOD)
        rc = compute_lismod_lm_set(ps, model, ctx, h_inverse, active.data(), method, set);
    else if (have_groups)
        rc = compute_ram_lm_set(ps, model, ctx, h_inverse, active.data(), method, set);
    if (rc == LMCOMP_UNSUPPORTED) {
        note_not_built("Lagrange-multiplier test");
        return;
    }
    if (rc == LMCOMP_FAILED || rc == LMCOMP_NO_MEMORY) {
        host_emit_message(msg::kCatalogue, msg::kLmModelFailed, model.display_name_length,
                          model.display_name != nullptr ? model.display_name : "");
        return;
    }
    const bool means = model.mean_structure != 0;
    // The union of the regions that the model's sets ask for; a COSAN set's
    // matrix names are looked up once.
    std::vector<uint8_t> mask(std::max<size_t>(9, set.regions.size()), 0);
    const auto* cosan =
        language == LANG_COSAN ? static_cast<const COSANSPEC*>(model.form_record) : nullptr;
    const auto* lismod =
        language == LANG_LISMOD ? static_cast<const LISMODSPEC*>(model.language_record) : nullptr;
    std::vector<std::vector<int32_t>> named[2];
    bool default_wanted = requests.no_statement;
    for (int list = 0; list < 2; ++list)
        for (const LmRequest& r : list == 0 ? requests.proc : requests.model) {
            named[list].emplace_back();
            if (r.number == LMSETID_DEFAULT) default_wanted = true;
            if (r.number < 0) continue;
            if (cosan != nullptr) {
                named[list].back() = resolve_cosan_matrix_names(model, *cosan, r);
                mark_cosan_regions(*cosan, means, r, named[list].back(), mask.data());
                continue;
            }
            for (int32_t c : r.codes)
                if (lismod != nullptr)
                    mark_lismod_regions(mask.data(), *lismod, means, c);
                else
                    mark_model_regions(mask.data(), means, language, c);
        }
    if (default_wanted && lismod != nullptr)
        mark_lismod_default_regions(mask.data(), *lismod, means);
    else if (default_wanted)
        mark_default_regions(model, language, means, mask.data());
    const bool computed = rc == LMCOMP_OK && has_candidates(set, mask.data());
    if (!computed) {
        for (const auto* list : {&requests.proc, &requests.model})
            for (const LmRequest& r : *list)
                if (r.number >= 0) report_empty_lm_set(model, r);
        return;
    }
    output_break(ps);
    const bool folder = model.number >= 1;
    OUTOBJ* model_folder = nullptr;
    if (folder) open_model_folder(ps, &model_folder, model.number);
    auto defaults = [&](int32_t rank, bool matrices) {
        if (cosan != nullptr)
            run_cosan_default_sets(ps, model, set, method, rank, matrices);
        else if (lismod != nullptr)
            run_lismod_default_sets(ps, model, set, method, rank, matrices);
        else
            run_default_lm_sets(ps, model, set, method, rank, matrices);
    };
    if (requests.no_statement) defaults(kDefaultRankCount, false);
    const LmVariableGroups groups = variable_groups(model);
    for (int list = 0; list < 2; ++list) {
        const std::vector<LmRequest>& requested = list == 0 ? requests.proc : requests.model;
        for (size_t k = 0; k < requested.size(); ++k) {
            const LmRequest& r = requested[k];
            if (r.number >= 0 && (cosan != nullptr || lismod != nullptr))
                print_matrix_statement_set(ps, model, language, r, named[list][k], set, method);
            else if (r.number >= 0)
                print_statement_set(ps, model, language, r, groups, set, method);
            else if (r.number == LMSETID_DEFAULT)
                defaults(r.rank, r.matrices);
        }
    }
    if (folder) close_output_folder(&model_folder);
}

// The LM tests of releasing equality constraints, dependent-parameter
// places and active bounds, with v the inverse information of all n free
// parameters.
void run_release_tests(PROCSTATE* ps, ObjectiveContext& ctx, EqParmList& places, double* v,
                       int method, int32_t* handle) {
    const int32_t n = ps->indep_parm_count;
    if (!places.nodes.empty()) {
        // The terms of every place, model by model: a model that cannot be
        // evaluated adds nothing.
        for (int32_t mi = 0; mi < ps->model_count; ++mi)
            if (ps->models[mi].linked) accumulate_eq_places(ps, mi, ctx, method, places);
        output_break(ps);
        if (print_lagrange_equality(ps, places, v, ps->hessian_buffer, ps->gradient_buffer, method,
                                    handle) == -1)
            host_emit_message(msg::kCatalogue, msg::kLmEqualityNoMemory);
        if (places.dependent_count > 0) {
            output_break(ps);
            if (print_lagrange_dep_parm_equality(ps, places, v, ps->hessian_buffer,
                                                 ps->gradient_buffer, method, handle) == -1)
                host_emit_message(msg::kCatalogue, msg::kLmDependentNoMemory);
        }
    }
    if (ps->active_bound_count >= 1) {
        output_break(ps);
        print_lagrange_boundary(ps, n, ps->active_bound_count, ps->active_bound_codes,
                                ps->gradient_buffer, ps->hessian_buffer, v, method, handle);
    }
}

}  // namespace

void run_lm_tests(PROCSTATE* ps, int method) {
    if (ps == nullptr || ps->options == nullptr || lm_model_count(ps) == 0) return;
    const int32_t n = ps->indep_parm_count;

    if (ps->hessian_problem) {
        output_break(ps);
        host_emit_message(msg::kCatalogue, msg::kHessianFlag);
        centred_line(ps, msg::kTextHessianFlag);
    }
    wald_precheck(ps, method);
    if (opt_on(ps->options, procopt::kHessianMissing) || ps->hessian_buffer == nullptr) {
        host_emit_message(msg::kCatalogue, msg::kNoInformation);
        return;
    }

    // H^-1 without the 2/N factor, in the phase's own pool; parameters at
    // active bounds are partialled out (treated as fixed) for every
    // candidate, which leaves their rows and columns zero, and the
    // constraints that hold with equality restrict the others.
    ConstraintRows held_rows;
    if (!held_constraint_rows(ps, &held_rows)) {
        host_emit_message(msg::kCatalogue, msg::kLmNonlinearRowsUnformed);
        return;
    }
    int32_t handle = 0;
    const int64_t size = pelox::packed_size(n);
    auto* h_inverse =
        pool_array<double>(TEMPMEM, std::max<int64_t>(size, 1), kSiteInverse, &handle);
    std::vector<int32_t> active(static_cast<size_t>(n), 0);
    if (ps->active_bound_count >= 1 && ps->active_bound_codes != nullptr)
        for (int32_t i = 0; i < n; ++i)
            active[i] = ps->active_bound_codes[i] == 1 || ps->active_bound_codes[i] == -1;
    if (!invert_constrained_information(ps->hessian_buffer, n, active, held_rows,
                                        option_number(ps, procopt::kSlotSingular), h_inverse)) {
        // The optimization found the information positive definite; a
        // failure here means it is singular at the LM tests' tolerance.
        host_emit_message(msg::kCatalogue, msg::kNoInformation);
        pmemfre(TEMPMEM, &handle);
        return;
    }

    ObjectiveContext ctx;
    const bool have_groups = build_objective_context(ps, ctx) == OBJ_OK;
    if (have_groups && (method == METHOD_GLS || method == METHOD_WLS) && ps->method != method)
        attach_group_weights(ps, ctx);
    const bool by_number = opt_on(ps->options, procopt::kOrderModels) && ps->model_order != nullptr;
    for (int32_t k = 0; k < ps->model_count; ++k) {
        MODELREC& model = ps->models[by_number ? ps->model_order[k] : k];
        if (!model_asks_lm(model)) continue;
        run_model_tests(ps, model, ctx, have_groups, h_inverse, active, method);
    }

    // The tests that release a constraint free a parameter that the fit
    // held: they use the inverse of the whole information matrix, bounded
    // parameters included, under the constraints held at the solution, which they keep.
    EqParmList places;
    if (have_groups) build_eq_parm_list(ps, places);
    if (places.unsupported) note_not_built("LM test of equality constraints");
    const bool release_tests = !places.nodes.empty() || ps->active_bound_count >= 1;
    if (release_tests && ps->gradient_buffer != nullptr) {
        const std::vector<int32_t> none(static_cast<size_t>(n), 0);
        if (invert_constrained_information(ps->hessian_buffer, n, none, held_rows,
                                           option_number(ps, procopt::kSlotSingular), h_inverse)) {
            run_release_tests(ps, ctx, places, h_inverse, method, &handle);
        } else {
            host_emit_message(msg::kCatalogue, msg::kNoInformation);
        }
    }
    pmemfre(TEMPMEM, &handle);
}

}  // namespace pelox::output
