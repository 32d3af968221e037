// Which constraints are active at the solution, which linear equalities the
// optimizer dropped as dependent, and whether every linear constraint holds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "constraints.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_calls.h"
#include "estimate/run_internal.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::estimate {

namespace {

constexpr int32_t kDroppedRow = -10000;

constexpr int32_t kSite = 706;

void centred_line(PROCSTATE* ps, HOSTTEXT* text) {
    if (ps->output_manager == nullptr || text == nullptr) return;
    OUTATTR a[] = {out_attr_text(OUTATTR_TEXT, text), out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_OPTION_371, 1), out_attr_char(OUTATTR_JUSTIFY, 'c')};
    send_output(ps->output_manager, OUT_WRITE_TEXT, 4, a);
}

// The optimizer's constraint tolerance, widened by its exponent.
double row_tolerance(const BRIDGEPROBLEM& p) {
    double tol = p.results.constraint_tol;
    for (int32_t k = 0; k < p.iter.tol_exponent; ++k) tol *= 10.0;
    return tol;
}

// How far a row with right-hand side b may miss it and still hold: the
// tolerance times the size of the row's terms in the data's units (1 for
// data in unit-sized units) and |b|, as the optimizer held it.
double row_margin(double tol, double size, double b) { return tol * (size + std::fabs(b)); }

// The size of row k (the linear rows, then the nonlinear ones) in the
// data's units, as the optimizer took it; 1 when it gave none.
double row_size(const BRIDGEPROBLEM& p, int32_t k) {
    const double* sizes = p.results.row_sizes;
    if (sizes == nullptr || is_missing(sizes[k]) || !std::isgreater(sizes[k], 0.0)) return 1.0;
    return sizes[k];
}

// The counts of violated equality and inequality rows, linear and
// nonlinear.
struct Violations {
    int32_t equalities = 0;
    int32_t inequalities = 0;
    int32_t nonlinear_equalities = 0;
    int32_t nonlinear_inequalities = 0;
    int32_t total() const {
        return equalities + inequalities + nonlinear_equalities + nonlinear_inequalities;
    }
};

// The nonlinear rows at the solution, by the margin rule of the linear
// rows: a violated row is counted with the violated nonlinear equalities
// or inequalities, an inequality row on its boundary with the active ones.
void check_nonlinear_rows(PROCSTATE* ps, Violations& violated) {
    BRIDGEPROBLEM& p = *ps->bridge.problem;
    const int32_t m = ps->nlincon_row_count;
    if (m <= 0 || ps->nlincon_rows == nullptr || ps->nlincon == nullptr ||
        ps->bridge.callbacks == nullptr || ps->bridge.callbacks->constraint_values == nullptr)
        return;
    std::vector<double> values(m, 0.0);
    double* kept = p.results.nlc_values;
    p.results.nlc_values = values.data();
    evaluate_constraint_values(&ps->bridge);
    p.results.nlc_values = kept;
    const double tol = row_tolerance(p);
    const int32_t linear_rows = lincon_counts(ps).rows();
    for (int32_t i = 0; i < m; ++i) {
        const int32_t row = ps->nlincon_rows[i];
        const int32_t entry = row > 0 ? row - 1 : -row - 1;
        const double b = row > 0 ? ps->nlincon->upper[entry] : ps->nlincon->lower[entry];
        const double margin = row_margin(tol, row_size(p, linear_rows + i), b);
        const double e = values[i];
        int32_t code;
        if (i < ps->nlincon_equality_rows) {
            code = std::islessequal(std::fabs(e), margin) ? 2 : -2;
            violated.nonlinear_equalities += code == -2;
        } else if (std::isless(e, -margin) || std::isnan(e)) {
            code = -1;
            ++violated.nonlinear_inequalities;
        } else if (std::islessequal(e, margin)) {
            code = 1;
            ++ps->active_inequality_count;
        } else {
            code = 0;
        }
        if (ps->lincon_status != nullptr) ps->lincon_status[linear_rows + i] = code;
    }
}

