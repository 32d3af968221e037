// Start values of path coefficients by two-stage least squares: every
// equation whose variables all have complete moments is regressed on its
// predictors, each predictor that itself receives paths replaced by its
// projection on the instruments (the complete variables that receive none).
#include <cmath>
#include <vector>

#include "numeric/blas_vectors.h"
#include "numeric/bunch_kaufman.h"
#include "numeric/cholesky_packed.h"
#include "numeric/matrix_vector.h"
#include "packed_index.h"
#include "start/start_methods.h"
#include "start/start_support.h"

using namespace startwork;

namespace {

constexpr double kMinPath = 0.001;

// The paths of lists 0 and 1 as one sequence: calls fn(block, entry, free,
// receiving position, source position).
template <class Fn>
void for_each_path(const RAMFORM& f, const int32_t* positions, Fn&& fn) {
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count; ++e)
            fn(block, e, true, positions[b.parm_entries[e].row],
               positions[path_source(f, block, b.parm_entries[e].column)]);
        for (int32_t e = 0; e < b.fixed_count; ++e)
            fn(block, e, false, positions[b.fixed_entries[e].row],
               positions[path_source(f, block, b.fixed_entries[e].column)]);
    }
}

struct Predictor {
    int32_t block;
    int32_t entry;
    bool free;
    int32_t number;  // 0 .. p-1 endogenous, p .. p+q-1 instrument
};

}  // namespace

