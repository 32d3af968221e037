// The driver of one step: statements, parameter table, matrix numbering,
// then per BY group the data passes, the ModelSpec, DescriptiveStat,
// Optimization and ModificationIndex sections.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/work_memory.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "data/data_phase.h"
#include "datasets/datasets_phase.h"
#include "estimate/estimate_phase.h"
#include "estimate/optimization_run.h"
#include "frame/by_group_status.h"
#include "frame/estimation_stage.h"
#include "frame/group_data_run.h"
#include "frame/initial_estimates_run.h"
#include "frame/moment_set_exchange.h"
#include "frame/proc_option_checks.h"
#include "frame/procedure_main.h"
#include "frame/robust_requirements.h"
#include "frame/start_choice.h"
#include "frame/statement_processor.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "languages/parmtable/parameter_table_phase.h"
#include "model_forms.h"
#include "modelrec.h"
#include "output/estimates/estimates_phase.h"
#include "output/fit/fit_phase.h"
#include "output/lmtest/lmtest_phase.h"
#include "output/pathdiagram/pathdiagram_phase.h"
#include "output/residuals/residuals_phase.h"
#include "packed_index.h"
#include "proc_options.h"
#include "zma/zma.h"

using namespace pelox::zma;
using pelox::languages::build_moment_index_maps;
using pelox::languages::pelxstr;
using pelox::languages::resolve_constraint_names;
using pelox::start::StartRequest;
using namespace pelox::core;
using namespace pelox::datasets;
using pelox::data::GroupDataInput;
using pelox::data::read_group_pass;
using namespace pelox::estimate;
using namespace pelox::output;

