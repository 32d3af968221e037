// The LM test of releasing dependent-parameter places and its table
// "LagrangeDepParmEquality".
#include "output/lmtest/lm_dep_parm_test.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "evaluate/program_dependents.h"
#include "host/data_records.h"
#include "host/message_numbers.h"
#include "host/program_records.h"
#include "output/lmtest/lm_later_tests.h"
#include "output/lmtest/lm_release_solver.h"
#include "output/lmtest/lm_release_table.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "procstate.h"

using pelox::evaluate::program_second_derivatives;
using pelox::evaluate::run_program_dependents;
using namespace pelox::core;

namespace pelox::output {

namespace {

using pelox::packed_index;

constexpr int kRcProgramFailed = 1012;
constexpr int32_t kSiteDependentWork = 2233;
constexpr int32_t kRunKind = 1;
constexpr int32_t kStopAtFirstFault = 1;

// One run of the programming statements at the current parameter values,
// without derivatives: their status (below 3 computed, 3 not computable
// here, 4 cannot run).
int32_t run_statements(PROCSTATE* ps) {
    int32_t faults = 0, notes = 0;
    host_prepare_program_run(kRunKind, 0, 0, ps->session);
    return host_run_program(0, 0, 0, 0, 0, 0, kStopAtFirstFault, 0, &faults, &notes, ps->session);
}

// The derivatives of every dependent parameter at the current values: dk/dt
// (rows of n) and, when the statements have a second-derivative table,
// d2k/dt2 (n x n per dependent parameter, its lower triangle by parameter
// index; empty without, or when they cannot be read).  The values are left as they were.
struct DependentDerivatives {
    std::vector<double> first, second;
};

bool dependent_derivatives(PROCSTATE* ps, DependentDerivatives& d) {
    const int32_t n = ps->indep_parm_count, all = ps->parm_count;
    d.first.assign(static_cast<size_t>(all - n) * n, 0.0);
    d.second.clear();
    if (ps->session == nullptr) return false;
    const std::vector<double> kept(ps->parm_values, ps->parm_values + all);
    const bool ok = run_program_dependents(ps, ps->parm_values, d.first.data(), true) == 0;
    // Second derivatives that cannot be read here did not enter the
    // information either (the objective drops them alike).
    if (ok && ps->dependent_second_derivatives != nullptr) {
        d.second.assign(static_cast<size_t>(all - n) * n * n, 0.0);
        if (program_second_derivatives(ps, d.second.data()) != 0) d.second.clear();
    }
    std::copy(kept.begin(), kept.end(), ps->parm_values);
    return ok;
}

// dk/dt_i of dependent parameter k for its terms t, and d2k/dt_i dt_p
// (m x m, symmetric) when there are second derivatives.
void node_derivatives(const DependentDerivatives& d, int32_t k, int32_t n,
                      const std::vector<int32_t>& t, std::vector<double>& f,
                      std::vector<double>& s) {
    const auto m = static_cast<int32_t>(t.size());
    const size_t row = static_cast<size_t>(k - n);
    f.assign(static_cast<size_t>(m), 0.0);
    for (int32_t i = 0; i < m; ++i) f[i] = d.first[row * n + t[i]];
    s.clear();
    if (d.second.empty()) return;
    s.assign(static_cast<size_t>(m) * m, 0.0);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t p = 0; p < m; ++p) {
            const int32_t hi = std::max(t[i], t[p]), lo = std::min(t[i], t[p]);
            s[static_cast<size_t>(i) * m + p] = d.second[(row * n + hi) * n + lo];
        }
}

// Sweeps v on the pivots, each judged against its variance d0 before any
// sweep (relative_sweep_tolerance).
void sweep_on(double* v, const std::vector<int32_t>& pivots, int32_t n, char* status, double* work,
              double tol, const std::vector<double>& d0) {
    for (int32_t t : pivots)
        host_sweep_matrix(v, t, n, status, work,
                          relative_sweep_tolerance(tol, d0[t], status[t] == hostdata::kSweptByte));
}

}  // namespace

void adjust_for_released_location(const double* f, const double* s, double* x, double* q, double* r,
                                  int32_t m, int32_t n) {
    const double g = x[m];
    const double c = q[packed_index(m, m)];
    const double* rm = r + static_cast<size_t>(m) * n;
    for (int32_t i = 0; i < m; ++i) {
        x[i] -= g * f[i];
        for (int32_t l = 0; l < m; ++l) {
            const double ql = q[packed_index(m, l)];
            q[packed_index(i, l)] -= (l == i ? 2.0 : 1.0) * f[i] * ql;
        }
        double* ri = r + static_cast<size_t>(i) * n;
        for (int32_t u = 0; u < n; ++u) ri[u] -= f[i] * rm[u];
    }
    for (int32_t i = 0; i < m; ++i)
        for (int32_t p = i; p < m; ++p) q[packed_index(p, i)] -= f[i] * c * f[p];
    // The place's share g d2k/dt_i dt_p of the second-derivative terms,
    // each pair once.
    if (s == nullptr) return;
    for (int32_t i = 0; i < m; ++i)
        for (int32_t p = 0; p <= i; ++p)
            q[packed_index(i, p)] -= s[static_cast<size_t>(i) * m + p] * g;
}

