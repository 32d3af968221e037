// The programming statements re-run for the objective evaluator.
#include "evaluate/program_dependents.h"

#include <algorithm>
#include <cmath>

#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "host/program_records.h"
#include "pelox_codes.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::evaluate {

namespace {

// The run preparation and the run arguments of an objective evaluation: no
// required inputs or results, stop at the first fault.
constexpr int32_t kRunKind = 1;
constexpr int32_t kStopAtFirstFault = 1;
constexpr int kReportedProblems = 99;

// The print level at which the optimizer's runs show the statements' problems.
constexpr double kOptimizerReportLevel = 2.0;

// The problems of a run are shown when PERROR asks for every run, or while
// the optimizer runs at a low print level (its own tables then say little).
bool run_problems_visible(const PROCSTATE* ps) {
    if (ps->options != nullptr && opt_on(ps->options, procopt::kPerror)) return true;
    if (!ps->optimization_running) return false;
    const double level = std::trunc(ps->optimizer_print_level);
    return std::islessequal(level, kOptimizerReportLevel);
}

void report_run_problems(PROCSTATE* ps, int32_t status, int32_t faults, int32_t notes) {
    if (!run_problems_visible(ps)) return;
    if (status != 0) host_report_run_status(status);
    if (faults != 0) {
        host_emit_message(msg::kCatalogue, msg::kProgramProblems);
        host_report_first_run_problems(1, kReportedProblems, ps->session);
    }
    if (notes != 0) {
        host_emit_message(msg::kCatalogue, msg::kProgramProblems);
        host_report_second_run_problems(ps->session);
    }
}

// The run's status: the values were computed (0 to 2), could not be
// computed here (3), or the statements cannot run at all (4, stops the step).
int32_t run_statements(PROCSTATE* ps, bool derivatives) {
    int32_t faults = 0;
    int32_t notes = 0;
    host_prepare_program_run(kRunKind, 0, 0, ps->session);
    const int status = host_run_program(0, 0, 0, 0, 0, derivatives ? 1 : 0, kStopAtFirstFault, 0,
                                        &faults, &notes, ps->session);
    report_run_problems(ps, status, faults, notes);
    if (status == PGMRUN_CANNOT_COMPUTE) {
        host_emit_message(msg::kCatalogue, ps->bridge_active ? msg::kCannotComputeOptimizing
                                                             : msg::kDependentsCannotCompute);
    } else if (status == PGMRUN_FATAL) {
        host_emit_message(msg::kCatalogue, ps->bridge_active ? msg::kCannotRunOptimizing
                                                             : msg::kDependentsCannotRun);
        ps->rc = RC_MATRIX_ERRORS;
        host_stop_step(RC_MATRIX_ERRORS, 0);
    }
    return status;
}

// du/dtheta from the first-derivative table: dependent j has counts[j]
// entries after those of the earlier ones; entry e names input entries[e]
// and holds its derivative in the nested symbol e.  Inputs that are no
// parameter (PARAMETERS values) have no column.  False when a derivative is
// missing.
bool read_jacobian(const PROCSTATE* ps, double* jacobian) {
    const int32_t ni = ps->indep_parm_count, n = ps->parm_count;
    std::fill(jacobian, jacobian + static_cast<int64_t>(n - ni) * ni, 0.0);
    const PGMSYMTABLE* a = ps->dependent_first_derivatives;
    if (a == nullptr || a->first.count == 0) return true;
    if (ps->dependent_parameter_map == nullptr || ps->derivative_input_map == nullptr) return false;
    int32_t e = 0;
    for (int32_t j = 0; j < a->first.count; ++j) {
        const int32_t row = ps->dependent_parameter_map[j] - ni;
        for (int32_t c = 0; c < a->counts[j]; ++c, ++e) {
            const int32_t col = ps->derivative_input_map[a->entries[e]];
            if (col < 0 || col >= ni || row < 0 || row >= n - ni) continue;
            const double d = *a->nested.symbols[e]->value;
            if (!std::isfinite(d)) return false;
            jacobian[static_cast<int64_t>(row) * ni + col] += d;
        }
    }
    return true;
}

// d2u/dtheta2 from the second-derivative table: first-derivative entry e
// owns counts[e] items after those of the earlier entries; item t names the
// second input entries[t] and holds its value in the nested symbol t.  The
// lower triangle (k <= j) of each dependent's block is filled.
bool read_second_derivatives(const PROCSTATE* ps, double* second) {
    const int32_t ni = ps->indep_parm_count, n = ps->parm_count;
    std::fill(second, second + static_cast<int64_t>(n - ni) * ni * ni, 0.0);
    const PGMSYMTABLE* a = ps->dependent_first_derivatives;
    const PGMSYMTABLE* b = ps->dependent_second_derivatives;
    if (a == nullptr || b == nullptr) return true;
    int32_t e = 0, t = 0;
    for (int32_t j = 0; j < a->first.count; ++j) {
        const int32_t row = ps->dependent_parameter_map[j] - ni;
        for (int32_t c = 0; c < a->counts[j]; ++c, ++e) {
            const int32_t col = ps->derivative_input_map[a->entries[e]];
            for (int32_t q = 0; q < b->counts[e]; ++q, ++t) {
                const int32_t k = ps->derivative_input_map[b->entries[t]];
                if (col < 0 || col >= ni || k < 0 || k > col || row < 0 || row >= n - ni) continue;
                const double d = *b->nested.symbols[t]->value;
                if (!std::isfinite(d)) return false;
                second[(static_cast<int64_t>(row) * ni + col) * ni + k] += d;
            }
        }
    }
    return true;
}

}  // namespace

