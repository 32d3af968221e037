// One optimization run: load the optimizer module, describe the problem to
// it, let it minimise the objective, check the constraints at the solution,
// derive the standard errors and the Hessian at the estimates, and unload
// the module again.  Each step says which outputs it leaves ready; the run
// driver shows and writes them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "constraints.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/text/text_utils.h"
#include "estimate/origin_distance.h"
#include "estimate/parameter_units.h"
#include "estimate/robust_newton.h"
#include "estimate/run_internal.h"
#include "estimate/runaway_parameter.h"
#include "evaluate/mixing_weights.h"
#include "evaluate/objective_adapter.h"
#include "evaluate/ram_element_place.h"
#include "far_starts.h"
#include "grammar/value_blocks.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "languages/factor_language.h"
#include "mixrec.h"
#include "modelrec.h"
#include "packed_index.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using pelox::languages::factor_spec;
using namespace pelox::core;

namespace pelox::estimate {

using namespace procopt;

namespace {

constexpr int kSiteRun = 701;
constexpr double kPreliminaryIterations = 5000.0;
constexpr int32_t kRobustIterationLimit = 5000;
constexpr double kRobustXconv = 1e-8;
// Techniques that never form a Hessian.
constexpr bool first_order(int32_t t) {
    return t == TECH_DBLDOG || t == TECH_QUANEW || t == TECH_CONGRA;
}
// Bridge presets that the automatic choice would not make.
constexpr bool unusual_preset(int32_t t) {
    return t == 6 || t == 12 || t == 14 || t == 15 || t == 16 || t == 20 || t == 21;
}
// Parameter counts where the automatic choice changes technique.
constexpr int32_t kLargeProblem = 1000;
constexpr int32_t kMediumProblem = 500;

// NLINCON entry states that make rows.
constexpr int32_t kStateParameter = -1;
constexpr int32_t kStateDependent = -2;
constexpr int32_t kStateProgramVariable = -12;

bool given(const STMTNODE* p, int slot) { return p->values[slot].given != 0; }
double slot_value(const STMTNODE* p, int slot) { return p->values[slot].value.number; }
int32_t slot_int(const STMTNODE* p, int slot) {
    const double v = slot_value(p, slot);
    return is_missing(v) || !std::isless(std::fabs(v), 2e9) ? 0 : static_cast<int32_t>(v);
}

void copy_double(const STMTNODE* p, int slot, double* field) {
    if (given(p, slot)) *field = slot_value(p, slot);
}
void copy_int(const STMTNODE* p, int slot, int32_t* field) {
    if (given(p, slot)) *field = slot_int(p, slot);
}

bool has_dataset(const STMTNODE* p, int slot) {
    return given(p, slot) && p->values[slot].value.dataset != nullptr;
}

STMTNODE* nloptions_statement(STMTNODE* p) {
    for (STMTNODE* s = p->next; s != nullptr; s = s->next) {
        if (stmt_keyword_is(s, "NLOPTION")) return s;
    }
    return nullptr;
}

bool lm_tests_requested(const PROCSTATE* ps) {
    for (int i = 0; i < ps->model_count; ++i) {
        const MODELREC& m = ps->models[i];
        if (m.linked && m.statement != nullptr && opt_on(m.statement, kModification)) return true;
    }
    return false;
}

// The nonlinear-constraint rows of the step's NLINCON entries: equalities
// first, then in entry order; k+1 an upper row of entry k, -(k+1) a lower row.
void build_nonlinear_rows(PROCSTATE* ps) {
    const BOUNDSREC* nl = ps->nlincon;
    std::vector<int32_t> rows;
    int32_t equalities = 0;
    if (nl != nullptr) {
        std::vector<int32_t> code(nl->count, -10000);
        for (int32_t k = 0; k < nl->count; ++k) {
            const int32_t st = nl->names[k].index;
            if (st != kStateParameter && st != kStateDependent && st != kStateProgramVariable)
                continue;
            const bool has_lo = interval_has_lower(*nl, k);
            const bool has_up = interval_has_upper(*nl, k);
            if (has_lo && has_up)
                code[k] = nl->lower[k] == nl->upper[k] ? 1 : 4;
            else if (has_lo)
                code[k] = 2;
            else if (has_up)
                code[k] = 3;
        }
        for (int32_t k = 0; k < nl->count; ++k) {
            if (code[k] == 1) rows.push_back(k + 1);
        }
        equalities = static_cast<int32_t>(rows.size());
        for (int32_t k = 0; k < nl->count; ++k) {
            if (code[k] == 4) {
                rows.push_back(k + 1);
                rows.push_back(-(k + 1));
            } else if (code[k] == 2) {
                rows.push_back(-(k + 1));
            } else if (code[k] == 3) {
                rows.push_back(k + 1);
            }
        }
    }
    // The list lives with the step, not with the caller's pool: the second
    // stage of a two-stage method reuses the list of its first stage.
    if (ps->nlincon_rows != nullptr) pmemfrp(kPoolStepLists, ps->nlincon_rows);
    ps->nlincon_rows = nullptr;
    ps->nlincon_row_count = static_cast<int32_t>(rows.size());
    ps->nlincon_equality_rows = equalities;
    if (!rows.empty()) {
        ps->nlincon_rows = pool_array<int32_t>(kPoolStepLists, rows.size(), kSiteRun);
        std::copy(rows.begin(), rows.end(), ps->nlincon_rows);
    }
}

// HEYWOOD: the unique variances of an exploratory FACTOR model stay at or
// above zero.
void bound_unique_variances(PROCSTATE* ps, int32_t n) {
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        if (!m.linked || effective_language(&m) != LANG_FACTOR) continue;
        const FACTORSPEC* spec = factor_spec(&m);
        if (spec == nullptr || !spec->exploratory || !spec->constraint_switch) continue;
        for (int32_t q = 0; q < spec->unique.parm_count; ++q) {
            const int32_t k = spec->unique.parm_entries[q].parm;
            if (k >= 0 && k < n) ps->lower_bounds[k] = std::max(ps->lower_bounds[k], 0.0);
        }
    }
}

// Bounds of the independent parameters; false when no memory could be had.
bool set_bounds(PROCSTATE* ps, int32_t* pool, BRIDGEOPTIONS& o) {
    const int32_t n = ps->indep_parm_count;
    const BOUNDSREC* b = ps->bounds;
    const bool bounded =
        (b != nullptr && b->count > 0) || ps->unique_variance_count > 0 || ps->mixture_count > 0;
    if (!bounded || n <= 0) return true;
    auto* block = pool_array_or_null<double>(TEMPMEM, 2 * n, kSiteRun, pool);
    if (block == nullptr) return false;
    ps->lower_bounds = block;
    ps->upper_bounds = block + n;
    std::fill(ps->lower_bounds, ps->lower_bounds + n, -kNoBound);
    std::fill(ps->upper_bounds, ps->upper_bounds + n, kNoBound);
    for (int32_t i = 0; b != nullptr && i < b->count; ++i) {
        const int32_t k = b->names[i].index;
        if (k < 0 || k >= n) continue;
        if (!is_missing(b->lower[i])) ps->lower_bounds[k] = b->lower[i];
        if (!is_missing(b->upper[i])) ps->upper_bounds[k] = b->upper[i];
    }
    if (ps->mixture_count > 0 && ps->mixtures != nullptr)
        pelox::evaluate::bound_mixing_weights(ps->mixtures, ps->mixture_count, n, ps->lower_bounds,
                                              ps->upper_bounds);
    if (ps->unique_variance_count > 0) bound_unique_variances(ps, n);
    o.bounds_present = 1;
    o.lower = ps->lower_bounds;
    o.upper = ps->upper_bounds;
    return true;
}

void set_output_requests(PROCSTATE* ps, const RunSwitches& run, bool lincon) {
    BRIDGEOUTREQ& r = *ps->bridge.output->request;
    std::memset(r.template1, 0, sizeof r.template1);
    std::memset(r.template2, 0, sizeof r.template2);
    std::memcpy(r.template1, "Vetr", 4);
    r.template1_length = 4;
    std::memcpy(r.template2, "Pelox", 5);
    r.template2_length = 5;
    r.manager = ps->output_manager;
    auto name = [&](int32_t slot) {
        r.tables[slot] = bridge_table_name(slot);
        r.no_output = 0;
    };
    if (run.no_tables) {
        for (const char*& t : r.tables) t = nullptr;
        r.all_off = 1;
        r.no_output = 1;
    } else {
        r.tables[TABLE_RESERVED_33] = nullptr;
        r.tables[TABLE_RESERVED_34] = nullptr;
        for (int32_t slot : {TABLE_INPUT_OPTIONS, TABLE_LAGRANGE, TABLE_LIN_CON, TABLE_LIN_CON_DEL,
                             TABLE_LIN_CON_SOL, TABLE_PROJ_GRAD}) {
            if (run.all_tables)
                name(slot);
            else
                r.tables[slot] = nullptr;
        }
    }
    if (run.kind == RUNKIND_PRELIMINARY) {
        r.run_bits |= 1;
    } else if (!run.no_tables) {
        for (int32_t slot : {TABLE_CONVERGENCE_STATUS, TABLE_ITER_HIST, TABLE_ITER_START,
                             TABLE_ITER_STOP, TABLE_PROBLEM_DESCRIPTION}) {
            name(slot);
        }
        if (!lincon) {
            r.tables[TABLE_LIN_CON] = nullptr;
            r.tables[TABLE_LIN_CON_SOL] = nullptr;
        }
    }
}

}  // namespace

