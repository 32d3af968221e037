// The constraint callbacks of the optimizer (a linear-constraint row, the
// nonlinear constraint values and their Jacobian) and the raising of the
// variance parameters when the start values cannot be evaluated.
#include <algorithm>
#include <vector>

#include "constraints.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "estimate/run_internal.h"
#include "evaluate/nonlinear_constraints.h"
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

// The first entry's row of a covariance list stored as a full triangle.
constexpr int32_t kFullTriangle = -10000;

}  // namespace

int32_t get_linear_constraint_row(BRIDGEIFACE* iface, int32_t row, double* coef, double* rhs) {
    linear_constraint_row(procstate_of(iface), row, coef, rhs);
    return 0;
}

int32_t evaluate_constraint_values(BRIDGEIFACE* iface) {
    double* out = iface->problem->results.nlc_values;
    if (out != nullptr) nonlinear_constraint_values(procstate_of(iface), out);
    return 0;
}

// Missing elements, where the statements cannot give the derivatives, send
// the optimizer to differences of the values.
int32_t evaluate_constraint_jacobian(BRIDGEIFACE* iface) {
    double* jac = iface->problem->results.nlc_jacobian;
    if (jac != nullptr) nonlinear_constraint_jacobian(procstate_of(iface), jac);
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
