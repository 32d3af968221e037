// The results driver: everything the output reports about the models of
// one BY group, in the model set-up, estimates and standardized phases.  It
// decides what is printed; the tables are the printers' of each model
// language and of the derived results.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/output_folders.h"
#include "core/statements/statement_scope.h"
#include "grammar/value_blocks.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "languages/path_language.h"
#include "modelrec.h"
#include "output/derived/derived_phase.h"
#include "output/derived/stability.h"
#include "output/estimates/estimates_phase.h"
#include "output/estimates/language_tables.h"
#include "output/estimates/list_tables.h"
#include "output/estimates/model_summary.h"
#include "output/estimates/parm_function_tables.h"
#include "output/estimates/standardized_record.h"
#include "output/estimates/variables_table.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::evaluate::STD_EFFECT;
using pelox::evaluate::STD_EFFECT_SE;
using pelox::evaluate::STDSOLEVAL;
using namespace pelox::core;

namespace pelox::output {

using namespace procopt;

namespace {

// What every step of the driver reads of the PROC statement.
struct RunView {
    PROCSTATE* ps;
    // The same node as ps->options; both the option tests and the PROC-scope statement search
    // start from it.
    STMTNODE* proc;
    ResultsPhase phase;
    bool no_print;
    bool summary;
    bool stat_request;
    // A reference to the caller's writer, so a view must not outlive the print_model_results call
    // that built it.
    const StatisticsRowsWriter& rows;