// The moments' derivatives are counted as the largest group's moments over
// every parameter (w N), not from the derivative blocks of each model's
// form and their factors: the count only decides whether the run is worth
// starting, and needs nothing of a form that the groups do not show; the
// evaluator takes the rows of a form as it forms them, in work memory that
// grows to what they need.
double run_memory(const PROCSTATE* ps, int32_t technique) {
    const double n = ps->indep_parm_count, nall = ps->parm_count;
    double w = 0.0;
    for (int k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        const double p = g.nvar;
        w = std::max(w,
                     p * (p + 1) / 2 + (g.model != nullptr && g.model->mean_structure ? p : 0.0));
    }
    double q = w * nall;
    // An unrestricted component of l variables carries l means and
    // l(l+1)/2 Cholesky elements, and its derivatives a square of them.
    for (int32_t m = 0; ps->mixtures != nullptr && m < ps->mixture_count; ++m) {
        const MIXREC& mix = ps->mixtures[m];
        if ((mix.flags & MIXFLAG_MIXING_VARIABLES) == 0) continue;
        const double l = mix.variable_count;
        const double u = l + l * (l + 1) / 2;
        w = std::max(w, u);
        q = std::max(q, u * u);
    }
    double bytes = 34.0 * n + 8.0 * (q + w + nall);
    if (!first_order(technique)) bytes += 8.0 * nall * (nall + 1) / 2;
    return bytes;
}

int32_t choose_technique(int32_t asked, int32_t n, int32_t nl_rows, int method) {
    if (n == 0) return TECH_NONE;
    if (nl_rows > 0) return TECH_QUANEW;
    if (asked != TECH_AUTOMATIC) return asked;
    if (n >= kLargeProblem) return TECH_CONGRA;
    if (n >= kMediumProblem) return TECH_QUANEW;
    return method == METHOD_FIML ? TECH_NRRIDG : TECH_LEVMAR;
}