bool dependent_jacobian_quietly(PROCSTATE* ps, double* jacobian) {
    int32_t faults = 0;
    int32_t notes = 0;
    host_prepare_program_run(kRunKind, 0, 0, ps->session);
    const int status =
        host_run_program(0, 0, 0, 0, 0, 1, kStopAtFirstFault, 0, &faults, &notes, ps->session);
    if (status >= PGMRUN_CANNOT_COMPUTE || faults != 0) return false;
    for (int32_t i = ps->indep_parm_count; i < ps->parm_count; ++i)
        if (!std::isfinite(ps->parm_values[i])) return false;
    return read_jacobian(ps, jacobian);
}

int32_t program_second_derivatives(void* user, double* second) {
    const PROCSTATE* ps = static_cast<const PROCSTATE*>(user);
    return read_second_derivatives(ps, second) ? 0 : PGMRUN_MISSING_RESULTS;
}

DependentLink program_dependent_link(PROCSTATE* ps) {
    DependentLink link;
    link.count = ps->parm_count - ps->indep_parm_count;
    if (link.count <= 0) {
        link.count = 0;
        return link;
    }
    link.evaluate = run_program_dependents;
    if (ps->dependent_second_derivatives != nullptr) link.second = program_second_derivatives;
    link.user = ps;
    return link;
}

int32_t run_program_dependents(void* user, double* values, double* jacobian, bool derivatives) {
    PROCSTATE* ps = static_cast<PROCSTATE*>(user);
    const int32_t ni = ps->indep_parm_count, n = ps->parm_count;
    // The statements read and write the parameter table's cells.
    if (values != ps->parm_values) std::copy(values, values + ni, ps->parm_values);
    const int32_t status = run_statements(ps, derivatives);
    if (status == PGMRUN_CANNOT_COMPUTE) return PGMRUN_CANNOT_COMPUTE;
    if (values != ps->parm_values)
        std::copy(ps->parm_values + ni, ps->parm_values + n, values + ni);
    for (int32_t i = ni; i < n; ++i)
        if (!std::isfinite(values[i])) return PGMRUN_MISSING_RESULTS;
    if (derivatives && !read_jacobian(ps, jacobian)) return PGMRUN_MISSING_RESULTS;
    return 0;
}

bool refresh_program_functions(PROCSTATE* ps) {
    if (ps == nullptr || ps->session == nullptr) return true;
    if (ps->function_derivatives == nullptr && ps->dependent_first_derivatives == nullptr)
        return true;
    return run_statements(ps, true) != PGMRUN_CANNOT_COMPUTE;
}

}  // namespace pelox::evaluate