namespace {

// The table's shape and, in list order, the label of every place of a
// dependent parameter.
ReleaseTableShape dependent_table_shape(const PROCSTATE* ps, const EqParmList& list, int method,
                                        std::vector<ReleaseLabel>& labels) {
    const int32_t n = ps->indep_parm_count;
    ReleaseTableShape shape;
    shape.name = "LagrangeDepParmEquality";
    shape.label_text = msg::kTextDependentLabel;
    shape.dependent = true;
    shape.model_column = ps->model_count >= 1 && ps->models[0].number >= 1;
    shape.no_p = method == METHOD_ULS || method == METHOD_DWLS;
    for (const EqParmNode& node : list.nodes) {
        if (node.parameter < n) continue;
        shape.name_width =
            std::max(shape.name_width, static_cast<int>(ps->parm_names[node.parameter].length));
        for (int32_t t : node.terms)
            shape.independent_width =
                std::max(shape.independent_width, static_cast<int>(ps->parm_names[t].length));
        for (const EqPlace& p : node.places) labels.push_back(label_release_place(ps, p));
    }
    return shape;
}

// The joint problem of the node's terms t and its place j in x, Q and R
// (laid out as adjust_for_released_location takes them), adjusted for the
// released place, with the columns of the t_i in R cleared.
void build_release_problem(const EqParmNode& node, size_t j, const std::vector<double>& f,
                           const std::vector<double>& second, const double* g, const double* h,
                           int32_t n, double* x, double* q, double* r) {
    const std::vector<int32_t>& t = node.terms;
    const auto m = static_cast<int32_t>(t.size());
    const size_t l_count = node.places.size();
    const double* b = node.cross.data() + j * n;
    const double own = node.block[j * l_count + j];
    for (int32_t i = 0; i < m; ++i) {
        x[i] = g[t[i]];
        for (int32_t l = 0; l <= i; ++l) q[packed_index(i, l)] = h[packed_index(t[i], t[l])];
        // The place's cross term with t_i, net of its own term.
        q[packed_index(m, i)] = b[t[i]] - f[i] * own;
        for (int32_t u = 0; u < n; ++u)
            r[static_cast<size_t>(i) * n + u] = h[packed_index(t[i], u)];
    }
    x[m] = node.gradient[j];
    q[packed_index(m, m)] = own;
    for (int32_t u = 0; u < n; ++u) r[static_cast<size_t>(m) * n + u] = b[u];
    adjust_for_released_location(f.data(), second.empty() ? nullptr : second.data(), x, q, r, m, n);
    for (int32_t i = 0; i <= m; ++i)
        for (int32_t ti : t) r[static_cast<size_t>(i) * n + ti] = 0.0;
}

enum class DependentRow { kAdded, kStepStopped };

// The row of the released place: its statistic and, when the problem is
// not singular, the value the statements give the dependent parameter after
// the expected changes of its terms.  The values are back at kept after it;
// a run that cannot run at all stops the step.
DependentRow add_dependent_row(PROCSTATE* ps, ReleaseTable& table, const EqParmNode& node, size_t j,
                               const ReleaseLabel& label, const LmReleaseResult& res,
                               const std::vector<double>& kept) {
    const int32_t k = node.parameter;
    const std::vector<int32_t>& t = node.terms;
    const auto m = static_cast<int32_t>(t.size());
    const NAMEREF& name = ps->parm_names[k];
    ReleaseRow& row = table.cells();
    fill_fixed_cell(row.name, 32, name.name, static_cast<int>(name.length));
    fill_fixed_cell(row.independent, 32, "", 0);
    const double old_value = kept[k];
    row.value = old_value;
    row.model = node.places[j].model_number;
    row.term = 1;
    table.set_place(label);
    row.lm = res.singular ? missing_value() : res.lm;
    row.p = release_p_value(row.lm);
    row.change = row.rel_change = row.new_value = row.rel_value = missing_value();
    if (!res.singular) {
        for (int32_t i = 0; i < m; ++i) ps->parm_values[t[i]] += res.change[i];
        const int32_t rc = run_statements(ps);
        if (rc < PGMRUN_CANNOT_COMPUTE && !is_missing(ps->parm_values[k])) {
            row.new_value = ps->parm_values[k];
            row.change = row.new_value - old_value;
            row.rel_change = res.change[m];
            row.rel_value = old_value + row.rel_change;
        } else if (rc == PGMRUN_FATAL) {
            std::copy(kept.begin(), kept.end(), ps->parm_values);
            host_emit_message(msg::kCatalogue, msg::kLmDependentRunFailed, name.length, name.name);
            raise_rc(ps, kRcProgramFailed);
            host_stop_step(kRcProgramFailed, 0);
            return DependentRow::kStepStopped;
        } else {
            host_emit_message(msg::kCatalogue, msg::kLmDependentCannotCompute, name.length,
                              name.name);
        }
    }
    table.add_row();
    if (!res.singular) {
        std::copy(kept.begin(), kept.end(), ps->parm_values);
        run_statements(ps);
    }
    return DependentRow::kAdded;
}

// The rows of the independent parameters t_i: their expected changes.
void add_independent_rows(const PROCSTATE* ps, ReleaseTable& table, const std::vector<int32_t>& t,
                          const LmReleaseResult& res, const std::vector<double>& kept) {
    ReleaseRow& row = table.cells();
    table.clear_place();
    row.lm = row.p = row.rel_change = row.rel_value = make_missing_underscore();
    for (size_t i = 0; i < t.size(); ++i) {
        const NAMEREF& ind = ps->parm_names[t[i]];
        fill_fixed_cell(row.independent, 32, ind.name, static_cast<int>(ind.length));
        row.value = kept[t[i]];
        row.change = res.singular ? missing_value() : res.change[i];
        row.new_value = res.singular ? missing_value() : row.value + res.change[i];
        table.add_row();
    }
}

}  // namespace