namespace {

// The optimizer cannot write to the log itself: its reasons for refusing a
// problem, and its notes, are passed on.
void pass_on_refusal(PROCSTATE* ps, int kind) {
    const BRIDGERESULTS* r = ps->bridge.results;
    if (r == nullptr || r->error.code == BRIDGE_OK || unseen_run(kind)) return;
    host_emit_message(msg::kCatalogue, msg::kOptimizerRefused, r->error.text);
}
void pass_on_note(PROCSTATE* ps, int kind) {
    const BRIDGERESULTS* r = ps->bridge.results;
    if (r == nullptr || r->note.code == BRIDGE_NOTE_NONE || unseen_run(kind)) return;
    host_emit_message(msg::kCatalogue, msg::kOptimizerNote, r->note.text);
}

// What the steps of one run share.
struct OptimizationRun {
    PROCSTATE* ps;
    STMTNODE* p;  // the PROC statement: options and status bits
    BRIDGEIFACE& bi;
    BRIDGEOPTIONS& o;
    ObjectiveContext& context;
    int32_t* pool;  // the caller's temporary pool
    RunSwitches run;
    int32_t n;                 // the independent parameters, those the optimizer moves
    int32_t nall;              // all parameters, the programming statements' last
    int32_t status = 0;        // the optimizer's run status
    int32_t start_status = 0;  // the objective's status at the start values
    bool start_failed = false;
    bool negative_value_reported = false;
};

// Nothing was estimated: the status variables must not report a successful
// optimization.
void mark_nothing_estimated(PROCSTATE* ps) {
    raise_rc(ps, RC_OTHER);
    set_run_failed(ps->options, true);
}

// The technique slot as the run reads it: the one asked for, or the
// module's preset once copy_proc_options has written it there.
int32_t asked_technique(const STMTNODE* p) { return slot_int(p, kSlotTechnique); }

// The objective the callbacks evaluate, and the sample size that scales it.
void set_up_objective(PROCSTATE* ps, ObjectiveContext& context) {
    build_objective_context(ps, context);
    context.robust_bits = robust_bits(ps->options) & kRobustDirectBits;
    context.robust_iteration = -1;
    ps->objective_context = &context;
    ps->sample_multiplier = 0.0;
    for (int k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        // A group no model fits counts when a mixture fits it.
        if (g.has_model ? g.model == nullptr : g.mixture == nullptr) continue;
        ps->sample_multiplier += ps->groups[k].weight_count;
        // Full information counts the incomplete observations too.
        if (ps->method == METHOD_FIML) ps->sample_multiplier += ps->groups[k].n_incomplete;
    }
}

// The switches that the request and the options fix before anything else.
RunSwitches derive_switches(PROCSTATE* ps, const RunRequest& request) {
    STMTNODE* p = ps->options;
    const int kind = request.kind;
    RunSwitches run;
    run.kind = kind;
    run.robust = (robust_bits(p) & kRobustDirectBits) != 0;
    run.robust_iterative = run.robust && opt_on(p, kRobustMl);
    run.quiet = run.robust || unseen_run(kind);
    run.estimates_datasets = !unseen_run(kind) && request.estimates_datasets;
    ps->hessian_problem = 0;
    ps->iteration_record = -1;
    return run;
}

// The NLOPTIONS statement goes first, so that the procedure's own settings
// overwrite it; false when the module refuses it.
bool apply_nloptions_statement(OptimizationRun& r) {
    STMTNODE* nlo = nloptions_statement(r.p);
    if (nlo == nullptr) return true;
    if (r.bi.funcs->apply_nloptions(&r.bi, &r.o, nlo) != 0) {
        pass_on_refusal(r.ps, r.run.kind);
        return false;
    }
    pass_on_note(r.ps, r.run.kind);
    return true;
}

// The PROC options that were given overwrite the module's settings; no
// TECHNIQUE= takes the module's preset.
void copy_proc_options(OptimizationRun& r) {
    STMTNODE* p = r.p;
    BRIDGEOPTIONS& o = r.o;
    const int kind = r.run.kind;
    copy_double(p, kSlotSingular, &o.singular);
    copy_double(p, kSlotInstep, &o.instep);
    copy_double(p, kSlotLsPrecision, &o.lsprecision);
    copy_double(p, kSlotUtime, &o.max_time);
    copy_double(p, kSlotMaxIter2, &o.max_iter2);
    copy_double(p, kSlotMaxFunc, &o.max_func);
    copy_double(p, kSlotGconv, &o.gconv);
    copy_double(p, kSlotFconv, &o.fconv);
    copy_double(p, kSlotCovSing, &o.covsing);
    copy_double(p, kSlotASingular, &o.asingular);
    copy_double(p, kSlotMSingular, &o.msingular);
    copy_double(p, kSlotVSingular, &o.vsingular);
    copy_int(p, kSlotUpdate, &o.update);
    copy_int(p, kSlotLineSearch, &o.line_search);
    copy_int(p, kSlotG4, &o.g4_threshold);
    if (given(p, kSlotXconv) && !(kind == RUNKIND_PRELIMINARY && !r.run.robust))
        o.xconv = slot_value(p, kSlotXconv);
    else
        o.xconv = r.run.robust ? kRobustXconv : 0.0;
    if (kind == RUNKIND_PRELIMINARY)
        o.max_iter = kPreliminaryIterations;
    else if (given(p, kSlotMaxIter))
        o.max_iter = slot_value(p, kSlotMaxIter);

    if (!given(p, kSlotTechnique)) {
        int32_t preset = o.technique == TECH_QUANEW_ALT ? TECH_QUANEW : o.technique;
        p->values[kSlotTechnique].given = 1;
        p->values[kSlotTechnique].value.number = preset;
        if (unusual_preset(preset) && (kind == RUNKIND_FIRST_STAGE || kind == RUNKIND_SINGLE) &&
            !r.run.quiet) {
            host_emit_message(msg::kCatalogue, msg::kTechniqueNotAutomatic);
        }
    }
}

// The run's work fields start empty.
void clear_work_fields(OptimizationRun& r) {
    PROCSTATE* ps = r.ps;
    const int kind = r.run.kind;
    ps->run_work_moments = ps->run_work_derivatives = nullptr;
    ps->lower_bounds = ps->upper_bounds = nullptr;
    ps->gradient_buffer = ps->hessian_buffer = nullptr;
    ps->parm_stderr = ps->parm_covariance = nullptr;
    ps->active_bound_count = ps->active_inequality_count = 0;
    ps->lm_switch =
        (kind == RUNKIND_SINGLE || kind == RUNKIND_SECOND_STAGE) && lm_tests_requested(ps);
    for (ObjectiveGroup& g : r.context.groups) g.sigma_inverse_status = 0;
}

// Which tables and whether standard errors: the buffers depend on them.
void choose_tables_and_standard_errors(OptimizationRun& r) {
    const PROCSTATE* ps = r.ps;
    const STMTNODE* p = r.p;
    RunSwitches& run = r.run;
    const int kind = run.kind;
    const int32_t print_level = r.o.print_level;
    run.no_tables = run.quiet || print_level == 0;
    run.all_tables = !run.quiet && print_level == 4;
    if (!run.all_tables && (opt_on(p, kPsummary) || opt_on(p, kNoPrint))) run.no_tables = true;
    const bool plain = ps->method == METHOD_ULS || ps->method == METHOD_DWLS;
    run.se_wanted =
        (kind == RUNKIND_SINGLE || kind == RUNKIND_SECOND_STAGE) && !plain &&
        (opt_on(p, kStdErr) || opt_on(p, kPcoves) || run.all_tables || run.estimates_datasets ||
         has_dataset(p, kSlotOutModel) || has_dataset(p, kSlotOutStat) || ps->lm_switch);
}

// The parameter names, the gradient and (unless a first-order technique
// runs without anyone wanting it) the Hessian buffer, and the objective
// callbacks.  The Hessian buffer is needed whenever standard errors or the
// Hessian at the estimates are wanted, whatever the technique: the Hessian
// callbacks and the standard errors fill it.
void allocate_buffers(OptimizationRun& r) {
    PROCSTATE* ps = r.ps;
    const STMTNODE* p = r.p;
    const RunSwitches& run = r.run;
    const int32_t n = r.n, nall = r.nall;
    const bool hessian_wanted = run.se_wanted || ps->lm_switch || run.estimates_datasets ||
                                opt_on(p, kPcoves) || run.all_tables || run.robust_iterative;
    ps->run_pool = r.pool;
    auto* names = pool_array<BRIDGEPARMNAME>(TEMPMEM, std::max(n, 1), kSiteRun, r.pool);
    for (int32_t i = 0; i < n; ++i) {
        const NAMEREF& nr = ps->parm_names[i];
        const int32_t len = std::min<int32_t>(nr.length, 32);
        names[i].length = static_cast<uint16_t>(std::max(len, 0));
        if (len > 0) std::memcpy(names[i].name, nr.name, len);
    }
    r.o.names = n > 0 ? names : nullptr;
    PoolArena run_buffers(kPoolByGroupRun, kSiteRun, PoolArena::kMustMeetNeverNull);
    ps->gradient_buffer = run_buffers.take<double>(nall);
    if (!first_order(asked_technique(p)) || hessian_wanted)
        ps->hessian_buffer = run_buffers.take<double>(pelox::packed_size(n));
    BRIDGECALLBACKS& callbacks = *r.bi.callbacks;
    callbacks.objective = &objective_value_adapter;
    callbacks.objective_gradient = &objective_gradient_adapter;
    // The objective's Hessian has no terms of the mixtures' groups (their
    // information has no closed form): with such groups the optimizer, and
    // the standard errors after it, form the Hessian from differences of
    // the analytic gradient instead.
    const BridgeCallbackFn hessian =
        has_mixture_groups(r.context) ? nullptr : &objective_hessian_adapter;
    callbacks.objective_hessian = hessian;
    callbacks.objective_hessian2 = hessian;
    // The exact Hessian lets the Newton techniques converge quadratically,
    // where the expected information leaves them linear near the minimum.
    callbacks.objective_exact_hessian =
        observed_hessian_available(r.context) ? &objective_exact_hessian_adapter : nullptr;
    // A preliminary run's point only starts the next run.
    callbacks.solution_check =
        r.run.kind != RUNKIND_PRELIMINARY ? &check_solution_adapter : nullptr;
    r.o.value_least_zero = value_least_zero(r.context) ? 1 : 0;
    r.o.reserved_run_word = 0;
}

// The linear and nonlinear constraint rows; the second stage keeps the
// nonlinear list of its first stage.
void hand_over_constraints(OptimizationRun& r) {
    PROCSTATE* ps = r.ps;
    BRIDGEOPTIONS& o = r.o;
    const LinconCounts lc = lincon_counts(ps);
    if (lc.rows() > 0 && lc.equal >= 0 && lc.less >= 0 && lc.greater >= 0) {
        r.bi.callbacks->linear_constraint_row = &get_linear_constraint_row;
        o.lincon_present = 1;
        o.lincon_rows = lc.rows();
        o.lincon_eq_rows = lc.equal;
    }
    if (r.run.kind != RUNKIND_SECOND_STAGE || ps->nlincon_rows == nullptr) build_nonlinear_rows(ps);
    if (!opt_on(r.p, kNoNlconToBridge) && ps->nlincon_row_count > 0) {
        o.nlcon_present = 1;
        o.nlcon_rows = ps->nlincon_row_count;
        o.nlcon_eq_rows = ps->nlincon_equality_rows;
        r.bi.callbacks->constraint_values = &evaluate_constraint_values;
        r.bi.callbacks->constraint_jacobian = &evaluate_constraint_jacobian;
    }
}

// The problem itself and its technique, then the module's own checks:
// RUNRESULT_FAILED when the module refuses the problem, RUNRESULT_NO_MEMORY
// when it could not get the memory to take it.
RunResult describe_problem(OptimizationRun& r) {
    PROCSTATE* ps = r.ps;
    BRIDGEOPTIONS& o = r.o;
    const int32_t n = r.n;
    o.problem_set = 1;
    o.moment_count = ps->total_moments;
    o.objective_kind = 1;
    o.n = n;
    o.parameters = ps->parm_values;
    const int32_t nl_rows = o.nlcon_present ? o.nlcon_rows : 0;
    const int32_t asked = asked_technique(r.p);
    o.technique = choose_technique(asked, n, nl_rows, ps->method);
    if (nl_rows > 0 && n > 0 && asked != TECH_AUTOMATIC && asked != TECH_QUANEW && !r.run.quiet) {
        host_emit_message(msg::kCatalogue, msg::kTechniqueForNonlinear);
    }
    if (opt_on(r.p, kDerCheck)) o.derivative_check = 3;
    if (ps->method == METHOD_NONE) o.max_func = 1.0;
    if (const int32_t rc = r.bi.funcs->prepare(&r.bi); rc != 0) {
        if (rc == BRIDGE_E_NO_MEMORY) return RUNRESULT_NO_MEMORY;
        pass_on_refusal(ps, r.run.kind);
        return RUNRESULT_FAILED;
    }
    return RUNRESULT_OK;
}

// A mixture whose fixed weights sum to 1 or more leaves its free weights no
// value but 0, or none at all: nothing can be estimated, and each such
// mixture is named with its free weights (error, specification return
// code).  True when every mixture leaves its free weights room.
bool mixing_weights_have_room(PROCSTATE* ps, int32_t n) {
    bool room = true;
    for (int32_t m = 0; ps->mixtures != nullptr && m < ps->mixture_count; ++m) {
        const MIXREC& mix = ps->mixtures[m];
        const std::vector<int32_t> crowded = pelox::evaluate::weights_without_room(mix, n);
        if (crowded.empty()) continue;
        std::string names = crowded.size() == 1 ? "the free weight " : "the free weights ";
        for (size_t i = 0; i < crowded.size(); ++i) {
            const NAMEREF& name = ps->parm_names[crowded[i]];
            names += i == 0 ? "" : i + 1 < crowded.size() ? ", " : " and ";
            names.append(name.name, static_cast<size_t>(trimmed_length(name.name, name.length)));
        }
        host_emit_message(msg::kCatalogue, msg::kMixtureWeightsNoRoom, mix.number,
                          pelox::evaluate::fixed_weight_sum(mix), names);
        room = false;
    }
    if (!room) raise_rc(ps, RC_SPECIFICATION);
    return room;
}

// Everything the module needs before it can run: settings, buffers,
// bounds, constraints, the problem and the tables it is to produce.
RunResult set_up_run(OptimizationRun& r) {
    if (!mixing_weights_have_room(r.ps, r.n)) return RUNRESULT_FAILED;
    if (!apply_nloptions_statement(r)) return RUNRESULT_FAILED;
    copy_proc_options(r);
    clear_work_fields(r);
    choose_tables_and_standard_errors(r);
    if (memory_request_too_large(run_memory(r.ps, asked_technique(r.p))))
        return RUNRESULT_NO_MEMORY;
    allocate_buffers(r);
    // The run's end says it (end_run), once.
    if (!set_bounds(r.ps, r.pool, r.o)) return RUNRESULT_NO_MEMORY;
    hand_over_constraints(r);
    if (const RunResult described = describe_problem(r); described != RUNRESULT_OK)
        return described;
    set_output_requests(r.ps, r.run, r.o.lincon_present != 0);
    return RUNRESULT_OK;
}

// The objective and its gradient at the start values; the start tables
// and data-set rows of the first run of an estimation.
StartValueOutputs evaluate_start(OptimizationRun& r) {
    PROCSTATE* ps = r.ps;
    STMTNODE* p = r.p;
    const int kind = r.run.kind;
    set_run_failed(p, false);
    ps->optimization_running = 0;
    r.start_status = objective_gradient_adapter(&r.bi);
    r.start_failed = r.start_status != 0 || is_missing(r.bi.problem->ctx.value);
    StartValueOutputs out;
    if (kind == RUNKIND_FIRST_STAGE || kind == RUNKIND_SINGLE) {
        out.parameter_tables = opt_on(p, kPinitial);
        out.estimates_rows = r.run.estimates_datasets;
    }
    return out;
}

// Without free parameters there is nothing to move: no run, and no
// standard errors; the estimates rows still go to the data sets.
EstimateOutputs end_without_free_parameters(OptimizationRun& r) {
    PROCSTATE* ps = r.ps;
    STMTNODE* p = r.p;
    ps->optimization_running = 0;
    opt_set(p, kSeFailed, true);
    if (r.start_failed) {
        opt_set(p, kOptFailed, true);
        r.status = BRIDGE_RUN_NOT_EVALUABLE;
        set_all_groups_failed(ps);
    }
    EstimateOutputs out;
    out.estimates_rows = r.run.estimates_datasets;
    return out;
}

// The iteration limit of the direct robust iteration: MAXITER= of the PROC
// statement, else that of the NLOPTIONS statement (the order in which the
// optimizer takes them); where neither gives a number (a missing value is
// no limit of its own), the robust iteration's own.
int32_t robust_iteration_limit(const OptimizationRun& r) {
    const STMTNODE* nlo = nloptions_statement(r.p);
    double limit = missing_value();
    if (given(r.p, kSlotMaxIter))
        limit = slot_value(r.p, kSlotMaxIter);
    else if (nlo != nullptr && given(nlo, grammar::nloptblock::kMaxIter))
        limit = slot_value(nlo, grammar::nloptblock::kMaxIter);
    if (is_missing(limit) || std::isless(limit, 0.0)) return kRobustIterationLimit;
    return std::isless(limit, 2e9) ? static_cast<int32_t>(limit) : 2000000000;
}

// Direct robust ML with the full Hessian: the procedure's own Newton
// iteration in place of the optimizer's run, on the parameter vector the
// optimizer would move.
RobustNewtonResult run_robust_iteration(OptimizationRun& r) {
    ObjectiveContext& ctx = r.context;
    const int32_t n = r.n;
    RobustNewtonSettings settings;
    settings.change_criterion = kRobustXconv;
    settings.iteration_limit = robust_iteration_limit(r);
    settings.intercepts = r.o.data_intercepts;
    settings.sizes = r.o.data_units;
    settings.scale_parameters = r.o.scale_parameters;
    settings.value_unit = r.o.data_unit_value;
    settings.sizes_here = [&r](std::vector<double>* sizes, std::vector<uint8_t>* scales) {
        ParameterUnits here = parameter_data_units(r.ps, r.n);
        if (here.sizes.empty()) return false;
        *sizes = std::move(here.sizes);
        *scales = std::move(here.scale_parameters);
        return true;
    };
    int32_t iteration = 0;
    const RobustObjective objective = [&](const double* x, double* f, double* g, double* h) {
        ctx.want_gradient = ctx.want_hessian = true;
        ctx.robust_iteration = iteration++;
        const int32_t rc = evaluate_objective(ctx, x);
        ctx.want_gradient = ctx.want_hessian = false;
        if (rc != OBJ_OK || !std::isfinite(ctx.objective_value)) return 1;
        *f = ctx.objective_value;
        std::copy(ctx.gradient.begin(), ctx.gradient.begin() + n, g);
        std::copy(ctx.hessian.begin(), ctx.hessian.begin() + pelox::packed_size(n), h);
        return 0;
    };
    return run_robust_newton(n, r.bi.options->parameters, settings, objective);
}

// Why the robust iteration ended at a stop it did not take as convergence.
void explain_refused_robust_stop(PROCSTATE* ps, const RobustRefusedStop& refused) {
    switch (refused.reason) {
        case RobustRefusal::NegativeCurvature:
            host_emit_message(msg::kCatalogue, msg::kRobustStopSaddle, refused.iteration);
            return;
        case RobustRefusal::Decrease:
            host_emit_message(msg::kCatalogue, msg::kRobustStopDecrease, refused.iteration,
                              ps->final_value, refused.decrease);
            return;
        case RobustRefusal::DataUnits: {
            const int32_t k = refused.parameter;
            const NAMEREF* name = ps->parm_names != nullptr && k >= 0 && k < ps->parm_count
                                      ? &ps->parm_names[k]
                                      : nullptr;
            host_emit_message(msg::kCatalogue, msg::kRobustStopDataUnits, refused.iteration,
                              name != nullptr ? name->length : 0,
                              name != nullptr && name->name != nullptr ? name->name : "",
                              refused.data_gradient);
            return;
        }
        case RobustRefusal::None:
            return;
    }
}

// The optimizer's run.  A robust run ends with one more evaluation at the
// solution, which leaves the final weights behind, and says how its
// iterations ended.
void run_optimizer(OptimizationRun& r) {
    PROCSTATE* ps = r.ps;
    ps->optimization_running = 1;
    bool stopped_early = false;
    // The group whose latent-score weights cannot be formed at the start
    // values, or null.
    const GROUPREC* weights_at_start = nullptr;
    RobustRefusedStop refused;
    if (r.run.robust_iterative) {
        const RobustNewtonResult res = run_robust_iteration(r);
        r.status = res.status;
        ps->iteration_record = res.iterations;
        stopped_early = res.stopped_early;
        if (res.start_not_evaluable) weights_at_start = r.context.robust_weights_failed;
        refused = res.refused;
        if (res.status != ROBUST_NEWTON_CONVERGED) {
            opt_set(r.p, kOptFailed, true);
            opt_set(r.p, kSeFailed, true);
        }
    } else {
        r.status = r.bi.funcs->run(&r.bi);
        stopped_early = ps->iteration_record < kRobustIterationLimit;
    }
    ps->optimization_running = 0;
    pass_on_note(ps, r.run.kind);
    if (!r.run.robust) return;
    ps->final_value = r.context.objective_value;
    const int32_t iterations = ps->iteration_record;
    ps->iteration_record = -2;
    objective_gradient_adapter(&r.bi);
    if (r.run.kind == RUNKIND_PRELIMINARY) return;
    if (r.status >= 0)
        host_emit_message(msg::kCatalogue, msg::kRobustConverged, iterations);
    else if (refused.reason != RobustRefusal::None)
        explain_refused_robust_stop(ps, refused);
    else if (weights_at_start != nullptr)
        host_emit_message(msg::kCatalogue, msg::kRobustWeightsFailedAtStart,
                          weights_at_start->title_len,
                          weights_at_start->title != nullptr ? weights_at_start->title : "");
    else if (stopped_early)
        host_emit_message(msg::kCatalogue, msg::kRobustIterationStopped);
    else
        host_emit_message(msg::kCatalogue, msg::kRobustIterationLimit, iterations);
}

// Whether an evaluation of the run met a group value below zero beyond its
// rounding.  The optimizer saw only a point it could not use and may have
// gone on to converge elsewhere; the run has failed all the same, and the
// log says why (once).  The step goes on: a BY group that ends so is one
// failed BY group.
bool ends_on_negative_value(OptimizationRun& r) {
    const std::optional<NegativeValueFault>& fault = r.context.negative_value;
    if (!fault) return false;
    set_run_failed(r.p, true);
    if (r.status >= 0) r.status = BRIDGE_RUN_LOST_EVALUATION;
    if (r.negative_value_reported || r.run.quiet) return true;
    r.negative_value_reported = true;
    const GROUPREC* g = fault->group;
    host_emit_message(msg::kCatalogue, msg::kNegativeGroupValue, g != nullptr ? g->title_len : 0,
                      g != nullptr && g->title != nullptr ? g->title : "", fault->value,
                      fault->tolerance);
    return true;
}

// Of the parameters whose start lies beyond kFarStartSizes times its size,
// the one of largest magnitude among those whose start was given (`typed`
// true) or computed (false): a mistyped exponent, where sizes taken at
// such a start can be far off for the other parameters, so that a given
// start is looked for first.  Index -1 where none is.  The moments of such
// a start leave the range in which the objective is formed, and advice for
// the start values in general (the variances of the data) missed it.  With
// `origin_far`, the parameters that place only the means (`intercepts`)
// are left out: their starts lie where the data's origin puts them, which
// message 9164 names instead; so are they among the computed starts, which
// put them at the data's means (1.2e6 sizes from 0 for data shifted by
// 1e4 in units of 0.0073).
RunawayParameter farthest_start(const std::vector<double>& start, const ParameterUnits& units,
                                const std::vector<uint8_t>& given, bool typed, bool origin_far) {
    const std::vector<double>& sizes = units.sizes;
    const std::vector<uint8_t>& intercepts = units.intercepts;
    RunawayParameter far;
    for (size_t i = 0; i < start.size() && i < sizes.size(); ++i) {
        if (!std::isgreater(sizes[i], 0.0) || !std::isfinite(sizes[i]) || is_missing(start[i]))
            continue;
        if ((i < given.size() && given[i] != 0) != typed) continue;
        const bool intercept = i < intercepts.size() && intercepts[i] != 0;
        if (intercept && (origin_far || !typed)) continue;
        double ratio = std::fabs(start[i]) / sizes[i];
        // A value the others call for moves the moments by no more than
        // their sizes: a loading of 1e7 on a factor whose variance is fixed
        // at 1e-14 is no mistyped one.
        const double moving = i < units.moving_sizes.size() ? units.moving_sizes[i] : NAN;
        if (std::isgreater(moving, 0.0) && std::isfinite(moving))
            ratio = std::fmin(ratio, std::fabs(start[i]) / moving);
        if (std::isgreater(ratio, kFarStartSizes) &&
            (far.index < 0 || std::fabs(start[i]) > std::fabs(far.start)))
            far = {static_cast<int32_t>(i), start[i], start[i], ratio};
    }
    return far;
}

// Per parameter the run moves, 1 where its start value is the one given
// for it: a second stage starts from the first stage's estimates.
std::vector<uint8_t> typed_run_starts(const OptimizationRun& r) {
    std::vector<uint8_t> out(static_cast<size_t>(r.n), 0);
    if (r.ps->typed_starts == nullptr || r.run.kind == RUNKIND_SECOND_STAGE) return out;
    std::copy(r.ps->typed_starts, r.ps->typed_starts + r.n, out.begin());
    return out;
}

// Warning 9164 for a run that failed with the data's origin so far from
// where the data are that its rounding leaves the objective and its
// gradient too few digits to show a minimum (the growth model of four
// waves 3e7 deviations out ended "no further progress" at the minimum's
// chi-square, and at 1e8 at up to 2.4 times it); true when it was given.
// The distance is the intercepts' own: the largest value of a parameter
// that places only the means over its size in the data's units.
bool name_far_origin(const OptimizationRun& r, const std::vector<double>& sizes,
                     const std::vector<uint8_t>& intercepts) {
    int far = -1;
    const double distance =
        intercept_distance(r.ps->parm_values, sizes.data(), intercepts.data(),
                           static_cast<int>(std::min(intercepts.size(), sizes.size())), &far);
    if (far < 0 || !origin_beyond_exact_range(distance)) return false;
    if (r.run.quiet || r.ps->parm_names == nullptr) return true;
    const NAMEREF& name = r.ps->parm_names[far];
    host_emit_message(msg::kCatalogue, msg::kOptOriginTooFar,
                      trimmed_length(name.name, name.length), name.name,
                      origin_distance_shown(distance));
    return true;
}

// Whether the estimates go on to the constraint check, the standard errors
// and the outputs.  A preliminary run never does; a failed run sets both
// status bits and still goes on when it merely stopped early (the
// estimates are the best the optimizer found).
bool estimates_go_on(OptimizationRun& r, const std::vector<double>& start,
                     const ParameterUnits& units) {
    const std::vector<double>& sizes = units.sizes;
    const std::vector<uint8_t>& intercepts = units.intercepts;
    if (ends_on_negative_value(r) || r.run.kind == RUNKIND_PRELIMINARY) return false;
    if (r.status >= 0) return true;
    set_run_failed(r.p, true);
    // The optimizer's own tables show only the status; why a run that met a
    // convergence criterion is not taken as converged belongs in the log.
    if (!r.run.quiet && r.bi.results != nullptr) {
        const BRIDGEMESSAGE& why = r.bi.results->error;
        if (r.status == BRIDGE_RUN_FLAT_SLOPE)
            host_emit_message(msg::kCatalogue, msg::kStoppedOnFlatSlope, why.text);
        else if (r.status == BRIDGE_RUN_HELD_CONSTRAINT)
            host_emit_message(msg::kCatalogue, msg::kHeldConstraintStop, why.text);
        else if (why.code == BRIDGE_E_REFUSED_STOP)
            host_emit_message(msg::kCatalogue, msg::kRefusedStop, why.text);
    }
    const bool origin_far =
        r.status != BRIDGE_RUN_NOT_EVALUABLE && name_far_origin(r, sizes, intercepts);
    const std::vector<uint8_t> given = typed_run_starts(r);
    const bool named = r.ps->parm_names != nullptr;
    const RunawayParameter far = farthest_start(start, units, given, true, origin_far);
    // A computed start that far out is said for what it is (a start the
    // step chose, not one to be retyped), and only where no given start is.
    const RunawayParameter computed = far.index >= 0
                                          ? RunawayParameter{}
                                          : farthest_start(start, units, given, false, origin_far);
    auto name_computed_start = [&] {
        if (computed.index < 0 || !named) return;
        const NAMEREF& name = r.ps->parm_names[computed.index];
        const std::string what =
            evaluate::default_parameter(*r.ps, computed.index)
                ? evaluate::parameter_as_written(*r.ps, computed.index)
                : std::string(name.name,
                              static_cast<size_t>(trimmed_length(name.name, name.length)));
        host_emit_message(msg::kCatalogue, msg::kDefaultStartFar, std::string_view(what),
                          computed.start, computed.sizes);
    };
    // A trial leaves what the start values or the set-up lack to the step's
    // own fit to say.
    if (r.status == BRIDGE_RUN_NOT_EVALUABLE && r.run.kind == RUNKIND_TRIAL) return false;
    if (r.status == BRIDGE_RUN_NOT_EVALUABLE) {
        // A method the evaluator has no criterion for is not a matter of
        // start values; with a method it has one for, a set-up it cannot
        // use is a fault of the set-up, which no other method or start
        // value mends.
        if (r.start_status != OBJ_BAD_SETUP && far.index >= 0 && named) {
            const NAMEREF& name = r.ps->parm_names[far.index];
            host_emit_message(msg::kCatalogue, msg::kNotEvaluableFarStart,
                              trimmed_length(name.name, name.length), name.name, far.start,
                              far.sizes);
        } else if (r.start_status != OBJ_BAD_SETUP) {
            host_emit_message(msg::kCatalogue, msg::kNotEvaluableAtStart);
            name_computed_start();
        } else if (!method_has_objective(r.ps->method)) {
            host_emit_message(msg::kCatalogue, msg::kMethodNotEvaluable);
        } else {
            static constexpr char kWhere[] = "the set-up of the objective function";
            host_emit_message(msg::kCatalogue, msg::kInternalSetupError,
                              static_cast<int>(sizeof kWhere - 1), kWhere);
        }
        set_all_groups_failed(r.ps);
        return false;
    }
    // A run that failed from a start that far beyond its size failed from
    // that start (a variance started at 1e9 for one of 1.4 ended "no
    // further progress" with no word of it): the start is named, as a
    // warning, for the step goes on with the last iteration's values.
    if (!r.run.quiet && far.index >= 0 && named) {
        const NAMEREF& name = r.ps->parm_names[far.index];
        host_emit_message(msg::kCatalogue, msg::kFarStartFitFailed,
                          trimmed_length(name.name, name.length), name.name, far.start, far.sizes);
    } else if (!r.run.quiet) {
        name_computed_start();
    }
    return r.status <= BRIDGE_RUN_MAX_ITER;
}

// The observed variable whose unique variance in an exploratory FACTOR
// model is parameter k; null when it is no such variance.
const NAMEREF* unique_variance_variable(const PROCSTATE* ps, int32_t k) {
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        if (!model_in_use(m) || effective_language(&m) != LANG_FACTOR) continue;
        const FACTORSPEC* spec = factor_spec(&m);
        if (spec == nullptr || !spec->exploratory || spec->variables == nullptr) continue;
        for (int32_t q = 0; q < spec->unique.parm_count; ++q) {
            const PARMENTRY& e = spec->unique.parm_entries[q];
            if (e.parm == k && e.row >= 0 && e.row < spec->nvars) return &spec->variables[e.row];
        }
    }
    return nullptr;
}

