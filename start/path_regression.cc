// Start values of path coefficients one equation at a time: each variable
// into which a path with a missing coefficient leads is regressed on its
// predictors through the working moment matrix, fixed paths entering with
// their values.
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

// One predictor of the current equation.
struct Predictor {
    int32_t position;
    int32_t block;  // free entries: the block and entry index
    int32_t entry;
    double value;  // fixed entries: the coefficient
    bool free;
    bool negated;
};

// The largest equation among the variables with a missing coefficient:
// most free predictors (pmax) and most predictors (kmax).
void equation_sizes(const RAMFORM& f, const double* working, int32_t* pmax, int32_t* kmax) {
    *pmax = *kmax = 0;
    for (int32_t v = 0; v < variable_count(f); ++v) {
        int32_t free_count = 0, missing = 0, fixed_count = 0;
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            for (int32_t e = 0; e < b.parm_count; ++e) {
                if (b.parm_entries[e].row != v) continue;
                ++free_count;
                if (is_missing(working[b.parm_entries[e].parm])) ++missing;
            }
            for (int32_t e = 0; e < b.fixed_count; ++e)
                fixed_count += b.fixed_entries[e].row == v ? 1 : 0;
        }
        if (missing == 0) continue;
        if (free_count > *pmax) *pmax = free_count;
        if (free_count + fixed_count > *kmax) *kmax = free_count + fixed_count;
    }
}

// Work areas of the method in the task pool.
struct Work {
    double* a = nullptr;  // one equation's system, k x P row-major
    double* rhs = nullptr;
    double* scratch = nullptr;  // sized with the others; unused
    double* solution = nullptr;
    int32_t* predictor_positions = nullptr;  // sized with the others; unused
    int32_t* parms = nullptr;                // sized with the others; unused
};

// Every area or none: false when memory is short.
bool allocate_work(TaskArea& area, int32_t pmax, int32_t kmax, Work* w) {
    const double bytes = (8.0 * pmax + 24.0) * kmax + 8.0 * kmax;
    if (!memory_request_too_large(bytes)) {
        w->a = area.take<double>(static_cast<int64_t>(pmax) * kmax);
        w->rhs = area.take<double>(kmax);
        w->scratch = area.take<double>(kmax);
        w->solution = area.take<double>(pmax);
        w->predictor_positions = area.take<int32_t>(kmax);
        w->parms = area.take<int32_t>(kmax);
    }
    return w->a != nullptr && w->rhs != nullptr && w->scratch != nullptr &&
           w->solution != nullptr && w->predictor_positions != nullptr && w->parms != nullptr;
}

// The predictors of the variable at pos: its free paths (list 0, then list
// 1), then its fixed paths with a value that is not zero.  False when the
// variable has no free coefficient without a value, a covariance with a
// predictor is missing, or there are more than kmax predictors.
bool list_predictors(const RAMFORM& f, const int32_t* positions, const double* moments,
                     const double* working, int32_t pos, int32_t kmax,
                     std::vector<Predictor>& preds) {
    auto cov = [&](int32_t i, int32_t j) { return moments[packed_index(i, j)]; };
    auto full = [&] { return static_cast<int32_t>(preds.size()) >= kmax; };
    preds.clear();
    int missing = 0;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const PARMENTRY& pe = b.parm_entries[e];
            if (positions[pe.row] != pos) continue;
            const int32_t x = positions[path_source(f, block, pe.column)];
            if (is_missing(cov(pos, x)) || full()) return false;
            preds.push_back(Predictor{x, block, e, 0.0, true, entry_negated(f, block, e)});
            if (is_missing(working[pe.parm])) ++missing;
        }
    }
    if (missing == 0) return false;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.fixed_count; ++e) {
            const FIXEDENTRY& fe = b.fixed_entries[e];
            if (positions[fe.row] != pos || !(std::fabs(fe.value) > kTinyNormal)) continue;
            const int32_t x = positions[path_source(f, block, fe.column)];
            if (is_missing(cov(pos, x)) || full()) return false;
            preds.push_back(Predictor{x, block, e, fe.value, false, false});
        }
    }
    return true;
}

