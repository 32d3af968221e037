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

using namespace startwork;

namespace {

constexpr double kMinPath = 0.01;

double floor_path(double c) {
    if (std::fabs(c) < kMinPath) return c < 0.0 ? -kMinPath : kMinPath;
    return c;
}

// One predictor of the current equation.
struct Predictor {
    int32_t position;
    int32_t block;  // free entries: the block and entry index
    int32_t entry;
    double value;  // fixed entries: the coefficient
    bool free;
    bool negated;
};

}  // namespace

int estimate_path_starts_regression(RAMFORM* form, double* moments, const int32_t* positions,
                                    double* working, double tolerance, STARTRESULT* result) {
    const RAMFORM& f = *form;
    const int32_t n = variable_count(f);
    // Sizes over the variables with a missing coefficient.
    int32_t pmax = 0, kmax = 0;
    for (int32_t v = 0; v < n; ++v) {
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
        if (free_count > pmax) pmax = free_count;
        if (free_count + fixed_count > kmax) kmax = free_count + fixed_count;
    }
    if (pmax == 0) return 1;

    const double bytes = (8.0 * pmax + 24.0) * kmax + 8.0 * kmax;
    TaskArea area;
    double* a = nullptr;
    double* rhs = nullptr;
    double* scratch = nullptr;
    double* solution = nullptr;
    int32_t* predictor_positions = nullptr;
    int32_t* parms = nullptr;
    if (!memory_request_too_large(bytes)) {
        a = area.get<double>(static_cast<int64_t>(pmax) * kmax);
        rhs = area.get<double>(kmax);
        scratch = area.get<double>(kmax);
        solution = area.get<double>(pmax);
        predictor_positions = area.get<int32_t>(kmax);
        parms = area.get<int32_t>(kmax);
    }
    if (a == nullptr || rhs == nullptr || scratch == nullptr || solution == nullptr ||
        predictor_positions == nullptr || parms == nullptr) {
        area.release();
        result->slot[START_NO_MEMORY] = 1;
        return kStartNoMemory;
    }
    auto cov = [&](int32_t i, int32_t j) { return moments[packed_index(i, j)]; };

    bool proposed = false;
    std::vector<Predictor> preds;
    std::vector<double> square;
    for (int32_t pos = 0; pos < n; ++pos) {
        preds.clear();
        bool usable = true;
        int missing = 0;
        // Free predictors, list 0 then list 1.
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            for (int32_t e = 0; e < b.parm_count && usable; ++e) {
                const PARMENTRY& pe = b.parm_entries[e];
                if (positions[pe.row] != pos) continue;
                const int32_t x = positions[path_source(f, block, pe.column)];
                if (is_missing(cov(pos, x)) || static_cast<int32_t>(preds.size()) >= kmax) {
                    usable = false;
                    break;
                }
                preds.push_back(Predictor{x, block, e, 0.0, true, entry_negated(f, block, e)});
                if (is_missing(working[pe.parm])) ++missing;
            }
        }
        if (!usable || missing == 0) continue;
        const int32_t P = static_cast<int32_t>(preds.size());
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            for (int32_t e = 0; e < b.fixed_count && usable; ++e) {
                const FIXEDENTRY& fe = b.fixed_entries[e];
                if (positions[fe.row] != pos || !(std::fabs(fe.value) > kTinyNormal)) continue;
                const int32_t x = positions[path_source(f, block, fe.column)];
                if (is_missing(cov(pos, x)) || static_cast<int32_t>(preds.size()) >= kmax) {
                    usable = false;
                    break;
                }
                preds.push_back(Predictor{x, block, e, fe.value, false, false});
            }
        }
        if (!usable) continue;
        const int32_t k = static_cast<int32_t>(preds.size());
        // A (k x P, row major) and B.
        for (int32_t m = 0; m < k && usable; ++m) {
            const int32_t xm = preds[m].position;
            double bm = cov(pos, xm);
            for (int32_t j = 0; j < k; ++j) {
                const double c = cov(xm, preds[j].position);
                if (is_missing(c)) {
                    usable = false;
                    break;
                }
                if (preds[j].free)
                    a[m * P + j] = preds[j].negated ? -c : c;
                else
                    bm -= preds[j].value * c;
            }
            rhs[m] = bm;
        }
        if (!usable) continue;
        square.assign(packed_size(P), 0.0);
        if (k > P) {
            for (int32_t i = 0; i < P; ++i) {
                for (int32_t j = 0; j <= i; ++j)
                    square[packed_index(i, j)] = pelox::compute_dot_strided(a + i, P, a + j, P, k);
                solution[i] = pelox::compute_dot_strided(a + i, P, rhs, 1, k);
            }
        } else {
            for (int32_t i = 0; i < P; ++i) {
                for (int32_t j = 0; j <= i; ++j) square[packed_index(i, j)] = a[i * P + j];
                solution[i] = rhs[i];
            }
        }
        double logdet = 0.0;
        if (pelox::factor_cholesky_packed(P, tolerance, &logdet, square.data()) != 0) continue;
        if (pelox::solve_lower_packed(P, 1, square.data(), solution) != 0) continue;
        for (int32_t j = 0; j < P; ++j) {
            const Predictor& pj = preds[j];
            const int32_t parm = ram_block(f, pj.block).parm_entries[pj.entry].parm;
            if (!is_missing(working[parm])) continue;
            // Every free entry into v that carries this column's parameter.
            for (int32_t block : {RAM_B, RAM_GAMMA}) {
                const SPARSEBLOCK& b = ram_block(f, block);
                double* starts = f.entry_starts[block];
                if (starts == nullptr) continue;
                for (int32_t e = 0; e < b.parm_count; ++e) {
                    if (positions[b.parm_entries[e].row] != pos || b.parm_entries[e].parm != parm)
                        continue;
                    starts[e] = floor_path(solution[j]);
                    proposed = true;
                }
            }
        }
    }
    return proposed ? 0 : 1;
}