// The linear equalities the optimizer dropped as dependent, flagged by the
// row's entry of the constraint table.
void record_dropped_equalities(PROCSTATE* ps, const BRIDGEPROBLEM& p, const LinconCounts& lc) {
    if (ps->dropped_equality_flags != nullptr) {
        pmemfrp(kPoolStepLists, ps->dropped_equality_flags);
        ps->dropped_equality_flags = nullptr;
    }
    if (lc.equal <= 0) return;
    ps->dropped_equality_count = p.results.dropped_eq;
    if (ps->dropped_equality_count < 1) return;
    const LINCONREC* table = ps->lincon;
    const int32_t entries = table != nullptr ? std::max(table->count, lc.equal) : lc.equal;
    ps->dropped_equality_flags = pool_array_or_null<int32_t>(kPoolStepLists, entries, kSite);
    if (ps->dropped_equality_flags == nullptr || p.results.eq_status == nullptr) return;
    // The rows the mixing weights generate come first and have no entry.
    for (int32_t r = lc.mixing; r < lc.equal; ++r) {
        const int32_t l = r - lc.mixing;
        const int32_t e = table != nullptr && l < table->count ? table->order[l] : l;
        if (p.results.eq_status[r] < 0 && e >= 0 && e < entries)
            ps->dropped_equality_flags[e] = kDroppedRow;
    }
}

// The parameters' bound codes at the solution and the count of active bounds.
void record_active_bounds(PROCSTATE* ps, const BRIDGEPROBLEM& p, int32_t n,
                          const RunSwitches& run) {
    ps->active_bound_count = 0;
    if (ps->active_bound_codes != nullptr) {
        pmemfrp(kPoolStepLists, ps->active_bound_codes);
        ps->active_bound_codes = nullptr;
    }
    if (ps->active_constraint_count == 0 || p.results.bound_codes == nullptr || n <= 0) return;
    ps->active_bound_codes = pool_array_or_null<int32_t>(kPoolStepLists, n, kSite);
    if (ps->active_bound_codes == nullptr) {
        if (!run.quiet) host_emit_message(msg::kCatalogue, msg::kNoMemoryForBoundCodes);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        ps->active_bound_codes[i] = p.results.bound_codes[i];
        if (p.results.bound_codes[i] == 1 || p.results.bound_codes[i] == -1)
            ++ps->active_bound_count;
    }
}

// The status of every linear row at the solution: 2 an equality that holds,
// -2 one that does not, 1 an active inequality, -1 a violated one, 0 an
// inactive one.  The nonlinear rows' codes, in the same terms, follow the
// linear rows' in the same list (check_nonlinear_rows), for the LM tests,
// which hold every row that holds with equality.
void check_linear_rows(PROCSTATE* ps, const LinconCounts& lc, const RunSwitches& run,
                       Violations& violated) {
    const int32_t n = ps->indep_parm_count;
    const int32_t m = lc.rows();
    if (ps->lincon_status != nullptr) {
        pmemfrp(kPoolStepLists, ps->lincon_status);
        ps->lincon_status = nullptr;
    }
    const int32_t all = m + std::max(ps->nlincon_row_count, 0);
    if (all <= 0) return;
    ps->lincon_status = pool_array_or_null<int32_t>(kPoolStepLists, all, kSite);
    if (ps->lincon_status == nullptr) {
        if (!run.quiet) host_emit_message(msg::kCatalogue, msg::kNoMemoryForLinconStatus);
        return;
    }
    const double tol = row_tolerance(*ps->bridge.problem);
    std::vector<double> a(n > 0 ? n : 1, 0.0);
    for (int32_t r = 0; r < m; ++r) {
        double b = 0.0;
        // The row as the optimizer saw it already carries its sign.
        get_linear_constraint_row(&ps->bridge, r, a.data(), &b);
        double ax = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            if (a[j] != 0.0) ax += a[j] * ps->parm_values[j];
        }
        const double e = ax - b;
        const double margin = row_margin(tol, row_size(*ps->bridge.problem, r), b);
        int32_t code;
        if (r < lc.equal) {
            code = std::islessequal(std::fabs(e), margin) ? 2 : -2;
            violated.equalities += code == -2;
        } else if (std::isless(e, -margin)) {
            code = -1;
            ++violated.inequalities;
        } else if (std::islessequal(e, margin)) {
            code = 1;
            ++ps->active_inequality_count;
        } else {
            code = 0;
        }
        ps->lincon_status[r] = code;
    }
}