int print_lagrange_dep_parm_equality(PROCSTATE* ps, const EqParmList& list, double* v,
                                     const double* h, const double* g, int method,
                                     int32_t* pool_handle) {
    if (ps == nullptr) return 0;
    const int32_t n = ps->indep_parm_count, all = ps->parm_count;
    int32_t widest = 0;
    for (const EqParmNode& node : list.nodes)
        if (node.parameter >= n) widest = std::max(widest, static_cast<int32_t>(node.terms.size()));
    const int32_t t_max = widest + 1;
    // Block A: changes; block B: x, Q and R.
    const int32_t b_doubles = t_max + static_cast<int32_t>(pelox::packed_size(t_max)) + t_max * n;
    auto* block_b = pool_array_or_null<double>(TEMPMEM, b_doubles, kSiteDependentWork, pool_handle);
    if (block_b == nullptr) return -1;

    std::vector<ReleaseLabel> labels;
    const ReleaseTableShape shape = dependent_table_shape(ps, list, method, labels);
    if (labels.empty()) return 0;
    ReleaseTable table(ps, shape, labels);
    char* status = nullptr;
    double* work = nullptr;
    if (n > 0) {
        PoolArena room(TEMPMEM, pool_handle, kSiteDependentWork, PoolArena::kMayRefuse);
        status = room.take<char>(n);
        work = room.take<double>(n);
        if (status == nullptr || work == nullptr) return -1;
        std::memset(status, hostdata::kUnsweptByte, static_cast<size_t>(n));
    }
    DependentDerivatives derivatives;
    const bool have_derivatives = dependent_derivatives(ps, derivatives);
    const double tol = ps->options->values[procopt::kSlotSingular].value.number;
    std::vector<double> d0(static_cast<size_t>(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) d0[i] = std::fabs(v[packed_index(i, i)]);
    const double total_n = ps->sample_multiplier;
    // The values the test starts from, copied back after every program
    // run: adding and subtracting a change need not give the value back.
    const std::vector<double> kept(ps->parm_values, ps->parm_values + all);
    size_t label_at = 0;
    for (const EqParmNode& node : list.nodes) {
        if (node.parameter < n) continue;
        const std::vector<int32_t>& t = node.terms;
        const auto m = static_cast<int32_t>(t.size());
        const int32_t tt = m + 1;
        std::vector<double> f(static_cast<size_t>(m), 0.0), second;
        if (have_derivatives) node_derivatives(derivatives, node.parameter, n, t, f, second);
        // V swept on the independent parameters: the inverse information
        // of the others.
        if (n > 0) sweep_on(v, t, n, status, work, tol, d0);
        for (size_t j = 0; j < node.places.size(); ++j) {
            double* x = block_b;
            double* q = x + tt;
            double* r = q + pelox::packed_size(tt);
            std::fill(block_b, block_b + b_doubles, 0.0);
            build_release_problem(node, j, f, second, g, h, n, x, q, r);
            LmReleaseBlock blk;
            blk.m = n;
            blk.k = tt;
            blk.x = x;
            blk.b = r;
            blk.a = q;
            blk.c = v;
            const LmReleaseResult res = solve_lm_release_block(blk, total_n, tol);
            if (add_dependent_row(ps, table, node, j, labels[label_at++], res, kept) ==
                DependentRow::kStepStopped)
                return 0;
            add_independent_rows(ps, table, t, res, kept);
        }
        if (n > 0) sweep_on(v, t, n, status, work, tol, d0);
    }
    table.finish();
    // Every run above started from and went back to these values.
    std::copy(kept.begin(), kept.end(), ps->parm_values);
    return 0;
}

}  // namespace pelox::output