// The regression of the variable at pos on its P free predictors (the
// first P of preds), the fixed ones moved to the right with their values;
// the coefficients into w.solution.  False when a covariance among the
// predictors is missing or the system is singular.
bool solve_equation(const double* moments, int32_t pos, const std::vector<Predictor>& preds,
                    int32_t P, double tolerance, const Work& w, std::vector<double>& square) {
    auto cov = [&](int32_t i, int32_t j) { return moments[packed_index(i, j)]; };
    const int32_t k = static_cast<int32_t>(preds.size());
    std::vector<double> sizes(static_cast<size_t>(k));
    for (int32_t m = 0; m < k; ++m) {
        const int32_t xm = preds[m].position;
        sizes[m] = std::sqrt(std::fabs(cov(xm, xm)));
        double bm = cov(pos, xm);
        for (int32_t j = 0; j < k; ++j) {
            const double c = cov(xm, preds[j].position);
            if (is_missing(c)) return false;
            if (preds[j].free)
                w.a[m * P + j] = preds[j].negated ? -c : c;
            else
                bm -= preds[j].value * c;
        }
        w.rhs[m] = bm;
    }
    square.assign(packed_size(P), 0.0);
    least_squares_system(w.a, k, P, w.rhs, square.data(), w.solution, sizes.data());
    return solve_spd_equilibrated(P, tolerance, square.data(), w.solution) == SpdSolve::kSolved;
}

// Each solved coefficient whose parameter has no value yet goes to every
// free entry into the variable at pos that carries the parameter.
bool propose_paths(const RAMFORM& f, const double* moments, const int32_t* positions,
                   const double* working, int32_t pos, const std::vector<Predictor>& preds,
                   int32_t P, const double* solution) {
    bool proposed = false;
    for (int32_t j = 0; j < P; ++j) {
        const Predictor& pj = preds[j];
        const int32_t parm = ram_block(f, pj.block).parm_entries[pj.entry].parm;
        if (!is_missing(working[parm])) continue;
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            double* starts = f.entry_starts[block];
            if (starts == nullptr) continue;
            for (int32_t e = 0; e < b.parm_count; ++e) {
                const PARMENTRY& pe = b.parm_entries[e];
                if (positions[pe.row] != pos || pe.parm != parm) continue;
                const int32_t source = positions[path_source(f, block, pe.column)];
                starts[e] = at_least(solution[j], kMinPath * path_unit(moments, pos, source));
                proposed = true;
            }
        }
    }
    return proposed;
}

}  // namespace

StartOutcome estimate_path_starts_regression(RAMFORM* form, double* moments,
                                             const int32_t* positions, double* working,
                                             double tolerance, STARTRESULT* result) {
    const RAMFORM& f = *form;
    int32_t pmax = 0, kmax = 0;
    equation_sizes(f, working, &pmax, &kmax);
    if (pmax == 0) return StartOutcome::kNothingProposed;
    TaskArea area;
    Work w;
    if (!allocate_work(area, pmax, kmax, &w)) {
        area.release();
        result->slot[START_NO_MEMORY] = 1;
        return StartOutcome::kNoMemory;
    }
    bool proposed = false;
    std::vector<Predictor> preds;
    std::vector<double> square;
    for (int32_t pos = 0; pos < variable_count(f); ++pos) {
        if (!list_predictors(f, positions, moments, working, pos, kmax, preds)) continue;
        int32_t P = 0;
        while (P < static_cast<int32_t>(preds.size()) && preds[P].free) ++P;
        if (!solve_equation(moments, pos, preds, P, tolerance, w, square)) continue;
        if (propose_paths(f, moments, positions, working, pos, preds, P, w.solution))
            proposed = true;
    }
    return proposed ? StartOutcome::kProposed : StartOutcome::kNothingProposed;
}

}  // namespace pelox::start
