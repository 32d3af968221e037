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

using namespace startwork;

namespace {

constexpr double kMinPath = 0.01;

struct Predictor {
    int32_t position;
    int32_t parm;  // free entries
    double value;  // fixed entries
    bool free;
    bool negated;
};

}  // namespace

int estimate_path_starts_joint(RAMFORM* form, double* moments, const int32_t* positions,
                               double* working, double tolerance, STARTRESULT* result) {
    const RAMFORM& f = *form;
    const int32_t n = variable_count(f);
    int32_t E = 0, D = 0;
    {
        // Anything to do: the distinct parameters of the free paths.
        TaskArea probe;
        const int32_t free_total = f.b.parm_count + f.gamma.parm_count;
        int32_t* distinct = probe.get<int32_t>(free_total);
        if (distinct == nullptr) {
            result->slot[START_NO_MEMORY] = 1;
            return kStartNoMemory;
        }
        int missing = 0;
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            for (int32_t e = 0; e < b.parm_count; ++e) {
                const int32_t parm = b.parm_entries[e].parm;
                bool seen = false;
                for (int32_t i = 0; i < D && !seen; ++i) seen = distinct[i] == parm;
                if (seen) continue;
                distinct[D++] = parm;
                if (is_missing(working[parm])) ++missing;
            }
        }
        if (missing == 0) return 1;
        E = free_total + f.b.fixed_count + f.gamma.fixed_count;
    }
    const double bytes = (double(E) * D + n + 2.0 * E + D) * 8 + (n + 2.0 * E) * 4;
    TaskArea area;
    double* a = nullptr;
    double* solution = nullptr;
    double* rhs = nullptr;
    double* scratch = nullptr;
    int32_t* row_parm = nullptr;
    int32_t* row_column = nullptr;
    double* pred_coef = nullptr;
    int32_t* pred_pos = nullptr;
    if (!memory_request_too_large(bytes)) {
        a = area.get<double>(static_cast<int64_t>(E) * D);
        solution = area.get<double>(D);
        rhs = area.get<double>(E);
        scratch = area.get<double>(E);
        row_parm = area.get<int32_t>(E);
        row_column = area.get<int32_t>(E);
        pred_coef = area.get<double>(n);
        pred_pos = area.get<int32_t>(n);
    }
    if (a == nullptr || solution == nullptr || rhs == nullptr || scratch == nullptr ||
        row_parm == nullptr || row_column == nullptr || pred_coef == nullptr ||
        pred_pos == nullptr) {
        area.release();
        result->slot[START_NO_MEMORY] = 1;
        return kStartNoMemory;
    }
    auto cov = [&](int32_t i, int32_t j) { return moments[packed_index(i, j)]; };

    int32_t R = 0, P = 0;              // committed rows and columns
    std::vector<int32_t> column_parm;  // parameter of each column
    std::vector<Predictor> preds;
    std::vector<int32_t> cols;  // column of each predictor (free) this variable
    for (int32_t v = 0; v < n; ++v) {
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
        if (!usable || preds.empty()) continue;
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
        if (!usable) continue;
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
        // Rows of this variable, in scratch space past the committed rows.
        for (int32_t m = 0; m < k && usable; ++m) {
            double* row = a + static_cast<int64_t>(R + m) * D;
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
            rhs[R + m] = r;
            row_parm[R + m] = preds[m].free ? preds[m].parm : -1;
            row_column[R + m] = preds[m].free ? cols[m] : -1;
        }
        if (!usable) {
            column_parm.resize(P);  // leaves no trace
            continue;
        }
        R += k;
        P += new_columns;
    }
    if (P == 0 || R < P) return 1;
    std::vector<double> g(packed_size(P), 0.0);
    if (R > P) {
        for (int32_t i = 0; i < P; ++i) {
            for (int32_t j = 0; j <= i; ++j)
                g[packed_index(i, j)] = pelox::compute_dot_strided(a + i, D, a + j, D, R);
            solution[i] = pelox::compute_dot_strided(a + i, D, rhs, 1, R);
        }
    } else {
        for (int32_t i = 0; i < P; ++i) {
            for (int32_t j = 0; j <= i; ++j)
                g[packed_index(i, j)] = a[static_cast<int64_t>(j) * D + i];
            solution[i] = rhs[i];
        }
    }
    double logdet = 0.0;
    if (pelox::factor_cholesky_packed(P, tolerance, &logdet, g.data()) != 0) return -1;
    if (pelox::solve_lower_packed(P, 1, g.data(), solution) != 0) return -1;

    bool proposed = false;
    for (int32_t r = 0; r < R; ++r) {
        const int32_t parm = row_parm[r];
        if (parm < 0 || !is_missing(working[parm])) continue;
        double value = solution[row_column[r]];
        if (std::fabs(value) < kMinPath) value = value < 0.0 ? -kMinPath : kMinPath;
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            double* starts = f.entry_starts[block];
            if (starts == nullptr) continue;
            for (int32_t e = 0; e < b.parm_count; ++e) {
                if (b.parm_entries[e].parm != parm) continue;
                starts[e] = value;
                proposed = true;
            }
        }
    }
    return proposed ? 0 : 1;
}
