// Start values of all missing path coefficients at once: the moment
// equations of every receiving variable are stacked into one least-squares
// system in which a parameter shared by several paths is one unknown, so
// the proposals keep the equality.
#include <cmath>
#include <vector>

#include "numeric/blas_vectors.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "start/start_methods.h"
#include "start/start_support.h"
#include "start/unit_scale.h"

using pelox::core::memory_request_too_large;

namespace pelox::start {

using namespace startwork;

namespace {

// The smallest proposal, in the units of the path (sd of its receiving
// variable over sd of its source).
constexpr double kMinPath = 0.01;

struct Predictor {
    int32_t position;
    int32_t parm;  // free entries
    double value;  // fixed entries
    bool free;
    bool negated;
};

// The distinct parameters of the free paths (in a probe area of their own,
// released on return), and in *missing how many of them have no value; -1
// when memory is short.
int32_t count_distinct_path_parameters(const RAMFORM& f, const double* working, int* missing) {
    TaskArea probe;
    int32_t* distinct = probe.take<int32_t>(f.b.parm_count + f.gamma.parm_count);
    if (distinct == nullptr) return -1;
    int32_t D = 0;
    *missing = 0;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const int32_t parm = b.parm_entries[e].parm;
            bool seen = false;
            for (int32_t i = 0; i < D && !seen; ++i) seen = distinct[i] == parm;
            if (seen) continue;
            distinct[D++] = parm;
            if (is_missing(working[parm])) ++*missing;
        }
    }
    return D;
}

// Work areas of the method in the task pool: the stacked system, E rows of
// D columns, with the parameter and column of each row's own coefficient.
struct Work {
    double* a = nullptr;
    double* solution = nullptr;
    double* rhs = nullptr;
    double* row_sizes = nullptr;  // each row's size in the data's units
    int32_t* row_parm = nullptr;
    int32_t* row_column = nullptr;
    double* pred_coef = nullptr;  // sized with the others; unused
    int32_t* pred_pos = nullptr;  // sized with the others; unused
};

// Every area or none: false when memory is short.
bool allocate_work(TaskArea& area, int32_t E, int32_t D, int32_t n, Work* w) {
    const double bytes = (double(E) * D + n + 2.0 * E + D) * 8 + (n + 2.0 * E) * 4;
    if (!memory_request_too_large(bytes)) {
        w->a = area.take<double>(static_cast<int64_t>(E) * D);
        w->solution = area.take<double>(D);
        w->rhs = area.take<double>(E);
        w->row_sizes = area.take<double>(E);
        w->row_parm = area.take<int32_t>(E);
        w->row_column = area.take<int32_t>(E);
        w->pred_coef = area.take<double>(n);
        w->pred_pos = area.take<int32_t>(n);
    }
    return w->a != nullptr && w->solution != nullptr && w->rhs != nullptr &&
           w->row_sizes != nullptr && w->row_parm != nullptr && w->row_column != nullptr &&
           w->pred_coef != nullptr && w->pred_pos != nullptr;
}

// The predictors of the variable at v: its free paths, then (when it has
// any) its fixed ones.  False when a covariance of v with a predictor is
// missing.
bool list_predictors(const RAMFORM& f, const int32_t* positions, const double* moments, int32_t v,
                     std::vector<Predictor>& preds) {
    auto cov = [&](int32_t i, int32_t j) { return moments[packed_index(i, j)]; };
    preds.clear();
    bool usable = true;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count && usable; ++e) {
            const PARMENTRY& pe = b.parm_entries[e];
            if (positions[pe.row] != v) continue;
            const int32_t x = positions[path_source(f, block, pe.column)];
            if (is_missing(cov(v, x))) usable = false;
            preds.push_back(Predictor{x, pe.parm, 0.0, true, entry_negated(f, block, e)});
        }
    }
    if (!usable || preds.empty()) return false;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.fixed_count && usable; ++e) {
            const FIXEDENTRY& fe = b.fixed_entries[e];
            if (positions[fe.row] != v) continue;
            const int32_t x = positions[path_source(f, block, fe.column)];
            if (is_missing(cov(v, x))) usable = false;
            preds.push_back(Predictor{x, -1, fe.value, false, false});
        }
    }
    return usable;
}

// The stacked system: R committed rows over P columns, one column per
// distinct parameter met so far.
struct StackedSystem {
    const Work& w;
    int32_t D;
    int32_t R = 0;
    int32_t P = 0;
    std::vector<int32_t> column_parm{};  // parameter of each column
    std::vector<int32_t> cols{};         // column of each free predictor of one variable