// The statement in which the parameters of the step's models get their
// start values: the model language's own, or MATRIX for the languages of
// matrices.
const char* start_value_statement(const PROCSTATE* ps) {
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        if (!model_in_use(m)) continue;
        switch (effective_language(&m)) {
            case LANG_LINEQS:
                return "LINEQS";
            case LANG_RAM:
                return "RAM";
            case LANG_FACTOR:
                return "FACTOR";
            case LANG_COSAN:
            case LANG_LISMOD:
            case LANG_MSTRUCT:
                return "MATRIX";
            default:
                return "PATH";
        }
    }
    return "PATH";
}

// A run that ended without converging, at a point reached because one
// parameter ran off without bound: the parameter is named with its start
// value, which is the remedy (more iterations, or another technique, only
// take it farther).  The unique variance of an exploratory factor model
// that runs negative is no matter of start values: the factors explain
// more than the variable's variance (a Heywood case), and the variable and
// the HEYWOOD option are named.
void note_runaway_parameter(const OptimizationRun& r, const std::vector<double>& start,
                            const std::vector<double>& sizes) {
    if (r.run.quiet || r.status >= 0 || r.status > BRIDGE_RUN_MAX_ITER ||
        r.status == BRIDGE_RUN_NOT_EVALUABLE || sizes.empty())
        return;
    const RunawayParameter away = runaway_parameter(
        start, std::span<const double>(r.ps->parm_values, static_cast<size_t>(r.n)), sizes);
    if (away.index < 0 || r.ps->parm_names == nullptr) return;
    const NAMEREF* variable = unique_variance_variable(r.ps, away.index);
    if (variable != nullptr && std::isless(away.end, 0.0)) {
        host_emit_message(msg::kCatalogue, msg::kHeywoodRunOff,
                          trimmed_length(variable->name, variable->length), variable->name,
                          away.start, away.end);
        return;
    }
    const char* statement = start_value_statement(r.ps);
    // A parameter the model adds by default has a name the user never
    // wrote ("_Add03"): it is named by what it is, "the variance of speed".
    if (evaluate::default_parameter(*r.ps, away.index)) {
        const std::string what = evaluate::parameter_as_written(*r.ps, away.index);
        host_emit_message(msg::kCatalogue, msg::kDefaultEstimateRunOff,
                          static_cast<int>(what.size()), what.c_str(), away.start, away.end,
                          away.sizes, static_cast<int>(std::strlen(statement)), statement);
        return;
    }
    // A start value the step computed is not the user's to blame: the
    // warning says it was computed, and the remedy stays the same.
    const bool computed = r.ps->typed_starts != nullptr && r.ps->typed_starts[away.index] == 0;
    const NAMEREF& name = r.ps->parm_names[away.index];
    host_emit_message(msg::kCatalogue,
                      computed ? msg::kEstimatesRunOffComputedStart : msg::kEstimatesRunOff,
                      trimmed_length(name.name, name.length), name.name, away.start, away.end,
                      away.sizes, static_cast<int>(std::strlen(statement)), statement);
}