int estimate_path_starts_2sls(RAMFORM* form, double* moments, const int32_t* positions,
                              int32_t* row_flags, double* working, STARTRESULT* result) {
    const RAMFORM& f = *form;
    const int32_t n = variable_count(f);
    // Applicability: no path from an incomplete row into a complete one.
    bool applies = true;
    for_each_path(f, positions, [&](int32_t, int32_t, bool, int32_t to, int32_t from) {
        if (row_flags[to] != 0 && row_flags[from] == 0) applies = false;
    });
    if (!applies) return 1;
    // Sizes and numbering over the complete variables.
    std::vector<int32_t> into(n, 0), free_into(n, 0);
    for_each_path(f, positions, [&](int32_t, int32_t, bool free, int32_t to, int32_t) {
        into[to] += 1;
        if (free) free_into[to] += 1;
    });
    int32_t F = 0, Fp = 0, p = 0, q = 0;
    std::vector<int32_t> number(n, -1);
    for (int32_t i = 0; i < n; ++i) {
        if (row_flags[i] == 0) continue;
        if (into[i] > F) F = into[i];
        if (free_into[i] > Fp) Fp = free_into[i];
        if (into[i] > 0) number[i] = p++;
    }
    std::vector<int32_t> endogenous, instruments;
    for (int32_t i = 0; i < n; ++i) {
        if (row_flags[i] == 0) continue;
        if (into[i] > 0)
            endogenous.push_back(i);
        else {
            number[i] = p + q++;
            instruments.push_back(i);
        }
    }
    // The caller's flags are ours from here on: the number of each variable.
    for (int32_t i = 0; i < n; ++i) row_flags[i] = number[i] >= 0 ? number[i] + 1 : 0;
    if (p == 0 || q == 0) return 1;

    const double bytes = (2.0 * F + double(F) * Fp + (p + q) + double(p) * q + p * (p + 1) / 2.0 +
                          q * (q + 1) / 2.0) *
                             8 +
                         (F + Fp) * 4.0 + 48;
    TaskArea area;
    double* info = nullptr;
    double* shh = nullptr;
    double* sxx = nullptr;
    double* syx = nullptr;
    double* z = nullptr;
    double* rhs = nullptr;
    double* sol = nullptr;
    double* work = nullptr;
    int32_t* pivots = nullptr;
    int32_t* pred_list = nullptr;
    if (!memory_request_too_large(bytes)) {
        info = area.get<double>(pelox::kBkInfoSize);
        shh = area.get<double>(packed_size(p));
        sxx = area.get<double>(packed_size(q));
        syx = area.get<double>(static_cast<int64_t>(p) * q);
        z = area.get<double>(static_cast<int64_t>(Fp) * F);
        rhs = area.get<double>(F);
        sol = area.get<double>(F);
        work = area.get<double>(p + q);
        pivots = area.get<int32_t>(Fp);
        pred_list = area.get<int32_t>(F);
    }
    if (info == nullptr || shh == nullptr || sxx == nullptr || syx == nullptr || z == nullptr ||
        rhs == nullptr || sol == nullptr || work == nullptr || pivots == nullptr ||
        pred_list == nullptr) {
        area.release();
        result->slot[START_NO_MEMORY] = 1;
        return kStartNoMemory;
    }
    auto read_blocks = [&]() {
        for (int32_t a = 0; a < q; ++a)
            for (int32_t b = 0; b <= a; ++b) {
                const double c = moments[packed_index(instruments[a], instruments[b])];
                if (is_missing(c)) return false;
                sxx[packed_index(a, b)] = c;
            }
        return true;
    };
    for (int32_t v = 0; v < p; ++v)
        for (int32_t a = 0; a < q; ++a) {
            const double c = moments[packed_index(endogenous[v], instruments[a])];
            if (is_missing(c)) return -2;
            syx[v * q + a] = c;
        }
    if (!read_blocks()) return -2;
    const double tol = singularity_tolerance();
    double det[2];
    if (pelox::invert_packed_spd(q, tol, det, sxx) != 0) return -1;
    // S_hh = S_yx S_xx^-1 S_yx': the columns of X are the rows of S_yx.
    pelox::compute_quadratic_form_packed(sxx, q, syx, p, shh, work, 0);
    if (!read_blocks()) return -3;

    // Elements of the blocks by variable number.
    auto hh = [&](int32_t a, int32_t b) { return shh[packed_index(a, b)]; };
    auto yx = [&](int32_t a, int32_t x) { return syx[a * q + (x - p)]; };
    auto xx = [&](int32_t a, int32_t b) { return sxx[packed_index(a - p, b - p)]; };
    // The element of predictor pair (m, M) in the projected normal equations.
    auto element = [&](int32_t m, int32_t M) {
        if (m < p) return M < p ? hh(m, M) : yx(m, M);
        return M < p ? yx(M, m) : xx(m, M);
    };

    bool proposed = false;
    std::vector<Predictor> preds;
    std::vector<double> square;
    for (int32_t vi = 0; vi < p; ++vi) {
        const int32_t vpos = endogenous[vi];
        bool wanted = false;
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            for (int32_t e = 0; e < b.parm_count; ++e)
                if (positions[b.parm_entries[e].row] == vpos &&
                    is_missing(working[b.parm_entries[e].parm]))
                    wanted = true;
        }
        if (!wanted) continue;
        // Predictors: list 0 free, list 0 fixed, list 1 free, list 1 fixed;
        // endogenous ones first.
        std::vector<Predictor> all;
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            for (int32_t e = 0; e < b.parm_count; ++e)
                if (positions[b.parm_entries[e].row] == vpos)
                    all.push_back(
                        {block, e, true,
                         number[positions[path_source(f, block, b.parm_entries[e].column)]]});
            for (int32_t e = 0; e < b.fixed_count; ++e)
                if (positions[b.fixed_entries[e].row] == vpos)
                    all.push_back(
                        {block, e, false,
                         number[positions[path_source(f, block, b.fixed_entries[e].column)]]});
        }
        preds.clear();
        for (const Predictor& pr : all)
            if (pr.number < p) preds.push_back(pr);
        for (const Predictor& pr : all)
            if (pr.number >= p) preds.push_back(pr);
        const int32_t k = static_cast<int32_t>(preds.size());
        std::vector<int32_t> unknowns;
        for (int32_t m = 0; m < k; ++m)
            if (preds[m].free) unknowns.push_back(m);
        const int32_t P = static_cast<int32_t>(unknowns.size());
        // Z (k x P, row major) and the right side.
        for (int32_t m = 0; m < k; ++m) {
            const int32_t nm = preds[m].number;
            double r = nm < p ? hh(vi, nm) : yx(vi, nm);
            int32_t col = 0;
            for (int32_t M = 0; M < k; ++M) {
                const double el = element(nm, preds[M].number);
                if (preds[M].free)
                    z[m * P + col++] = el;
                else
                    r -= ram_block(f, preds[M].block).fixed_entries[preds[M].entry].value * el;
            }
            rhs[m] = r;
        }
        square.assign(packed_size(P), 0.0);
        if (k > P) {
            for (int32_t i = 0; i < P; ++i) {
                for (int32_t j = 0; j <= i; ++j)
                    square[packed_index(i, j)] = pelox::compute_dot_strided(z + i, P, z + j, P, k);
                sol[i] = pelox::compute_dot_strided(z + i, P, rhs, 1, k);
            }
        } else {
            for (int32_t i = 0; i < P; ++i) {
                for (int32_t j = 0; j <= i; ++j) square[packed_index(i, j)] = z[i * P + j];
                sol[i] = rhs[i];
            }
        }
        if (pelox::factor_bunch_kaufman_packed(P, tol, info, square.data(), pivots) != 0) continue;
        pelox::solve_bunch_kaufman_packed(P, 1, 1, square.data(), sol, pivots);
        for (int32_t j = 0; j < P; ++j) {
            const Predictor& pr = preds[unknowns[j]];
            const int32_t parm = ram_block(f, pr.block).parm_entries[pr.entry].parm;
            double* starts = f.entry_starts[pr.block];
            if (!is_missing(working[parm]) || starts == nullptr) continue;
            double c = sol[j];
            if (std::fabs(c) < kMinPath) c = c < 0.0 ? -kMinPath : kMinPath;
            if (entry_negated(f, pr.block, pr.entry)) c = -c;
            starts[pr.entry] = c;
            proposed = true;
        }
    }
    return proposed ? 0 : 1;
}