namespace pelox::frame {

using namespace procopt;

namespace {

constexpr int kFirstFreeMatrix = 11;
constexpr int kPositionLast = -1;

void trace(PROCSTATE* ps, const char* tag) {
    if (opt_on(ps->options, kChkMem)) print_memory_table(tag);
}

void set_manager_flag(PROCSTATE* ps, int value) {
    if (ps->output_manager == nullptr) return;
    OUTATTR a[] = {out_attr_int(OUTATTR_MANAGER_FLAG, value)};
    send_output(ps->output_manager, OUT_SET_MANAGER_FLAG, 1, a);
}

void output_break(PROCSTATE* ps) {
    if (ps->output_manager != nullptr) send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
}

// The groups in processing order: the order array when groups are ordered.
GROUPREC* group_at(PROCSTATE* ps, int k) {
    if (opt_on(ps->options, kOrderGroups) && ps->group_order != nullptr) {
        const int i = ps->group_order[k];
        return i >= 0 ? &ps->groups[i] : nullptr;
    }
    return &ps->groups[k];
}

// The two data passes over the groups: every group's data read, then every
// group described.
enum class DataPass { read, describe };

// One data pass over every group; nonzero when a group's data cannot be used.
int data_pass(PROCSTATE* ps, DataPass pass) {
    for (int k = 0; k < ps->group_count; ++k) {
        GROUPREC* g = group_at(ps, k);
        if (g == nullptr) continue;
        const GroupDataInput input = group_data_input(*g);
        const int rc = pass == DataPass::read ? read_group_pass(ps, g, input)
                                              : describe_group_data(ps, g, input);
        if (rc != 0) return rc;
    }
    return 0;
}

// Matrices the models and groups need: a moment matrix per group, a weight
// matrix unless the method has none (NONE, ULS), and one more for a group
// that asks for it.
int count_matrices(PROCSTATE* ps) {
    int count = 0;
    for (int m = 0; m < ps->model_count; ++m) {
        const MODELREC& model = ps->models[m];
        if (!model.linked) continue;
        count += model.group_count;
        if (ps->method != METHOD_NONE && ps->method != METHOD_ULS) count += model.group_count;
        for (int k = 0; k < model.group_count; ++k) {
            const GROUPREC& g = ps->groups[model.group_indices[k]];
            if (stmt_bit(g.node, kGroupByteData, kGroupExtraMatrixBit)) count += 1;
        }
    }
    return count;
}

void number_matrices(PROCSTATE* ps) {
    int h = kFirstFreeMatrix;
    for (int m = 0; m < ps->model_count; ++m) {
        const MODELREC& model = ps->models[m];
        if (!model.linked) continue;
        for (int k = 0; k < model.group_count; ++k) {
            GROUPREC& g = ps->groups[model.group_indices[k]];
            g.moment_matrix = ++h;
            if (ps->method != METHOD_NONE && ps->method != METHOD_ULS) g.weight_matrix = ++h;
            if (stmt_bit(g.node, kGroupByteData, kGroupExtraMatrixBit)) g.extra_matrix = ++h;
        }
    }
}

// The results of one estimation stage: fit, residuals, estimates and the
// standardized solution.
// Rows of the statistics data sets that the output steps form go to the
// data sets phase.
StatisticsRowsWriter statistics_rows(PROCSTATE* ps) { return {&write_statistics_rows, ps}; }

void report_results(PROCSTATE* ps, const FitContext& fit, RunKind stage, int method) {
    static constexpr struct {
        int method;
        int text;
    } subtitles[] = {
        {METHOD_ULS, msg::kUlsEstimationTitle},   {METHOD_GLS, msg::kGlsEstimationTitle},
        {METHOD_ML, msg::kMlEstimationTitle},     {METHOD_DWLS, msg::kDwlsEstimationTitle},
        {METHOD_FIML, msg::kFimlEstimationTitle}, {METHOD_WLS, msg::kWlsEstimationTitle}};
    const uint8_t robust = robust_bits(ps->options);
    int text = msg::kEmptyText;
    if (robust & kRobustDirectBits) {
        text = method == METHOD_ML     ? msg::kRobustMlEstimationTitle
               : method == METHOD_GLS  ? msg::kRobustGlsEstimationTitle
               : method == METHOD_FIML ? msg::kRobustFimlEstimationTitle
                                       : msg::kEmptyText;
    } else if (robust & kRobustTwoStage.bit) {
        text = method == METHOD_ML    ? msg::kTwoStageMlEstimationTitle
               : method == METHOD_GLS ? msg::kTwoStageGlsEstimationTitle
                                      : msg::kEmptyText;
    } else {
        for (const auto& s : subtitles) {
            if (s.method == method) text = s.text;
        }
    }
    set_output_title_line(2, kPositionLast, text);

    open_output_folder(ps, &ps->folders[FOLDER_FIT], 1, "Fit", msg::kLabelFit);
    if (method == METHOD_FIML || method == METHOD_LSFIML)
        compute_fit_indices(ps, fit, stage, method, FITMODE_FIML_NOTES);
    print_fit_table_and_dataset(ps, compute_fit_indices(ps, fit, stage, method, FITMODE_OVERALL));
    trace(ps, "pelfit0 ");
    if (ps->group_count >= 2) {
        print_fit_table_and_dataset(ps,
                                    compute_fit_indices(ps, fit, stage, method, FITMODE_GROUPS));
        trace(ps, "pelfit1 ");
    }
    const std::vector<int> lent = lend_waiting_robust_sets(ps);
    print_predicted_moments(ps, statistics_rows(ps));
    return_lent_robust_sets(ps, lent);
    trace(ps, "pelpred ");
    close_output_folder(&ps->folders[FOLDER_FIT]);

    open_output_folder(ps, &ps->folders[FOLDER_RESIDUALS], 1, "Residuals", msg::kLabelResiduals);
    report_residuals(ps, statistics_rows(ps));
    close_output_folder(&ps->folders[FOLDER_RESIDUALS]);
    trace(ps, "pelresi ");

    OUTOBJ* method_folder = nullptr;
    open_method_folder(ps, &method_folder, method);
    print_model_results(ps, RESULTS_ESTIMATES, statistics_rows(ps));
    close_output_folder(&method_folder);
    trace(ps, "pelodm  ");

    open_output_folder(ps, &ps->folders[FOLDER_STANDARDIZED], 1, "StandardizedResults",
                       msg::kLabelStandardized);
    print_model_results(ps, RESULTS_STANDARDIZED, statistics_rows(ps));
    trace(ps, "pelodm  ");
    close_output_folder(&ps->folders[FOLDER_STANDARDIZED]);
}

void admissibility(PROCSTATE* ps, RunKind stage) {
    if (opt_on(ps->options, kOptFailed))
        note_flagged_groups(ps, stage);
    else
        check_estimates_admissibility(ps);
}

void open_optimization_folder(PROCSTATE* ps) {
    open_output_folder(ps, &ps->folders[FOLDER_OPTIMIZATION], 0, "Optimization",
                       msg::kLabelOptimization);
    set_output_title_line(2, kPositionLast, msg::kTextOptimization);
    if (!printing_suppressed(ps) && !opt_on(ps->options, kPsummary)) output_break(ps);
}

}  // namespace

namespace {

constexpr double kTinyDiagonal = 1.4916681462400413e-154;  // 2^-511

// Whether some group has an alternate moment set and asks for an output
// that reads it.
bool alternate_wanted(PROCSTATE* ps) {
    for (int k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        if (has_alternate_set(g) && opt_case_level_output(g.node)) return true;
    }
    return false;
}

// Switches every group with an alternate set whose current set is `which`
// (a MomentSetFlag) to its other set.
void switch_groups(PROCSTATE* ps, int which) {
    for (int k = 0; k < ps->group_count; ++k) {
        GROUPREC& g = ps->groups[k];
        if (has_alternate_set(g) && current_moment_set(g) == which)
            swap_group_moment_sets(&g, ps->method);
    }
}

bool all_values_missing(const PROCSTATE* ps) {
    for (int i = 0; i < ps->parm_count; ++i) {
        if (!is_missing(ps->parm_values[i])) return false;
    }
    return true;
}

// A fit without the robust weights from a copy of the values; its estimates
// become the start values when it succeeds.
void nonrobust_start(PROCSTATE* ps) {
    std::vector<double> kept(ps->parm_values, ps->parm_values + ps->parm_count);
    if (run_nonrobust_fit(ps) != RUNRESULT_OK) std::copy(kept.begin(), kept.end(), ps->parm_values);
}

// The preliminary fit of the other robust kind, on the groups' other
// moment sets and from a copy of the parameter values that is put back
// afterwards, so that of it only the groups' latent-score weights remain.
// Without work memory for the copy the fit does not run.
void run_preliminary_fit(PROCSTATE* ps, bool two_stage_kind) {
    WorkVector<double> kept(work_memory());
    try {
        kept.assign(ps->parm_values, ps->parm_values + ps->parm_count);
    } catch (const std::bad_alloc&) {
        host_emit_message(msg::kCatalogue, two_stage_kind ? msg::kPreliminaryTwoStageFitNoMemory
                                                          : msg::kPreliminaryResidualFitNoMemory);
        return;
    }
    // A two-stage preliminary fit (before a direct one) analyses the robust
    // sets, a direct one (before a two-stage one) the sample sets.
    const int h = two_stage_kind ? MOMENTSET_ROBUST : MOMENTSET_SAMPLE;
    switch_groups(ps, h);
    const RunResult rc = run_preliminary_robust_fit(ps);
    switch_groups(ps, h ^ 1);
    std::copy(kept.begin(), kept.end(), ps->parm_values);
    if (rc == RUNRESULT_OK)
        host_emit_message(
            msg::kCatalogue,
            two_stage_kind ? msg::kPreliminaryTwoStageFitEnded : msg::kPreliminaryResidualFitEnded,
            rc);
    else
        host_emit_message(msg::kCatalogue,
                          two_stage_kind ? msg::kPreliminaryTwoStageFitFailed
                                         : msg::kPreliminaryResidualFitFailed,
                          rc);
}

// Before an estimation stage: the baseline values, the FIML baseline fit,
// or a preliminary robust fit for the alternate moment sets.
void prepare_estimation(PROCSTATE* ps, FitContext* fit, bool alternate, int method, RunKind stage) {
    if (stage == RUNKIND_FIRST_STAGE)
        fit->baseline_given = false;
    else
        *fit = read_baseline_fit(ps);
    const uint8_t robust = robust_bits(ps->options);
    if (method == METHOD_FIML || method == METHOD_LSFIML) {
        if (!fit->baseline_given) {
            ps->baseline_fit =
                static_cast<FITRESULT*>(pmemzer(0, kPoolStepLists, 256, nullptr, 104));
            fit_saturated_or_baseline(ps, REFERENCE_BASELINE, ps->baseline_fit);
        }
        return;
    }
    if (!alternate || robust == 0 || (method != METHOD_GLS && method != METHOD_ML)) return;
    run_preliminary_fit(ps, (robust & kRobustTwoStage.bit) != 0);
}

// After a direct robust fit: each group's standard deviations from the
// diagonal of its analysed moments.
void refresh_robust_std_devs(PROCSTATE* ps) {
    for (int k = 0; k < ps->group_count; ++k) {
        GROUPREC& g = ps->groups[k];
        if (!has_alternate_set(g) || g.std_devs_g == nullptr) continue;
        const int m = g.moment_matrix;
        const double* held = zmakey(m, 'f') == 0 ? zmaread(m) : nullptr;
        for (int i = 0; i < g.nvar; ++i) {
            const int kk = pelox::packed_index(i, i);
            const double d = held != nullptr ? held[kk] : zma_get_stored_element(m, kk);
            g.std_devs_g[i] = std::isgreater(d, kTinyDiagonal) ? std::sqrt(d) : 0.0;
        }
        zmakey(m, 'p');
    }
}

}  // namespace

RunResult run_optimization(PROCSTATE* ps, ByGroupPass pass) {
    if (ps->method == METHOD_NONE) {
        if (ps->outputs_defined) write_model_datasets(ps);
        return RUNRESULT_OK;
    }
    STMTNODE* p = ps->options;
    const uint8_t robust = robust_bits(p);
    const bool e = robust != 0 && alternate_wanted(ps);
    // The total moment count: p(p+1)/2 per group, plus p for a group with means.
    ps->total_moments = 0;
    for (int k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        const int np = g.nvar;
        ps->total_moments += pelox::packed_size(np);
        if (group_data_input(g).means) ps->total_moments += np;
    }
    if (ps->method == METHOD_FIML || ps->method == METHOD_LSFIML) {
        ps->saturated_fit = static_cast<FITRESULT*>(pmemzer(0, kPoolStepLists, 256, nullptr, 104));
        ps->saturated_status = fit_saturated_or_baseline(ps, REFERENCE_SATURATED, ps->saturated_fit)
                                   ? SATURATED_FIML
                                   : SATURATED_FAILED;
    }
    if (pass == ByGroupPass::first && ps->parm_count > 0) {
        ps->saved_start =
            static_cast<double*>(pmemzer(0, kPoolStepLists, ps->parm_count * 8, nullptr, 104));
        std::memcpy(ps->saved_start, ps->parm_values, static_cast<size_t>(ps->parm_count) * 8);
    }
    open_optimization_folder(ps);

    // Robust estimation starts on the set the alternate outputs do not read:
    // with case-level outputs the robust set under the direct kinds, the
    // sample set under the two-stage kind.
    int h = e ? MOMENTSET_SAMPLE : MOMENTSET_ROBUST;
    if (robust & kRobustTwoStage.bit) h ^= 1;
    if (robust != 0) switch_groups(ps, h);
    const bool none_given = all_values_missing(ps);
    run_start_values(ps, e ? StartRequest{} : StartRequest{true, true});
    std::vector<double> kept;
    if (robust != 0) {
        if (e && !none_given) kept.assign(ps->parm_values, ps->parm_values + ps->parm_count);
        if (h == 0 && none_given) nonrobust_start(ps);
    }
    trace(ps, "pelin0  ");

    const int method = ps->method;
    const RunKind stage = is_two_stage_method(method) ? RUNKIND_FIRST_STAGE : RUNKIND_SINGLE;
    if (stage == RUNKIND_FIRST_STAGE) ps->method = METHOD_ULS;
    const bool saved_stderr = opt_on(p, kStdErr);
    const bool saved_pcoves = opt_on(p, kPcoves);
    if (ps->method == METHOD_ULS || ps->method == METHOD_DWLS) {
        opt_set(p, kStdErr, false);
        opt_set(p, kPcoves, false);
    }
    FitContext fit;
    prepare_estimation(ps, &fit, e, ps->method, stage);
    if (robust != 0 && e) {
        switch_groups(ps, h ^ 1);
        if (none_given)
            fill_doubles(missing_value(), ps->parm_values, ps->parm_count);
        else
            std::copy(kept.begin(), kept.end(), ps->parm_values);
        // The values put back are the first pass's, computed ones among
        // them: which were given is as that pass kept it.
        run_initial_estimates(ps, StartRequest{true, true, false});
        if (h != 0 && none_given) nonrobust_start(ps);
    }

    int32_t pool = 0;
    RunResult rc = run_estimation_stage(ps, stage, &pool);
    if (pool != 0) pmemfre(TEMPMEM, &pool);
    if (robust & kRobustDirectBits) refresh_robust_std_devs(ps);
    trace(ps, "pelnlo1 ");
    admissibility(ps, stage);
    close_output_folder(&ps->folders[FOLDER_OPTIMIZATION]);
    report_results(ps, fit, stage, ps->method);

    if (stage == RUNKIND_FIRST_STAGE) {
        int32_t handle = 0;
        pmemfre(kPoolByGroupRun, &handle);
        ps->method = second_stage_method(method);
        open_optimization_folder(ps);
        const bool plain = ps->method == METHOD_ULS || ps->method == METHOD_DWLS;
        opt_set(p, kStdErr, plain ? false : saved_stderr);
        opt_set(p, kPcoves, plain ? false : saved_pcoves);
        prepare_estimation(ps, &fit, e, ps->method, RUNKIND_SECOND_STAGE);
        rc = run_estimation_stage(ps, RUNKIND_SECOND_STAGE, &pool);
        if (pool != 0) pmemfre(TEMPMEM, &pool);
        trace(ps, "pelnlo2 ");
        admissibility(ps, RUNKIND_SECOND_STAGE);
        close_output_folder(&ps->folders[FOLDER_OPTIMIZATION]);
        report_results(ps, fit, RUNKIND_SECOND_STAGE, ps->method);
        ps->method = method;
    }
    if (ps->outputs_defined) write_model_datasets(ps);
    return rc;
}

void run_analysis(PROCSTATE* ps) {
    set_output_title_line(1, kPositionLast, msg::kTextProcedureTitle);
    set_manager_flag(ps, 1);
    process_statements(ps);
    trace(ps, "pelinit ");
    pelxstr(ps);
    resolve_constraint_names(ps);
    trace(ps, "pelxstr ");
    check_robust_requirements(ps);
    build_moment_index_maps(ps);

    if (zmainit(count_matrices(ps) + kFirstFreeMatrix, 512, 4096, 2, 90) != 0) {
        ps->rc = RC_MEMORY;
        host_stop_step(RC_MEMORY, 0);
    }
    ps->zma_idle = 0;
    ps->zma.output_manager = ps->output_manager;
    ps->zma.error_count = 0;
    ps->zma.singular = ps->options->values[kSlotSingular].value.number;
    ps->first_free_matrix = kFirstFreeMatrix;
    number_matrices(ps);
    trace(ps, "initzma ");
    define_output_datasets(ps);

    auto* data = static_cast<HOSTDS*>(ps->options->values[kSlotData].value.dataset);
    OPTSLOT* by_values = &ps->options->values[kSlotBy];
    if (ps->by_count > 0 && data != nullptr) host_position_data_set(data, 70, by_values);
    set_manager_flag(ps, 0);

    ByGroupPass pass = ByGroupPass::first;
    bool lm_method_noted = false;
    // A group's data can change the method for its own fit (a two-stage
    // method whose weights cannot be had goes on as ULS); each BY group
    // starts from the step's.
    const int step_method = ps->method;
    // Without BY variables, or without data, the step has exactly one pass.
    auto next_pass = [&]() {
        if (data == nullptr) return pass == ByGroupPass::first;
        return host_next_by_group(data, by_values) != 0;
    };
    while (next_pass()) {
        ps->method = step_method;
        begin_by_group(ps, data);
        set_output_title_line(
            2, kPositionLast,
            ps->model_count >= 2 ? msg::kTextByGroupModels : msg::kTextByGroupModel);
        bool usable = data_pass(ps, DataPass::read) == 0;
        if (usable) {
            if (pass == ByGroupPass::later && ps->saved_start != nullptr) {
                std::memcpy(ps->parm_values, ps->saved_start,
                            static_cast<size_t>(ps->parm_count) * 8);
            }
            reread_inmodel_estimates(ps, pass);
            read_initial_estimates(ps, pass);

            open_output_folder(ps, &ps->folders[FOLDER_MODELSPEC], 0, "ModelSpec",
                               msg::kLabelModelSpec);
            print_model_results(ps, RESULTS_MODEL_SETUP, statistics_rows(ps));
            trace(ps, "pelodm0 ");
            close_output_folder(&ps->folders[FOLDER_MODELSPEC]);

            open_output_folder(ps, &ps->folders[FOLDER_DESCRIPTIVE], 0, "DescriptiveStat",
                               msg::kLabelDescriptive);
            set_output_title_line(2, kPositionLast, msg::kTextDescriptive);
            if (!printing_suppressed(ps)) output_break(ps);
            usable = data_pass(ps, DataPass::describe) == 0;
            trace(ps, "gpdat   ");
            close_output_folder(&ps->folders[FOLDER_DESCRIPTIVE]);
        }
        if (!usable) {
            note_unusable_by_group(ps);
        } else {
            run_optimization(ps, pass);
            note_by_group_outcome(ps);
            trace(ps, "optim   ");
            if (!printing_suppressed(ps) && ps->graphics_enabled) print_path_diagrams(ps);

            const int m = ps->method;
            const bool lm_method =
                m != METHOD_NONE && m != METHOD_ULS && m != METHOD_DWLS && m != METHOD_LSDWLS;
            const MODELREC* lm_model = nullptr;
            for (int i = 0; i < ps->model_count && lm_model == nullptr; ++i) {
                const MODELREC& model = ps->models[i];
                const bool used = model.linked ||
                                  stmt_bit(model.statement, kModelByteInModel, kModelReferencedBit);
                if (used && opt_on(model.statement, kModification)) lm_model = &model;
            }
            if (!lm_method && lm_model != nullptr && !lm_method_noted) {
                lm_method_noted = true;
                // The tests need the information matrix of a likelihood or
                // weighted fit; say once per step why none are printed.
                host_log_printf(
                    "NOTE: Modification indices (Lagrange-multiplier and Wald tests) are not "
                    "computed for METHOD=%s.",
                    method_name(m));
            }
            if (lm_method && lm_model != nullptr) {
                if (opt_on(ps->options, kSeFailed) || opt_on(ps->options, kOptFailed)) {
                    host_emit_message(msg::kCatalogue, ps->indep_parm_count > 0
                                                           ? msg::kNoLmTestsNoSe
                                                           : msg::kNoLmTests);
                } else {
                    open_output_folder(ps, &ps->folders[FOLDER_MODIFICATION], 0,
                                       "ModificationIndex", msg::kLabelModification);
                    run_lm_tests(ps, second_stage_method(m));
                    close_output_folder(&ps->folders[FOLDER_MODIFICATION]);
                    trace(ps, "modif   ");
                }
            }
        }
        // End of the BY group.
        zmarset(1);
        ps->zma_idle = 1;
        for (int32_t pool : {kPoolByGroupOpt, kPoolByGroupRun, kPoolGroupMoments}) {
            int32_t h = 0;
            pmemfre(pool, &h);
        }
        end_by_group(ps);
        pass = ByGroupPass::later;
    }
    report_failed_by_groups(ps);
    finish_output_datasets(ps);
    for (int32_t pool : {kPoolForms, kPoolPrograms, kPoolGroups, kPoolModels, kPoolStepLists}) {
        int32_t h = 0;
        pmemfre(pool, &h);
    }
    trace(ps, "peldo   ");
}

}  // namespace pelox::frame