// What a covariance output shows: the matrix, or the note that the
// standard errors failed.
CovarianceOutput covariance_output(const PROCSTATE* ps, bool se_failed) {
    if (se_failed) return CovarianceOutput::not_available;
    return ps->parm_covariance != nullptr ? CovarianceOutput::matrix : CovarianceOutput::none;
}

// The standard errors, and the estimate tables and data-set rows they
// complete.
EstimateOutputs standard_errors(OptimizationRun& r) {
    PROCSTATE* ps = r.ps;
    STMTNODE* p = r.p;
    const RunSwitches& run = r.run;
    ps->se_from_observed = 0;
    if (run.se_wanted && !opt_on(p, kSeFailed) && r.nall > 0) {
        compute_standard_errors(ps, run);
        drop_unreached_standard_errors(ps);
    }
    const bool se_failed = opt_on(p, kSeFailed);
    EstimateOutputs out;
    if (run.kind == RUNKIND_SINGLE || run.kind == RUNKIND_SECOND_STAGE) {
        const bool active = ps->active_bound_count + ps->active_inequality_count > 0;
        out.parameter_tables =
            opt_on(p, kPall) || opt_on(p, kPrint) || (active && !opt_on(p, kNoPrint));
    }
    const bool plain = ps->method == METHOD_ULS || ps->method == METHOD_DWLS;
    if (!plain && (opt_on(p, kPcoves) || run.all_tables))
        out.covariance_table = covariance_output(ps, se_failed);
    if (run.estimates_datasets) {
        out.estimates_rows = true;
        out.covariance_rows = covariance_output(ps, se_failed);
    }
    return out;
}

