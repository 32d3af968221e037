// The constraint callbacks of the optimizer (a linear-constraint row, the
// nonlinear constraint values and their Jacobian) and the raising of the
// variance parameters when the start values cannot be evaluated.
#include <algorithm>
#include <vector>

#include "constraints.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "estimate/run_internal.h"
#include "evaluate/derivative_entries.h"
#include "evaluate/program_dependents.h"
#include "host/message_numbers.h"
#include "languages/cosan_language.h"
#include "languages/parmtable/linear_constraint_rows.h"
#include "model_forms.h"
#include "modelrec.h"

using namespace pelox::evaluate;
using pelox::core::host_emit_message;
using pelox::languages::linear_constraint_row;

namespace pelox::estimate {

namespace {

constexpr int32_t kStateParameter = -1;
constexpr int32_t kStateDependent = -2;
constexpr int32_t kStateProgramVariable = -12;
// The first entry's row of a covariance list stored as a full triangle.
constexpr int32_t kFullTriangle = -10000;

// The nonlinear row i: its entry k, and whether it is a lower row.
struct NlRow {
    int32_t entry;
    bool lower;
};
NlRow nl_row(const PROCSTATE* ps, int32_t i) {
    const int32_t code = ps->nlincon_rows[i];
    return code > 0 ? NlRow{code - 1, false} : NlRow{-code - 1, true};
}

int32_t nl_state(const PROCSTATE* ps, int32_t k) { return ps->nlincon->names[k].index; }
int32_t nl_index(const PROCSTATE* ps, int32_t k) {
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
    for (int32_t i = 0; i < ps->nlincon_row_count && !any; ++i)
        any = nl_state(ps, nl_row(ps, i).entry) == kStateProgramVariable;
    if (!any) return true;
    auto* state = const_cast<PROCSTATE*>(ps);
    const int64_t cells = static_cast<int64_t>(ps->parm_count - ps->indep_parm_count) *
                          std::max(ps->indep_parm_count, 0);
    std::vector<double> jacobian(static_cast<size_t>(std::max<int64_t>(cells, 1)), 0.0);
    return run_program_dependents(state, state->parm_values, jacobian.data(), derivatives) == 0;
}

}  // namespace

int32_t get_linear_constraint_row(BRIDGEIFACE* iface, int32_t row, double* coef, double* rhs) {
    linear_constraint_row(procstate_of(iface), row, coef, rhs);
    return 0;
}

int32_t evaluate_constraint_values(BRIDGEIFACE* iface) {
    const PROCSTATE* ps = procstate_of(iface);
    double* out = iface->problem->results.nlc_values;
    if (out == nullptr) return 0;
    if (!refresh_program_variables(ps, false)) {
        std::fill(out, out + ps->nlincon_row_count, missing_value());
        return 0;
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
        out[i] = r.lower ? v - ps->nlincon->lower[r.entry] : ps->nlincon->upper[r.entry] - v;
    }
    return 0;
}

int32_t evaluate_constraint_jacobian(BRIDGEIFACE* iface) {
    const PROCSTATE* ps = procstate_of(iface);
    double* jac = iface->problem->results.nlc_jacobian;
    if (jac == nullptr) return 0;
    const int32_t n = ps->indep_parm_count;
    std::fill(jac, jac + static_cast<int64_t>(ps->nlincon_row_count) * n, 0.0);
    if (!refresh_program_variables(ps, true)) {
        std::fill(jac, jac + static_cast<int64_t>(ps->nlincon_row_count) * n, missing_value());
        return 0;
    }
    for (int32_t i = 0; i < ps->nlincon_row_count; ++i, jac += n) {
        const NlRow r = nl_row(ps, i);
        const int32_t j = nl_index(ps, r.entry);
        const double sign = r.lower ? 1.0 : -1.0;
        std::vector<DerivativeEntry> entries;
        switch (nl_state(ps, r.entry)) {
            case kStateParameter:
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
            if (d.parm >= 0 && d.parm < n) jac[d.parm] = sign * d.derivative;
        }
    }
    return 0;
}

void mark_variance_parameters(const MODELREC* model, std::vector<uint8_t>& marks) {
    auto mark = [&](int32_t k) {
        if (k >= 0 && k < static_cast<int32_t>(marks.size())) marks[k] = 1;
    };
    if (model == nullptr || model->form_record == nullptr) return;
    if (model->internal_form == FORM_RAM) {
        const auto* f = static_cast<const RAMFORM*>(model->form_record);
        for (const SPARSEBLOCK* b : {&f->pdd, &f->pii}) {
            for (int32_t i = 0; i < b->parm_count; ++i) {
                if (b->parm_entries[i].row == b->parm_entries[i].column)
                    mark(b->parm_entries[i].parm);
            }
        }
    } else if (model->internal_form == FORM_COSAN) {
        // The diagonal of the last matrix of every term.
        const auto* f = static_cast<const COSANSPEC*>(model->form_record);
        for (int32_t t = 0; t < f->nterm; ++t) {
            const COSANTERM& term = f->terms[t];
            if (term.nfactor == 0) continue;
            const SPARSEBLOCK& b = f->matrices[term.factors[term.nfactor - 1]].entries;
            for (int32_t i = 0; i < b.parm_count; ++i) {
                if (b.parm_entries[i].row == b.parm_entries[i].column) mark(b.parm_entries[i].parm);
            }
        }
    } else if (model->internal_form == FORM_PATTERN) {
        const auto* f = static_cast<const PATTERNFORM*>(model->form_record);
        const int32_t count = f->parm_cov_count;
        if (count > 0 && f->parm_cov_entries[0].row == kFullTriangle) {
            // A full packed triangle: the diagonal sits at i(i+3)/2.
            for (int32_t i = 0; i * (i + 3) / 2 < count; ++i)
                mark(f->parm_cov_entries[i * (i + 3) / 2].parm);
        } else {
            for (int32_t i = 0; i < count; ++i) {
                if (f->parm_cov_entries[i].row == f->parm_cov_entries[i].column)
                    mark(f->parm_cov_entries[i].parm);
            }
        }
    }
}

int32_t perturb_start_values(BRIDGEIFACE* iface) {
    PROCSTATE* ps = procstate_of(iface);
    ps->optimization_running = 0;
    if (objective_gradient_adapter(iface) == 0 && !is_missing(iface->problem->ctx.value)) return 0;
    const int32_t nall = ps->parm_count;
    const std::vector<double> saved(ps->parm_values, ps->parm_values + nall);
    std::vector<uint8_t> marks(nall, 0);
    ObjectiveContext& ctx = run_context(ps);
    for (size_t g = 0; g < ctx.groups.size(); ++g) {
        if (!group_failed(ps, static_cast<int>(g))) continue;
        std::fill(marks.begin(), marks.end(), 0);
        mark_variance_parameters(ctx.models[ctx.groups[g].model], marks);
        double d = 0.001;
        bool repaired = false;
        for (int attempt = 0; attempt < 20; ++attempt) {
            for (int32_t k = 0; k < nall; ++k) {
                if (marks[k]) ps->parm_values[k] += d;
            }
            objective_gradient_adapter(iface);
            if (!group_failed(ps, static_cast<int>(g))) {
                repaired = true;
                break;
            }
            d = attempt == 0 ? 1.0 : 4.0 * d;
        }
        if (!repaired) {
            std::copy(saved.begin(), saved.end(), ps->parm_values);
            return 1;
        }
        if (!is_missing(iface->problem->ctx.value)) {
            host_emit_message(msg::kCatalogue, msg::kStartValuesRaised);
            return 0;
        }
    }
    std::copy(saved.begin(), saved.end(), ps->parm_values);
    return 1;
}

}  // namespace pelox::estimate
