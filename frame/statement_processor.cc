// The statement processor: from the parse of the submission to the complete
// option, model, group, bounds and constraint records.
#include "frame/statement_processor.h"

#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_folders.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "frame/constraint_statements.h"
#include "frame/grammar/grammar_descriptor.h"
#include "frame/group_data_sets.h"
#include "frame/group_statements.h"
#include "frame/inert_option_notes.h"
#include "frame/model_builder.h"
#include "frame/model_group_assignment.h"
#include "frame/model_statements.h"
#include "frame/output_data_set_checks.h"
#include "frame/parameters_statement.h"
#include "frame/proc_option_checks.h"
#include "frame/statement_placement.h"
#include "grammar/value_blocks.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::frame {

using namespace procopt;

namespace {

constexpr int kSite = 105;

bool given(const STMTNODE* n, int k) { return n->values != nullptr && n->values[k].given != 0; }
HOSTDS* data_set(const STMTNODE* n, int k) {
    return given(n, k) ? static_cast<HOSTDS*>(n->values[k].value.dataset) : nullptr;
}

void trace(PROCSTATE* ps, const char* tag) {
    if (opt_on(ps->options, kChkMem)) print_memory_table(tag);
}

[[noreturn]] void stop(PROCSTATE* ps, int rc = RC_SPECIFICATION) {
    raise_rc(ps, rc);
    host_stop_step(ps->rc, 0);
}

// A second NLOPTIONS or PROFILE statement anywhere.
void check_single_statements(PROCSTATE* ps) {
    const struct {
        const char* key;
        int len;
        const char* text;
    } singles[] = {{"NLOPTION", 8, "NLOPTION"}, {"PROFILE ", 7, "PROFILE"}};
    for (const auto& s : singles) {
        if (count_statements(s.key, ps->options) > 1) {
            host_emit_message(msg::kCatalogue, msg::kOneStatementPerSubmission, s.len, s.text);
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
    check_point(ps);
}

// The PROC-scope VAR, PARTIAL, WEIGHT and FREQ lists.
void read_proc_scope_lists(PROCSTATE* ps) {
    STMTNODE* first = ps->options->next;
    const int n = 3;
    const char* b = kModelGroupBoundaries;
    read_name_list_statement(ps, &ps->proc_var, &ps->var_count, "VAR     ", 3, first, n, b, nullptr,
                             SCOPE_PROC);
    read_name_list_statement(ps, &ps->proc_partial, &ps->partial_count, "PARTIAL ", 7, first, n, b,
                             nullptr, SCOPE_PROC);
    read_single_name_statement(ps, &ps->proc_weight, &ps->weight_count, "WEIGHT  ", 6, first, n, b,
                               nullptr, SCOPE_PROC);
    read_single_name_statement(ps, &ps->proc_freq, &ps->freq_count, "FREQ    ", 4, first, n, b,
                               nullptr, SCOPE_PROC);

    const bool fiml = ps->method == METHOD_FIML || ps->method == METHOD_LSFIML;
    if (fiml && ps->partial_count > 0) {
        host_emit_message(msg::kCatalogue, msg::kFimlDropsList, 7, "PARTIAL",
                          ps->proc_partial[0].length, ps->proc_partial[0].name);
        ps->partial_count = 0;
        ps->proc_partial = nullptr;
    }
    if (fiml && ps->weight_count > 0) {
        host_emit_message(msg::kCatalogue, msg::kFimlDropsList, 6, "WEIGHT",
                          ps->proc_weight[0].length, ps->proc_weight[0].name);
        ps->weight_count = 0;
        ps->proc_weight = nullptr;
    }
    if (opt_robust(ps->options) && ps->partial_count > 0) {
        host_emit_message(msg::kCatalogue, msg::kRobustPartial, ps->proc_partial[0].length,
                          ps->proc_partial[0].name);
        ps->partial_count = 0;
        ps->proc_partial = nullptr;
    }
    check_point(ps);
    for (int32_t* c : {&ps->var_count, &ps->partial_count, &ps->weight_count, &ps->freq_count}) {
        if (*c == kNotSet) *c = 0;
    }
}

// Model-language and supplementary statements that stand where no model
// scope is open: before the first MODEL or GROUP statement (code 2125), or
// inside a GROUP scope (code 2124, with the group).
void report_misplaced_model_statements(PROCSTATE* ps, STMTNODE* start, const GROUPREC* group) {
    STMTNODE* node = nullptr;
    int32_t language = 0, length = 0, count = 0;
    for (STMTNODE* s = start; find_model_language_statement(s, 3, kModelGroupBoundaries, &node,
                                                            &language, &length, &count);
         s = node->next) {
        if (group == nullptr)
            host_emit_message(msg::kCatalogue, msg::kModelStatementOutside, length, node->keyword);
        else
            host_emit_message(msg::kCatalogue, msg::kModelStatementInGroup, group->number,
                              group->label_len, group->label, length, node->keyword);
    }
    for (STMTNODE* s = start; find_supplementary_statement(s, 3, kModelGroupBoundaries, &node,
                                                           kProcScopeLanguage, &language, &length);
         s = node->next) {
        if (group == nullptr)
            host_emit_message(msg::kCatalogue, msg::kModelStatementOutside, length, node->keyword);
        else
            host_emit_message(msg::kCatalogue, msg::kModelStatementInGroup, group->number,
                              group->label_len, group->label, length, node->keyword);
    }
}

// The BY checks of the input data sets.
void check_by_variables(PROCSTATE* ps) {
    STMTNODE* p = ps->options;
    HOSTDS* data = data_set(p, kSlotData);
    if (ps->model_count > 0) {
        MODELREC& m = ps->models[0];
        const struct {
            int slot;
            int32_t* status;
            int len;
            const char* text;
            bool wanted;
        } checks[] = {
            {kSlotInModel, &ps->inmodel_by_status, 8,
             "INMODEL=", stmt_bit(m.statement, kModelByteInModel, kModelInModelBit)},
            {kSlotInEst, &ps->inest_by_status, 6, "INEST=", true},
        };
        for (const auto& c : checks) {
            HOSTDS* ds = data_set(m.statement, c.slot);
            if (!c.wanted || ds == nullptr) continue;
            *c.status = host_check_by_variables(data, ds);
            if (*c.status == 1) {
                host_emit_message(msg::kCatalogue, msg::kByMismatch, m.label_length, m.label, c.len,
                                  c.text);
                raise_rc(ps, RC_SPECIFICATION);
            } else if (*c.status == 2) {
                host_emit_message(msg::kCatalogue, msg::kByMatchedByValue, m.label_length, m.label,
                                  c.len, c.text, c.len, c.text);
            }
        }
    }
    if (ps->group_count == 0) return;
    GROUPREC& g = ps->groups[0];
    if (data_set(g.node, kSlotData) == nullptr) {
        host_emit_message(msg::kCatalogue, msg::kNoGroupData, g.number);
        stop(ps);
    }
    HOSTDS* inwgt = data_set(g.node, kSlotInWgt);
    if (inwgt != nullptr) ps->inwgt_by_status = host_check_by_variables(data, inwgt);
    // The baseline fit data set: BASEFIT= of the last FITINDEX statement, else the PROC's.
    // Only the last FITINDEX statement is used, so an earlier one's BASEFIT= must not
    // decide how the BY groups of the data set that is read are matched.
    const STMTNODE* fitindex = nullptr;
    for (STMTNODE* n = p->next; n != nullptr; n = n->next) {
        if (stmt_keyword_is(n, "FITINDEX")) fitindex = n;
    }
    HOSTDS* basefit = data_set(p, kSlotBaseFit);
    if (fitindex != nullptr && fitindex->nvalues > kFitindexSlotBaseFit &&
        data_set(fitindex, kFitindexSlotBaseFit) != nullptr)
        basefit = data_set(fitindex, kFitindexSlotBaseFit);
    if (basefit != nullptr) ps->fit_by_status = host_check_by_variables(data, basefit);

    if (!uses_weight_matrix(ps->method) && inwgt != nullptr) {
        host_emit_message(msg::kCatalogue, msg::kGroupInWgtUnused, g.number, g.label_len, g.label);
        g.node->values[kSlotInWgt].given = 0;
        g.node->values[kSlotInWgt].value.dataset = nullptr;
        ps->inwgt_by_status = 0;
        stmt_set_bit(g.node, kGroupByteData, kGroupInWgtBit, false);
        inwgt = nullptr;
    }
    if (std::memcmp(g.ds_type, "SYMATRIX", 8) == 0 && uses_weight_matrix(ps->method) &&
        inwgt == nullptr) {
        host_emit_message(msg::kCatalogue, msg::kSymatrixNoWeights, g.number, g.label_len, g.label);
        raise_rc(ps, RC_SPECIFICATION);
    }
    if (ps->inwgt_by_status == 1) {
        host_emit_message(msg::kCatalogue, msg::kInWgtByMismatch, g.number, g.label_len, g.label);
        raise_rc(ps, RC_SPECIFICATION);
    } else if (ps->inwgt_by_status == 2) {
        host_emit_message(msg::kCatalogue, msg::kInWgtByNote, g.number, g.label_len, g.label);
    }
}

// Whether some group is analysed with means: the subtitles of the output
// say so.
int some_group_has_means(const PROCSTATE* ps) {
    for (int i = 0; i < ps->group_count; ++i) {
        const MODELREC* m = ps->groups[i].model;
        if (m != nullptr && m->mean_structure) return 1;
    }
    return 0;
}

// Parses the submission into the option tree; a syntax error stops the step
// with 3000 whatever the count of errors.  Returns the count of programming
// statements.
int64_t parse_submission(PROCSTATE* ps) {
    auto* pr = static_cast<PARSEREC*>(g_hostctx->task->instance->slots[kSlotParseRec]);
    std::memset(pr, 0, sizeof *pr);
    PARSEWORK work{};
    GRAMMARDESC* descriptor = make_grammar_descriptor();
    host_parse_statements(descriptor, pr, nullptr, nullptr, nullptr, nullptr, &work, 1,
                          ps->session);
    ps->options = pr->root;
    if (pr->syntax_errors != 0 || ps->options == nullptr) {
        ps->rc = RC_SYNTAX;
        host_stop_step(RC_SYNTAX, 0);
    }
    return work.program_statements;
}

// The mean and covariance pattern requests of the PROC statement, taken
// before the option defaults are applied.
struct PatternRequests {
    bool means = false;
    bool covariances = false;
};

// The programming and single statements, then the PROC options.
PatternRequests settle_proc_options(PROCSTATE* ps, int64_t programs) {
    STMTNODE* p = ps->options;
    // A data set named by two kinds of output would fail only when it is
    // written, after the fit.
    check_output_data_sets(ps);
    opt_set(p, kProgramStatements, programs != 0);
    if (programs == 1)
        host_emit_message(msg::kCatalogue, msg::kProgramStatement);
    else if (programs > 1)
        host_emit_message(msg::kCatalogue, msg::kProgramStatements, programs);
    check_single_statements(ps);

    const PatternRequests patterns{has_mean_pattern(p), has_cov_pattern(p)};
    apply_pattern_and_fitindex_options(ps);
    apply_option_defaults(ps);
    settle_method_and_analysis(ps);
    settle_print_levels(ps);
    settle_plot_requests(ps);
    return patterns;
}

// The model records: one per MODEL statement, plus the pattern models when
// patterns are requested, else the single model of the PROC scope.
void build_model_records(PROCSTATE* ps, PatternRequests patterns, int n_models, int n_groups) {
    STMTNODE* p = ps->options;
    bool s = patterns.means || patterns.covariances;
    if ((opt_on(p, kMeanPatEqMeanVec) || opt_on(p, kCovPatEqCovMat)) && n_groups < 2) {
        host_emit_message(msg::kCatalogue, msg::kPatternGroups);
        stop(ps);
    }
    trace(ps, "pelmx1  ");
    const int records =
        s ? n_models + (n_groups > 1 ? n_groups : 1) : (n_models > 0 ? n_models : 1);
    ps->models = pool_array<MODELREC>(kPoolModels, records, kSite);
    if (n_models > 0) {
        report_misplaced_model_statements(ps, p->next, nullptr);
        ps->model_count = n_models;
        model_statements(ps, s ? 1 : 0);
        if (patterns.means) {
            for (int i = 0; i < ps->model_count; ++i) {
                if (ps->models[i].language == LANG_DEFAULT) {
                    stmt_set_bit(ps->models[i].statement, kModelByteMeans, kModelMeansRequested,
                                 true);
                    break;
                }
            }
            opt_set(p, kMeanStr, true);
        }
    } else {
        ps->model_count = s ? 0 : 1;
        single_model_statement(ps, s ? 1 : 0);
        // The single model's own statements (or INMODEL= data set) win over
        // the pattern models: that model is fitted, with a note.
        if (s && ps->models[0].language != LANG_DEFAULT) {
            host_emit_message(msg::kCatalogue, msg::kPatternsDropped);
            ps->model_count = 1;
            s = false;
        }
        if (patterns.means) opt_set(p, kMeanStr, true);
    }
    // The pattern models fit the groups that no model of its own claims
    // (note 1524 when there are none).
    if (s) opt_set(p, kPatternModels, true);
    trace(ps, "pelmd0,1");
}

// The group records: one per GROUP statement, else the default group.
void build_group_records(PROCSTATE* ps, int n_models, int n_groups) {
    if (n_groups > 0 && ps->by_count > 0) {
        host_emit_message(msg::kCatalogue, msg::kGroupsWithBy);
        stop(ps);
    }
    ps->groups = pool_array<GROUPREC>(kPoolGroups, n_groups > 0 ? n_groups : 1, kSite);
    if (n_groups > 0) {
        ps->group_count = n_groups;
        process_group_variable_statements(ps);
        if (n_models > 0) {
            for (int i = 0; i < ps->group_count; ++i) {
                report_misplaced_model_statements(ps, ps->groups[i].node->next, &ps->groups[i]);
            }
        }
    } else {
        ps->group_count = 1;
        init_default_group(ps);
    }
    trace(ps, "pelgp0,1");
}

// Default models for the unclaimed groups, then the output order of the
// models and groups (an order of one record is no order).
void order_models_and_groups(PROCSTATE* ps, int n_models) {
    STMTNODE* p = ps->options;
    if (opt_on(p, kPatternModels)) assign_groups_to_models(ps, n_models);
    if (opt_on(p, kOrderModels) && ps->model_count < 2) opt_set(p, kOrderModels, false);
    if (opt_on(p, kOrderGroups) && ps->group_count < 2) opt_set(p, kOrderGroups, false);
    if (opt_on(p, kOrderModels)) {
        std::vector<int32_t> numbers;
        for (int i = 0; i < ps->model_count; ++i) numbers.push_back(ps->models[i].number);
        ps->model_order = order_by_numbers(numbers.data(), ps->model_count);
    }
    if (opt_on(p, kOrderGroups)) {
        std::vector<int32_t> numbers;
        for (int i = 0; i < ps->group_count; ++i) numbers.push_back(ps->groups[i].number);
        ps->group_order = order_by_numbers(numbers.data(), ps->group_count);
    }
}

// Opens the group data sets; the PROC's DATA= set is dropped when no group
// reads it, and the first group's set stands in its place.
void open_data_sets(PROCSTATE* ps) {
    STMTNODE* p = ps->options;
    open_group_data_sets(ps);
    trace(ps, "pelgp2  ");
    HOSTDS* proc_data = data_set(p, kSlotData);
    if (ps->groups[0].number != 0 && proc_data != nullptr) {
        bool keep = false;
        for (int i = 0; i < ps->group_count; ++i) {
            keep |= stmt_bit(ps->groups[i].node, kGroupByteInherited, kGroupDataInherited) ||
                    data_set(ps->groups[i].node, kSlotData) == proc_data;
        }
        if (!keep) {
            host_drop_data_set(proc_data, 0);
            p->values[kSlotData].value.dataset = data_set(ps->groups[0].node, kSlotData);
        }
    }
    // BY variables against the other input data sets.
    if (ps->by_count > 0) check_by_variables(ps);
}

// The model builder and the groups' variable lists, then the OUTFILES
// statements; a model's STDERR asks for standard errors for the step.
void build_models_and_variable_lists(PROCSTATE* ps) {
    STMTNODE* p = ps->options;
    check_point(ps);
    trace(ps, "pelmx2  ");
    pelmd2(ps);
    trace(ps, "pelmd2  ");
    check_group_variable_lists(ps);
    trace(ps, "pelgp3  ");
    set_group_means_probe(&some_group_has_means);
    check_outfiles_statements(ps);
    if (!opt_on(p, kStdErr) && ps->model_count > 0 && opt_on(ps->models[0].statement, kStdErr)) {
        opt_set(p, kStdErr, true);
    }
}

}  // namespace

void read_testfunc_statement(PROCSTATE* ps) {
    // The whole statement list is one scope for TESTFUNC.
    read_name_list_statement(ps, &ps->testfunc_names, &ps->testfunc_count, "TESTFUNC", 8,
                             ps->options->next, 0, nullptr, nullptr, SCOPE_TESTFUNC);
    if (ps->testfunc_count == kNotSet) ps->testfunc_count = 0;
}

int process_statements(PROCSTATE* ps) {
    const int64_t programs = parse_submission(ps);
    const PatternRequests patterns = settle_proc_options(ps, programs);
    read_proc_scope_lists(ps);
    note_inert_options(ps->options);

    STMTNODE* p = ps->options;
    const int n_models = count_statements("MODEL   ", p);
    const int n_groups = count_statements("GROUP   ", p);
    build_model_records(ps, patterns, n_models, n_groups);
    build_group_records(ps, n_models, n_groups);
    note_unread_statements(ps);
    order_models_and_groups(ps, n_models);
    open_data_sets(ps);
    build_models_and_variable_lists(ps);

    ps->seed =
        given(p, kSlotRandom) ? seed_from_random_option(p->values[kSlotRandom].value.number) : 0;
    read_side_statements(ps);
    return 0;
}

void read_side_statements(PROCSTATE* ps) {
    read_parameters_statements(ps);
    ps->bounds = read_bounds_statements(ps, "BOUNDS  ", "NEVERUSE");
    ps->nlincon = read_bounds_statements(ps, "NLINCON ", "NLC     ");
    ps->lincon = read_lincon_statements(ps);
    read_testfunc_statement(ps);
    read_simtests_statements(ps);
    check_point(ps);
}

}  // namespace pelox::frame