// The end of the run: the module is shut down whatever happened, then the
// result speaks to the step (a run short of memory stops it) and to the
// caller.
RunResult end_run(const OptimizationRun& r, RunResult result) {
    PROCSTATE* ps = r.ps;
    const int kind = r.run.kind;
    shutdown_bridge(ps);
    if (!unseen_run(kind)) {
        if (result == RUNRESULT_FAILED) mark_nothing_estimated(ps);
        if (result == RUNRESULT_NO_MEMORY) {
            host_emit_message(msg::kCatalogue, msg::kOptimizationNoMemory);
            raise_rc(ps, RC_MEMORY);
            host_stop_step(RC_MEMORY, 0);
        }
    }
    if (r.status < 0 && result == RUNRESULT_OK)
        result = kind == RUNKIND_PRELIMINARY ? RUNRESULT_PRELIMINARY_FAILED : RUNRESULT_FAILED;
    return result;
}

}  // namespace

const char* run_result_name(int result) {
    switch (result) {
        case RUNRESULT_OK:
            return "ok";
        case RUNRESULT_FAILED:
            return "failed";
        case RUNRESULT_PRELIMINARY_FAILED:
            return "preliminary run failed";
        case RUNRESULT_NO_MEMORY:
            return "no memory for the run";
        default:
            return "unknown run result";
    }
}