    // The moment equations of the variable at v, one per predictor, in
    // scratch rows past the committed ones; committed only when every
    // covariance among the predictors is known.
    void add_equations(const double* moments, int32_t v, const std::vector<Predictor>& preds) {
        auto cov = [&](int32_t i, int32_t j) { return moments[packed_index(i, j)]; };
        const int32_t k = static_cast<int32_t>(preds.size());
        // Columns: an earlier row's column for the same parameter, or a new one.
        cols.assign(k, -1);
        int32_t new_columns = 0;
        for (int32_t m = 0; m < k; ++m) {
            if (!preds[m].free) continue;
            for (int32_t c = 0; c < P + new_columns && cols[m] < 0; ++c) {
                if (column_parm[c] == preds[m].parm) cols[m] = c;
            }
            if (cols[m] < 0) {
                column_parm.push_back(preds[m].parm);
                cols[m] = P + new_columns++;
            }
        }
        bool usable = true;
        for (int32_t m = 0; m < k && usable; ++m) {
            double* row = w.a + static_cast<int64_t>(R + m) * D;
            for (int32_t c = 0; c < D; ++c) row[c] = 0.0;
            double r = cov(v, preds[m].position);
            for (int32_t M = 0; M < k; ++M) {
                const double c = cov(preds[m].position, preds[M].position);
                if (is_missing(c)) {
                    usable = false;
                    break;
                }
                if (preds[M].free)
                    row[cols[M]] += preds[M].negated ? -c : c;
                else
                    r -= preds[M].value * c;
            }
            w.rhs[R + m] = r;
            w.row_sizes[R + m] = std::sqrt(std::fabs(cov(v, v))) *
                                 std::sqrt(std::fabs(cov(preds[m].position, preds[m].position)));
            w.row_parm[R + m] = preds[m].free ? preds[m].parm : -1;
            w.row_column[R + m] = preds[m].free ? cols[m] : -1;
        }
        if (!usable) {
            column_parm.resize(P);  // leaves no trace
            return;
        }
        R += k;
        P += new_columns;
    }

    // The least-squares solution into w.solution.
    StartOutcome solve(double tolerance) const {
        if (P == 0 || R < P) return StartOutcome::kNothingProposed;
        std::vector<double> g(packed_size(P), 0.0);
        if (R > P) {
            // Each row in units of its own, a moment of one dependent
            // variable with one predictor: weighed alike (start_support.h).
            divide_rows(w.a, D, R, P, w.rhs, w.row_sizes);
            normal_equations(w.a, D, R, P, w.rhs, g.data(), w.solution);
        } else {
            for (int32_t i = 0; i < P; ++i) {
                for (int32_t j = 0; j <= i; ++j)
                    g[packed_index(i, j)] = w.a[static_cast<int64_t>(j) * D + i];
                w.solution[i] = w.rhs[i];
            }
        }
        if (solve_spd_equilibrated(P, tolerance, g.data(), w.solution) != SpdSolve::kSolved)
            return StartOutcome::kSingular;
        return StartOutcome::kProposed;
    }

    // The solution of each parameter still without a value to every free
    // path entry that carries it, at least kMinPath in the units of that
    // entry's path.
    bool propose(const RAMFORM& f, const double* moments, const int32_t* positions,
                 const double* working) const {
        bool proposed = false;
        for (int32_t r = 0; r < R; ++r) {
            const int32_t parm = w.row_parm[r];
            if (parm < 0 || !is_missing(working[parm])) continue;
            const double value = w.solution[w.row_column[r]];
            for (int32_t block : {RAM_B, RAM_GAMMA}) {
                const SPARSEBLOCK& b = ram_block(f, block);
                double* starts = f.entry_starts[block];
                if (starts == nullptr) continue;
                for (int32_t e = 0; e < b.parm_count; ++e) {
                    const PARMENTRY& pe = b.parm_entries[e];
                    if (pe.parm != parm) continue;
                    const double unit = path_unit(moments, positions[pe.row],
                                                  positions[path_source(f, block, pe.column)]);
                    starts[e] = at_least(value, kMinPath * unit);
                    proposed = true;
                }
            }
        }
        return proposed;
    }
};

}  // namespace

StartOutcome estimate_path_starts_joint(RAMFORM* form, double* moments, const int32_t* positions,
                                        double* working, double tolerance, STARTRESULT* result) {
    const RAMFORM& f = *form;
    const int32_t n = variable_count(f);
    int missing = 0;
    const int32_t D = count_distinct_path_parameters(f, working, &missing);
    if (D < 0) {
        result->slot[START_NO_MEMORY] = 1;
        return StartOutcome::kNoMemory;
    }
    if (missing == 0) return StartOutcome::kNothingProposed;
    const int32_t E = f.b.parm_count + f.gamma.parm_count + f.b.fixed_count + f.gamma.fixed_count;
    TaskArea area;
    Work w;
    if (!allocate_work(area, E, D, n, &w)) {
        area.release();
        result->slot[START_NO_MEMORY] = 1;
        return StartOutcome::kNoMemory;
    }
    StackedSystem system{w, D};
    std::vector<Predictor> preds;
    for (int32_t v = 0; v < n; ++v) {
        if (list_predictors(f, positions, moments, v, preds))
            system.add_equations(moments, v, preds);
    }
    const StartOutcome solved = system.solve(tolerance);
    if (solved != StartOutcome::kProposed) return solved;
    return system.propose(f, moments, positions, working) ? StartOutcome::kProposed
                                                          : StartOutcome::kNothingProposed;
}

}  // namespace pelox::start