void report_violations(const Violations& violated) {
    const struct {
        int32_t count;
        int one, several;
    } kinds[] = {
        {violated.equalities, msg::kViolatedEquality, msg::kViolatedEqualities},
        {violated.inequalities, msg::kViolatedInequality, msg::kViolatedInequalities},
        {violated.nonlinear_equalities, msg::kViolatedNonlinearEquality,
         msg::kViolatedNonlinearEqualities},
        {violated.nonlinear_inequalities, msg::kViolatedNonlinearInequality,
         msg::kViolatedNonlinearInequalities},
    };
    for (const auto& k : kinds) {
        if (k.count == 1) host_emit_message(msg::kCatalogue, k.one);
        if (k.count > 1) host_emit_message(msg::kCatalogue, k.several, k.count);
    }
}

// The note on the active constraints of a final run (and the listing's
// lines under PRINT).
void report_active_constraints(PROCSTATE* ps, const RunSwitches& run) {
    const int32_t c = ps->active_inequality_count + ps->active_bound_count;
    if ((run.kind != RUNKIND_SINGLE && run.kind != RUNKIND_SECOND_STAGE) || c < 1) return;
    host_emit_message(msg::kCatalogue, msg::kActiveConstraints, c);
    const bool no_note = opt_on(ps->options, procopt::kNoAdjDf);
    if (!no_note) host_emit_message(msg::kCatalogue, msg::kActiveConstraintsNote);
    if (opt_on(ps->options, procopt::kPrint)) {
        centred_line(ps, host_make_message_text(msg::kCatalogue, msg::kTextActiveConstraints, c));
        if (!no_note)
            centred_line(ps,
                         host_make_message_text(msg::kCatalogue, msg::kTextActiveConstraintsNote));
    }
}

}  // namespace

int32_t check_solution_adapter(BRIDGEIFACE* iface) {
    PROCSTATE* ps = procstate_of(iface);
    if (ps == nullptr || ps->bridge.problem == nullptr) return 0;
    if (ps->objective_context != nullptr && run_context(ps).negative_value)
        return BRIDGE_RUN_LOST_EVALUATION;
    // The rows as check_constraint_status judges them after the run, at the
    // same point; what this records it records again there.
    RunSwitches silent;
    silent.quiet = true;
    const int32_t active = ps->active_inequality_count;
    Violations violated;
    check_linear_rows(ps, lincon_counts(ps), silent, violated);
    check_nonlinear_rows(ps, violated);
    ps->active_inequality_count = active;
    return violated.total() > 0 ? BRIDGE_RUN_CONSTRAINT_VIOLATED : 0;
}

bool check_constraint_status(PROCSTATE* ps, const RunSwitches& run) {
    BRIDGEPROBLEM& p = *ps->bridge.problem;
    const LinconCounts lc = lincon_counts(ps);
    ps->active_constraint_count = p.results.active_count;
    record_dropped_equalities(ps, p, lc);
    record_active_bounds(ps, p, ps->indep_parm_count, run);
    ps->active_inequality_count = 0;
    Violations violated;
    check_linear_rows(ps, lc, run, violated);
    check_nonlinear_rows(ps, violated);
    if (!run.quiet) report_violations(violated);
    if (violated.total() > 0) {
        set_run_failed(ps->options, true);
        return false;
    }
    ps->active_constraint_count = p.results.active_count;
    report_active_constraints(ps, run);
    return true;
}

}  // namespace pelox::estimate