const char* covariance_output_name(CovarianceOutput output) {
    switch (output) {
        case CovarianceOutput::none:
            return "none";
        case CovarianceOutput::matrix:
            return "matrix";
        case CovarianceOutput::not_available:
            return "not available";
    }
    return "unknown covariance output";
}

// What the steps of one run keep between them.
struct EstimationRun::State {
    State(PROCSTATE* step, RunRequest asked, int32_t* pool_handle)
        : ps(step), request(asked), pool(pool_handle) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    PROCSTATE* ps;
    RunRequest request;
    int32_t* pool;
    std::unique_ptr<ObjectiveContext> context;
    std::optional<OptimizationRun> run;  // from the module's loading on
    RunResult result = RUNRESULT_OK;
    bool estimated = false;       // the standard errors were computed
    bool hessian_formed = false;  // the Hessian at the estimates
    InformationOutputs information;
    bool finished = false;
    // The optimizer's sizes of the parameters, which of them are scales of
    // the data's, and its intercepts.
    ParameterUnits data_units;

    // The run's work fields are left to nobody once the module is loaded.
    ~State() {
        if (!run) return;
        ps->objective_context = nullptr;
        ps->run_pool = nullptr;
        ps->run_work_moments = nullptr;
        ps->run_work_derivatives = nullptr;
    }
    // Whether the run goes on to its next step.
    bool going() const { return run && result == RUNRESULT_OK; }
};