    // Where a model's derived results go.
    DerivedOutputs derived() const { return {stat_request ? &rows : nullptr, no_print}; }
};

// The effects-available flags of the models, written in the estimates phase
// and read in the standardized phase of the same BY group.
struct EffectsFlags {
    // Compared by address only, to tell whether the flags belong to the current step.
    const PROCSTATE* step = nullptr;
    // One byte per model, by model index; 1 lets the standardized phase print effects.
    std::vector<uint8_t> available;
};
EffectsFlags g_effects;

// A different step or a changed model count resets every flag to 0, so a model whose estimates
// phase set no flag gets no standardized effects. A negative model count is treated as 0.
std::vector<uint8_t>& effects_flags(const PROCSTATE* ps) {
    if (g_effects.step != ps ||
        g_effects.available.size() != static_cast<size_t>(ps->model_count)) {
        g_effects.step = ps;
        g_effects.available.assign(static_cast<size_t>(std::max(ps->model_count, 0)), 0);
    }
    return g_effects.available;
}

bool stat_request_holds(const PROCSTATE* ps) {
    for (int32_t g = 0; g < ps->group_count; ++g) {
        if (opt_writes_statistics(ps->groups[g].node)) return true;
    }
    return false;
}

// A model without a statement has every switch off, so it prints no set-up tables, for instance.
bool model_switch(const MODELREC& m, OptFlag f) {
    return m.statement != nullptr && opt_on(m.statement, f);
}
bool reference_only(const MODELREC* m) { return m != nullptr && m->language == LANG_REFMODEL; }
bool has_label(const MODELREC* m) {
    return m != nullptr && m->label != nullptr && m->label_length > 0;
}

void emit_note(int number) { host_emit_message(msg::kCatalogue, number); }
void output_break(PROCSTATE* ps) { send_output(ps->output_manager, OUT_BREAK, 0, nullptr); }

// The models fit into the modeling-information table.
bool simple_flag(const PROCSTATE* ps) {
    if (ps->mixture_count > 0) return false;
    for (int32_t g = 0; g < ps->group_count; ++g) {
        const MODELREC* m = ps->groups[g].model;
        if (m == nullptr) continue;
        const MODELREC* base = reference_only(m) ? m->referenced_model : nullptr;
        // With several groups, a label on the model or on the model it refers to already calls for
        // the summary. With one group, only a reference to a model that is itself a reference
        // does.
        if (ps->group_count > 1) {
            if (has_label(m)) return false;
            if (base != nullptr && (has_label(base) || reference_only(base))) return false;
        } else if (base != nullptr && reference_only(base)) {
            return false;
        }
    }
    return true;
}

void overview_tables(const RunView& v) {
    PROCSTATE* ps = v.ps;
    if (v.no_print) return;
    if (v.phase == RESULTS_MODEL_SETUP && !v.summary) {
        if (ps->group_count > 1 || ps->model_count > 1 || ps->mixture_count > 0) output_break(ps);
        const bool simple = simple_flag(ps);
        // With no group at all, neither table is printed.
        if (ps->group_count == 1) {
            print_modeling_info_estimation(ps, simple ? 1 : 0);
        } else if (ps->group_count > 1) {
            print_modeling_info_data(ps, simple ? 1 : 0);
        }
        if (!simple) {
            // Three models, or two without a reference model, get the full table. Two models with
            // one reference model among them, or a single model, get only the labels.
            if (ps->model_count >= 3 || (ps->model_count == 2 && ps->refmodel_count == 0)) {
                print_model_summary_table(ps);
            } else {
                print_model_summary_labels(ps);
            }
        }
    }
    if (!v.summary) {
        if (v.phase != RESULTS_MODEL_SETUP) output_break(ps);
        if (v.phase != RESULTS_STANDARDIZED) print_mixture_summary(ps, v.phase);
    }
}

// An EFFPART statement with a request list, in the model's scope or else in the PROC scope.
bool effpart_request(const MODELREC& m, const STMTNODE* proc) {
    auto search = [](STMTNODE* start, bool whole) {
        // Resumes after each statement found, so an EFFPART without a request list does not hide a
        // later one that has it. A search result of 0 ends the walk.
        for (STMTNODE* from = start; from != nullptr;) {
            STMTNODE* found = nullptr;
            if (find_statement_in_scope("EFFPART ", nullptr, from, &found, 3, kModelGroupBoundaries,
                                        whole ? 1 : 0) == 0) {
                return false;
            }
            // The count test must come first, since it guards the indexing of the value at kFirst.
            if (found->values != nullptr && found->nvalues > pelox::grammar::effpartblock::kFirst &&
                found->values[pelox::grammar::effpartblock::kFirst].value.count > 0) {
                return true;
            }
            from = found->next;
        }
        return false;
    };
    // When the model's statement is the PROC statement itself this search is skipped, as the one
    // below starts from the same place.
    if (m.statement != nullptr && m.statement != proc && search(m.statement->next, m.implicit != 0))
        return true;
    return search(proc->next, false);
}

// The list tables of a PATH model, in the order the output shows them.
// With EXTENDPATH the path list holds every variance, covariance and mean
// after the paths; the variance, covariance and mean lists follow anyway.
void print_path_list_tables(MODELREC* m, PATHSPEC* spec, ResultsPhase phase, STDSOLEVAL* ev) {
    // The merged list replaces the spec's arrays only during that one call, so the lists that
    // follow read the model's own entries.
    if (model_switch(*m, kGenPath))
        print_merged_path_list(m, spec, phase, ev);
    else
        print_path_list(m, spec, phase, ev);
    print_variance_list(m, spec, phase, LANG_PATH, ev);
    // All three calls receive the same two covariance lists; the kind selects which covariances
    // the table shows.
    for (int kind = 1; kind <= 3; ++kind) {
        print_covariance_list(m, &spec->pcov, spec->npcov, &spec->def_cov, spec->ndef_cov, phase,
                              kind, LANG_PATH, ev);
    }
    if (phase != RESULTS_STANDARDIZED && m->mean_structure != 0) {
        print_means_list(m, &spec->mean, spec->nmean, &spec->def_mean, spec->ndef_mean, phase);
    }
}

// The PATH tables: the Variables table (model set-up phase), the path
// list, the variance parameters, the covariances among variables, among
// errors and between variables and errors, and the means and intercepts
// (not standardized).
void print_path_tables(PROCSTATE* ps, MODELREC* m, ResultsPhase phase, STDSOLEVAL* ev) {
    // The cast is unchecked and relies on the dispatch by language, which calls this for LANG_PATH
    // only.
    auto* spec = static_cast<PATHSPEC*>(m->language_record);
    if (spec == nullptr) return;
    if (phase == RESULTS_MODEL_SETUP) {
        print_role_variables_table(ps, spec->endo_vars, spec->exo_vars, spec->nobs_endo,
                                   spec->nlat_endo, spec->nobs_exo, spec->nlat_exo, 0, m,
                                   LANG_PATH);
    }
    print_path_list_tables(m, spec, phase, ev);
}

// Written as a list of exclusions, so a newly added language has effects unless it is named here.
bool effects_language(int32_t language) {
    return language != LANG_COSAN && language != LANG_FACTOR && language != LANG_MSTRUCT;
}

void language_tables_of(const RunView& v, MODELREC* m, int32_t language, STDSOLEVAL* ev,
                        bool quiet) {
    const ResultsPhase phase = v.phase;
    switch (language) {
        case LANG_PATH:
            print_path_tables(v.ps, m, phase, ev);
            break;
        case LANG_LINEQS:
            print_lineqs_tables(v.ps, m, phase, ev);
            break;
        case LANG_RAM:
            print_ram_tables(v.ps, m, phase, ev);
            break;
        case LANG_COSAN:
            print_cosan_tables(v.ps, m, phase, ev);
            break;
        case LANG_FACTOR:
            // Only the factor printer takes the rows writer and the quiet flag, because it can be
            // run for its statistics rows alone.
            print_factor_tables(v.ps, m, phase, ev, v.derived().rows, quiet);
            break;
        case LANG_LISMOD:
            print_lismod_tables(v.ps, m, phase, ev);
            break;
        case LANG_MSTRUCT:
            print_mstruct_tables(v.ps, m, phase, ev);
            break;
        default:
            break;
    }
}

// The model's estimate tables.  A matrix print job that does not fit in
// memory leaves out the tables still to come (RAM and LINEQS say so in
// message 2099, LISMOD leaves out that matrix alone).
void language_tables(const RunView& v, MODELREC* m, int32_t language, STDSOLEVAL* ev, bool quiet) {
    // Only a failed allocation is held back here, so that print_one_model still releases the
    // record and closes the folder; other exceptions pass through.
    try {
        language_tables_of(v, m, language, ev, quiet);
    } catch (const std::bad_alloc&) {
    }
}

// The estimates phase: the stability check, then the plain effects of the
// model.
void estimates_phase_effects(const RunView& v, MODELREC* m, int32_t index, bool total,
                             bool effpart) {
    PROCSTATE* ps = v.ps;
    const int stability = print_stability(ps, m, v.no_print);
    // Stored before the early return, so that the standardized phase also leaves out the effects
    // of an unstable model.
    effects_flags(ps)[static_cast<size_t>(index)] = stability != kUnstable ? 1 : 0;
    if (stability == kUnstable) return;
    // This phase has no record from print_one_model, which prepares one only for the standardized
    // phase, so the effects set up and release their own.
    auto record = prepare_standardized_record(ps, m, STDUSE_EFFECTS, true);
    if (record != nullptr && !record->ev.set_up_failed) {
        record->item.kind = STD_EFFECT_SE;
        // Called even with printing off, because the derived outputs can carry a rows writer. The
        // EFFPART report receives no writer and is skipped then.
        if (total) report_effects(ps, &record->ev, &record->item, ps->method, v.derived());
        if (effpart && !v.no_print)
            report_effpart(ps, &record->ev, &record->item, ps->method, RESULTS_ESTIMATES);
    }
    release_standardized_record(record);
}

void print_one_model(const RunView& v, int32_t index) {
    PROCSTATE* ps = v.ps;
    MODELREC* m = &ps->models[index];
    const ResultsPhase phase = v.phase;
    const int32_t language = effective_language(m);
    // The exits from here to the folder opening all come before it, so none of them leaves a
    // folder open.
    if (!model_in_use(*m)) return;
    if (phase == RESULTS_MODEL_SETUP && !model_switch(*m, kPinitial)) return;
    const bool no_stand = opt_on(v.proc, kNoStand) || model_switch(*m, kNoStand);
    if (phase == RESULTS_STANDARDIZED) {
        if (language == LANG_COSAN) return;
        // A factor model passes despite NOSTAND when statistics rows are wanted; it is then run
        // quietly further down.
        if (no_stand && !(language == LANG_FACTOR && v.stat_request)) return;
    }
    OUTOBJ* folder = nullptr;
    if (m->number > 0) open_model_folder(ps, &folder, m->number);

    const bool total = model_switch(*m, kEffPart);
    const bool effpart =
        phase != RESULTS_MODEL_SETUP && effects_language(language) && effpart_request(*m, v.proc);
    const bool effects = (total || effpart) && effects_language(language);
    std::unique_ptr<StandardizedRecord> record;
    // Outside the standardized phase the record stays null, and the table printers receive a null
    // evaluator.
    if (phase == RESULTS_STANDARDIZED) {
        record = prepare_standardized_record(ps, m, STDUSE_TABLES, effects);
        if (record == nullptr) {
            // No record, no standardized tables or effects for this model.
            if (folder != nullptr) close_output_folder(&folder);
            return;
        }
    }
    STDSOLEVAL* ev = record != nullptr ? &record->ev : nullptr;

    bool printed = true;
    bool quiet = false;
    // With PESTIM off, a PATH model skips its tables, while a factor model with a statistics
    // request still runs its printer, marked quiet.
    if (phase != RESULTS_MODEL_SETUP && !model_switch(*m, kPestim)) {
        printed = language == LANG_FACTOR && v.stat_request;
        quiet = printed;
    }
    if (phase == RESULTS_STANDARDIZED && language == LANG_FACTOR && no_stand) quiet = true;

    if (printed) {
        language_tables(v, m, language, ev, quiet);
        if (phase == RESULTS_ESTIMATES && language != LANG_FACTOR) {
            // With one model the additional parameters follow its tables; with several,
            // closing_tables prints them once after the last model.
            if (ps->model_count == 1 && opt_on(v.proc, kPestim) && !v.no_print)
                print_add_parms(ps, RESULTS_ESTIMATES);
            if (language != LANG_MSTRUCT && !v.no_print) {
                print_sq_mult_corr(ps, m);
                print_determination(ps, m);
            }
        }
    }
    // Stands outside the printed test, so it also runs for a model whose estimate tables are
    // switched off.
    if (phase == RESULTS_ESTIMATES) print_latent_moments_and_scores(ps, m, v.derived());

    if (effects && phase == RESULTS_ESTIMATES) estimates_phase_effects(v, m, index, total, effpart);
    if (phase == RESULTS_STANDARDIZED) {
        // The flag was written by estimates_phase_effects in an earlier call of the driver; 0
        // means the model was found unstable or not checked.
        if (effects && effects_flags(ps)[static_cast<size_t>(index)] != 0) {
            record->item.kind = STD_EFFECT;
            if (!v.no_print) output_break(ps);
            if (total) report_effects(ps, ev, &record->item, ps->method, v.derived());
            if (effpart && !v.no_print)
                report_effpart(ps, ev, &record->item, ps->method, RESULTS_STANDARDIZED);
        }
        // The evaluator pointer leads into this record, so the release has to follow the last
        // report that uses it.
        release_standardized_record(record);
    }
    if (folder != nullptr) close_output_folder(&folder);
}

bool any_model_prints(const PROCSTATE* ps, ResultsPhase phase) {
    // The standardized phase has no switch of its own here and goes by PESTIM, like the estimates
    // phase.
    const OptFlag f = phase == RESULTS_MODEL_SETUP ? kPinitial : kPestim;
    for (int32_t k = 0; k < ps->model_count; ++k) {
        if (model_switch(ps->models[k], f)) return true;
    }
    return false;
}

// After the last model: additional parameters, parametric functions and
// simultaneous tests.
void closing_tables(const RunView& v) {
    PROCSTATE* ps = v.ps;
    if (v.phase == RESULTS_MODEL_SETUP) {
        if (opt_on(v.proc, kPinitial)) print_add_parms(ps, RESULTS_MODEL_SETUP);
        return;
    }
    if (v.phase != RESULTS_ESTIMATES || !opt_on(v.proc, kPestim)) return;
    if (ps->model_count > 1) print_add_parms(ps, RESULTS_ESTIMATES);
    if (ps->testfunc_count <= 0 && ps->simtests_count <= 0) return;
    const bool se_failed = opt_on(v.proc, kSeFailed);
    // Tests need a covariance matrix of the parameters, requested standard errors and no failure
    // in computing them; if one is missing, a note is written.
    const bool usable = !se_failed && ps->parm_covariance != nullptr && opt_on(v.proc, kStdErr);
    if (!usable) {
        const bool optimization_failed = opt_on(v.proc, kOptFailed);
        // The failure note is chosen only when standard errors were requested and the optimization
        // failed; otherwise the note speaks of missing standard errors.
        emit_note(optimization_failed && opt_on(v.proc, kStdErr) ? msg::kTestsAfterFailure
                                                                 : msg::kTestsWithoutSe);
    }
    // The note does not end the function, so both printers are still called when their counts are
    // positive.
    if (ps->testfunc_count > 0) print_parm_func(ps);
    if (ps->simtests_count > 0) print_sim_test(ps);
}

}  // namespace

void print_model_results(PROCSTATE* ps, ResultsPhase phase, const StatisticsRowsWriter& rows) {
    if (ps == nullptr || ps->output_manager == nullptr || ps->options == nullptr) return;
    if (phase != RESULTS_MODEL_SETUP && phase != RESULTS_ESTIMATES && phase != RESULTS_STANDARDIZED)
        return;
    // Filled by position, so the order must match the fields of RunView; three neighbouring values
    // are bool, and swapping them would still compile.
    RunView v{ps,
              ps->options,
              phase,
              opt_on(ps->options, kNoPrint),
              opt_on(ps->options, kPsummary),
              stat_request_holds(ps),
              rows};
    // Printing switched off is not enough to stop: a statistics request, or one model whose switch
    // for this phase is on, keeps the driver going.
    if (v.no_print && !v.stat_request && !any_model_prints(ps, phase)) return;

    if (phase == RESULTS_ESTIMATES && opt_on(v.proc, kSeFailed) && opt_on(v.proc, kOptFailed) &&
        ps->method != METHOD_ULS && ps->method != METHOD_DWLS) {
        emit_note(msg::kNoStandardErrors);
    }
    overview_tables(v);
    // Models are visited in print order, but the index passed on is the position in ps->models,
    // which the effects flags use too.
    for (int32_t index : model_print_order(ps)) print_one_model(v, index);
    closing_tables(v);
}

}  // namespace pelox::output
