// The NLINCON rows at the current parameter values.
#include "evaluate/nonlinear_constraints.h"

#include <algorithm>
#include <vector>

#include "constraints.h"
#include "core/data/missing.h"
#include "evaluate/derivative_entries.h"
#include "evaluate/program_dependents.h"

namespace pelox::evaluate {

namespace {

// State codes found in the index field of a constraint entry's name. They select where the entry's
// derivatives come from, and the program variable code also makes its value come from a symbol
// instead of the parameter vector.
constexpr int32_t kStateParameter = -1;
constexpr int32_t kStateDependent = -2;
constexpr int32_t kStateProgramVariable = -12;

// The nonlinear row i: its entry k, and whether it is a lower row.
struct NlRow {
    int32_t entry;
    bool lower;
};
NlRow nl_row(const PROCSTATE* ps, int32_t i) {
    // The sign carries the side and the magnitude is the entry plus one: 3 is the upper row of
    // entry 2, -3 its lower row.
    const int32_t code = ps->nlincon_rows[i];
    return code > 0 ? NlRow{code - 1, false} : NlRow{-code - 1, true};
}

int32_t nl_state(const PROCSTATE* ps, int32_t k) { return ps->nlincon->names[k].index; }
int32_t nl_index(const PROCSTATE* ps, int32_t k) {
    // Without a map the index is negative, so the range tests on it fail and the entry's value is
    // taken as 0.
    return ps->nlincon_map != nullptr ? ps->nlincon_map[k] : -10000;
}

const PGMSYMBOL* program_variable(const PROCSTATE* ps, int32_t j) {
    const PGMSYMTABLE* t = ps->function_derivatives;
    if (t == nullptr || j < 0 || j >= t->first.count) return nullptr;
    return t->first.symbols[j];
}

// Rows on programming-statement variables read the statements' results:
// the statements run at the current parameters first (with derivatives for
// the Jacobian), since an objective evaluation need not run them.
bool refresh_program_variables(const PROCSTATE* ps, bool derivatives) {
    bool any = false;
    // One program variable is enough to need a run, so the scan stops at the first.
    for (int32_t i = 0; i < ps->nlincon_row_count && !any; ++i)
        any = nl_state(ps, nl_row(ps, i).entry) == kStateProgramVariable;
    if (!any) return true;
    auto* state = const_cast<PROCSTATE*>(ps);
    // One cell per dependent and independent parameter: 5 parameters with 3 independent give 2 * 3
    // = 6. The buffer is dropped after the run; the callers read the symbols and derivative tables
    // of the state instead.
    const int64_t cells = static_cast<int64_t>(ps->parm_count - ps->indep_parm_count) *
                          std::max(ps->indep_parm_count, 0);
    std::vector<double> jacobian(static_cast<size_t>(std::max<int64_t>(cells, 1)), 0.0);
    return run_program_dependents(state, state->parm_values, jacobian.data(), derivatives) == 0;
}

}  // namespace

bool nonlinear_constraint_values(const PROCSTATE* ps, double* out) {
    if (!refresh_program_variables(ps, false)) {
        // On failure every row is set to missing, including those that do not depend on the
        // statements.
        std::fill(out, out + ps->nlincon_row_count, missing_value());
        return false;
    }
    for (int32_t i = 0; i < ps->nlincon_row_count; ++i) {
        const NlRow r = nl_row(ps, i);
        const int32_t j = nl_index(ps, r.entry);
        double v = 0.0;
        if (nl_state(ps, r.entry) == kStateProgramVariable) {
            const PGMSYMBOL* s = program_variable(ps, j);
            v = s != nullptr && s->value != nullptr ? *s->value : 0.0;
        } else if (j >= 0) {
            v = ps->parm_values[j];
        }
        // Both sides are written as a distance that is nonnegative when the bound holds. For v = 3
        // a lower bound of 1 gives 2, and an upper bound of 2 gives -1.
        out[i] = r.lower ? v - ps->nlincon->lower[r.entry] : ps->nlincon->upper[r.entry] - v;
    }
    return true;
}

bool nonlinear_constraint_jacobian(const PROCSTATE* ps, double* jac) {
    const int32_t n = ps->indep_parm_count;
    const int64_t cells = static_cast<int64_t>(ps->nlincon_row_count) * n;
    // Only nonzero derivatives are written below, so every other cell relies on this fill.
    std::fill(jac, jac + cells, 0.0);
    if (!refresh_program_variables(ps, true)) {
        std::fill(jac, jac + cells, missing_value());
        return false;
    }
    // jac moves on by one row of n in the loop header, so the continue statements below still
    // reach the next row.
    for (int32_t i = 0; i < ps->nlincon_row_count; ++i, jac += n) {
        const NlRow r = nl_row(ps, i);
        const int32_t j = nl_index(ps, r.entry);
        // Matches the row's value: v - lower rises with v, upper - v falls.
        const double sign = r.lower ? 1.0 : -1.0;
        std::vector<DerivativeEntry> entries;
        switch (nl_state(ps, r.entry)) {
            case kStateParameter:
                // A parameter's derivative by itself is 1, so only the sign is stored. An index
                // outside the independent parameters leaves the row at 0.
                if (j >= 0 && j < n) jac[j] = sign;
                continue;
            case kStateProgramVariable:
                entries = symbol_derivatives(ps->function_derivatives, ps->derivative_input_map, j);
                break;
            case kStateDependent:
                entries = symbol_derivatives(ps->dependent_first_derivatives,
                                             ps->derivative_input_map, dependent_symbol_of(ps, j));
                break;
            default:
                continue;
        }
        for (const DerivativeEntry& d : entries) {
            // Entries for parameters outside the n independent ones have no column here and are
            // passed over.
            if (d.parm >= 0 && d.parm < n) jac[d.parm] = sign * d.derivative;
        }
    }
    return true;
}

}  // namespace pelox::evaluate