EstimationRun::EstimationRun(PROCSTATE* ps, RunRequest request, int32_t* pool_handle)
    : state_(std::make_unique<State>(ps, request, pool_handle)) {}

EstimationRun::~EstimationRun() = default;

StartValueOutputs EstimationRun::start() {
    State& s = *state_;
    PROCSTATE* ps = s.ps;
    if (load_bridge(ps) != 0) {
        if (!unseen_run(s.request.kind)) mark_nothing_estimated(ps);
        s.result = RUNRESULT_FAILED;
        return {};
    }
    s.context = std::make_unique<ObjectiveContext>();
    set_up_objective(ps, *s.context);
    s.run.emplace(OptimizationRun{ps, ps->options, ps->bridge, *ps->bridge.options, *s.context,
                                  s.pool, derive_switches(ps, s.request), ps->indep_parm_count,
                                  ps->parm_count});
    s.result = set_up_run(*s.run);
    if (s.result != RUNRESULT_OK) return {};
    return evaluate_start(*s.run);
}

EstimateOutputs EstimationRun::estimate() {
    State& s = *state_;
    if (!s.going()) return {};
    OptimizationRun& r = *s.run;
    r.ps->dropped_equality_count = 0;
    r.ps->active_constraint_count = 0;
    clear_unreached_parameters(r.ps);
    if (r.n == 0) {
        EstimateOutputs out = end_without_free_parameters(r);
        ends_on_negative_value(r);
        return out;
    }
    // A ULS value whose size in the data's units double precision cannot
    // hold would underflow to 0 (or overflow) and be taken for a perfect
    // fit at the start values: the run fails and says why.
    if (s.context->value_unit_out_of_range) {
        if (!r.run.quiet) host_emit_message(msg::kCatalogue, msg::kUlsUnitsOutOfRange);
        opt_set(r.p, kOptFailed, true);
        opt_set(r.p, kSeFailed, true);
        set_run_failed(r.p, true);
        r.status = BRIDGE_RUN_NOT_EVALUABLE;
        set_all_groups_failed(r.ps);
        return {};
    }
    // The optimizer judges its convergence tests in the data's units too;
    // the sizes belong to this run and are taken at its start values.  They
    // stay with the module until the run finishes: the covariance of the
    // estimates and the Hessian are formed in the same units.
    // The robust iteration, the procedure's own, judges its stop in them
    // as the optimizer does.
    s.data_units = parameter_data_units(r.ps, r.n);
    const std::vector<double>& sizes = s.data_units.sizes;
    const std::vector<uint8_t>& scales = s.data_units.scale_parameters;
    const std::vector<uint8_t>& intercepts = s.data_units.intercepts;
    r.o.data_units = sizes.empty() ? nullptr : sizes.data();
    r.o.scale_parameters = scales.empty() ? nullptr : scales.data();
    r.o.data_intercepts = intercepts.empty() ? nullptr : intercepts.data();
    r.o.data_unit_value = s.context->value_unit.finest;
    r.o.data_unit_whole = s.context->value_unit.whole;
    r.o.data_unit_offset = s.context->log_units_value;
    const std::vector<double> start(r.ps->parm_values, r.ps->parm_values + r.n);
    run_optimizer(r);
    // The optimizer could not get its work memory, or an evaluation could
    // not get its own: the step is short of memory, not a fit that failed.
    if (r.status == BRIDGE_RUN_NO_MEMORY) {
        s.result = RUNRESULT_NO_MEMORY;
        return {};
    }
    note_runaway_parameter(r, start, sizes);
    if (!estimates_go_on(r, start, s.data_units) || !check_constraint_status(r.ps, r.run))
        return {};
    mark_unreached_parameters(r.ps, r.run);
    s.estimated = true;
    return standard_errors(r);
}

InformationOutputs EstimationRun::information() {
    State& s = *state_;
    if (!s.going() || !s.estimated) return {};
    s.hessian_formed = compute_hessian_at_estimates(s.ps, s.run->run);
    if (s.hessian_formed) s.information = information_outputs(s.ps, s.run->run);
    return s.information;
}

RunResult EstimationRun::finish() {
    State& s = *state_;
    if (s.finished || !s.run) return s.result;
    s.finished = true;
    if (s.hessian_formed) restore_hessian_for_lm_tests(s.ps, s.information);
    s.run->o.data_units = nullptr;
    s.run->o.data_intercepts = nullptr;
    s.run->o.scale_parameters = nullptr;
    s.run->o.data_unit_value = 0.0;
    s.run->o.data_unit_whole = 0.0;
    s.run->o.data_unit_offset = 0.0;
    // A value met while the standard errors or the Hessian were formed.
    ends_on_negative_value(*s.run);
    s.result = end_run(*s.run, s.result);
    return s.result;
}

RunResult run_bridge_optimization(PROCSTATE* ps, RunKind kind, int32_t* pool) {
    EstimationRun run(ps, RunRequest{kind, false}, pool);
    run.start();
    run.estimate();
    run.information();
    return run.finish();
}

RunResult run_preliminary_with_robust_kinds(PROCSTATE* ps, uint8_t kinds) {
    const uint8_t own = robust_bits(ps->options);
    set_robust_bits(ps->options, kinds);
    int32_t pool = 0;
    const RunResult status = run_bridge_optimization(ps, RUNKIND_PRELIMINARY, &pool);
    if (pool != 0) pmemfre(TEMPMEM, &pool);
    set_robust_bits(ps->options, own);
    return status;
}

}  // namespace pelox::estimate
