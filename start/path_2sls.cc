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
#include "start/unit_scale.h"

using pelox::core::memory_request_too_large;

namespace pelox::start {

using namespace startwork;

namespace {

// The smallest proposal, in the units of the path (sd of its receiving
// variable over sd of its source).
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

// The complete variables numbered for the projection: those that receive a
// path are endogenous (0 .. p-1), the others instruments (p .. p+q-1), each
// group in position order; an incomplete variable has no number (-1).
struct Numbering {
    std::vector<int32_t> number;       // by matrix position
    std::vector<int32_t> endogenous;   // matrix positions
    std::vector<int32_t> instruments;  // matrix positions
    int32_t most_paths = 0;            // most paths into one complete variable
    int32_t most_free_paths = 0;       // most free paths into one
    int32_t p() const { return static_cast<int32_t>(endogenous.size()); }
    int32_t q() const { return static_cast<int32_t>(instruments.size()); }
};

// The method needs the whole equation of a complete variable: no path may
// lead into a complete row from an incomplete one.
bool applies(const RAMFORM& f, const int32_t* positions, const int32_t* row_flags) {
    bool ok = true;
    for_each_path(f, positions, [&](int32_t, int32_t, bool, int32_t to, int32_t from) {
        if (row_flags[to] != 0 && row_flags[from] == 0) ok = false;
    });
    return ok;
}

Numbering number_complete_variables(const RAMFORM& f, const int32_t* positions,
                                    const int32_t* row_flags, int32_t n) {
    std::vector<int32_t> into(n, 0), free_into(n, 0);
    for_each_path(f, positions, [&](int32_t, int32_t, bool free, int32_t to, int32_t) {
        into[to] += 1;
        if (free) free_into[to] += 1;
    });
    Numbering nb;
    nb.number.assign(n, -1);
    for (int32_t i = 0; i < n; ++i) {
        if (row_flags[i] == 0) continue;
        if (into[i] > nb.most_paths) nb.most_paths = into[i];
        if (free_into[i] > nb.most_free_paths) nb.most_free_paths = free_into[i];
        if (into[i] > 0) {
            nb.number[i] = nb.p();
            nb.endogenous.push_back(i);
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        if (row_flags[i] == 0 || into[i] > 0) continue;
        nb.number[i] = nb.p() + nb.q();
        nb.instruments.push_back(i);
    }
    return nb;
}

// Work areas of the method in the task pool.
struct Work {
    double* info = nullptr;
    double* shh = nullptr;  // S_hh, packed order p
    double* sxx = nullptr;  // S_xx, packed order q
    double* syx = nullptr;  // S_yx, p x q row-major
    double* z = nullptr;    // one equation's Z, k x P row-major
    double* rhs = nullptr;
    double* sol = nullptr;
    double* work = nullptr;
    int32_t* pivots = nullptr;
    int32_t* predictor_list = nullptr;  // sized with the others; unused
};

// Every area or none: false when memory is short.
bool allocate_work(TaskArea& area, const Numbering& nb, Work* w) {
    const int32_t F = nb.most_paths, Fp = nb.most_free_paths, p = nb.p(), q = nb.q();
    const double bytes = (2.0 * F + double(F) * Fp + (p + q) + double(p) * q +
                          double(packed_size(p)) + double(packed_size(q))) *
                             8 +
                         (F + Fp) * 4.0 + 48;
    if (!memory_request_too_large(bytes)) {
        w->info = area.take<double>(pelox::numeric::kBkInfoSize);
        w->shh = area.take<double>(packed_size(p));
        w->sxx = area.take<double>(packed_size(q));
        w->syx = area.take<double>(static_cast<int64_t>(p) * q);
        w->z = area.take<double>(static_cast<int64_t>(Fp) * F);
        w->rhs = area.take<double>(F);
        w->sol = area.take<double>(F);
        w->work = area.take<double>(p + q);
        w->pivots = area.take<int32_t>(Fp);
        w->predictor_list = area.take<int32_t>(F);
    }
    return w->info != nullptr && w->shh != nullptr && w->sxx != nullptr && w->syx != nullptr &&
           w->z != nullptr && w->rhs != nullptr && w->sol != nullptr && w->work != nullptr &&
           w->pivots != nullptr && w->predictor_list != nullptr;
}

// S_xx of the instruments into sxx; false at a missing moment.
bool read_instrument_block(const double* moments, const Numbering& nb, double* sxx) {
    for (int32_t a = 0; a < nb.q(); ++a)
        for (int32_t b = 0; b <= a; ++b) {
            const double c = moments[packed_index(nb.instruments[a], nb.instruments[b])];
            if (is_missing(c)) return false;
            sxx[packed_index(a, b)] = c;
        }
    return true;
}

// The first stage: S_yx, and S_hh = S_yx S_xx^-1 S_yx', the moments of the
// endogenous variables' projections on the instruments.  S_xx is read again
// after its inversion, for the second stage.
StartOutcome project_on_instruments(const double* moments, const Numbering& nb, double tol,
                                    const Work& w) {
    const int32_t p = nb.p(), q = nb.q();
    for (int32_t v = 0; v < p; ++v)
        for (int32_t a = 0; a < q; ++a) {
            const double c = moments[packed_index(nb.endogenous[v], nb.instruments[a])];
            if (is_missing(c)) return StartOutcome::kMissingMoment;
            w.syx[v * q + a] = c;
        }
    if (!read_instrument_block(moments, nb, w.sxx)) return StartOutcome::kMissingMoment;
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(q, tol, det, w.sxx) != 0)
        return StartOutcome::kSingular;
    // The columns of X are the rows of S_yx.
    pelox::numeric::compute_quadratic_form_packed(w.sxx, q, w.syx, p, w.shh, w.work, 0);
    if (!read_instrument_block(moments, nb, w.sxx)) return StartOutcome::kMissingMoment;
    return StartOutcome::kProposed;
}

// The elements of the second stage's normal equations by variable number:
// an endogenous predictor enters by its projection.
struct Projected {
    const Work& w;
    int32_t p, q;
    double hh(int32_t a, int32_t b) const { return w.shh[packed_index(a, b)]; }
    double yx(int32_t a, int32_t x) const { return w.syx[a * q + (x - p)]; }
    double xx(int32_t a, int32_t b) const { return w.sxx[packed_index(a - p, b - p)]; }
    // The element of predictor pair (m, M).
    double element(int32_t m, int32_t M) const {
        if (m < p) return M < p ? hh(m, M) : yx(m, M);
        return M < p ? yx(M, m) : xx(m, M);
    }
};

// Whether a free path into the variable at vpos still has no value.
bool wants_paths(const RAMFORM& f, const int32_t* positions, const double* working, int32_t vpos) {
    bool wanted = false;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count; ++e)
            if (positions[b.parm_entries[e].row] == vpos &&
                is_missing(working[b.parm_entries[e].parm]))
                wanted = true;
    }
    return wanted;
}

// The predictors of the variable at vpos: list 0 free, list 0 fixed, list 1
// free, list 1 fixed; endogenous ones first.
void list_predictors(const RAMFORM& f, const int32_t* positions, const Numbering& nb, int32_t vpos,
                     std::vector<Predictor>& preds) {
    std::vector<Predictor> all;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count; ++e)
            if (positions[b.parm_entries[e].row] == vpos)
                all.push_back(
                    {block, e, true,
                     nb.number[positions[path_source(f, block, b.parm_entries[e].column)]]});
        for (int32_t e = 0; e < b.fixed_count; ++e)
            if (positions[b.fixed_entries[e].row] == vpos)
                all.push_back(
                    {block, e, false,
                     nb.number[positions[path_source(f, block, b.fixed_entries[e].column)]]});
    }
    preds.clear();
    for (const Predictor& pr : all)
        if (pr.number < nb.p()) preds.push_back(pr);
    for (const Predictor& pr : all)
        if (pr.number >= nb.p()) preds.push_back(pr);
}

// The second stage of endogenous variable vi: Z (k x P) and the right side,
// fixed paths moved to the right with their values, and the least-squares
// solution of the free coefficients into w.sol.  False when the system is
// singular.
bool solve_equation(const RAMFORM& f, const Projected& pm, int32_t vi,
                    const std::vector<Predictor>& preds, const std::vector<int32_t>& unknowns,
                    double tol, std::vector<double>& square) {
    const Work& w = pm.w;
    const int32_t k = static_cast<int32_t>(preds.size());
    const int32_t P = static_cast<int32_t>(unknowns.size());
    std::vector<double> sizes(static_cast<size_t>(k));
    for (int32_t m = 0; m < k; ++m) {
        const int32_t nm = preds[m].number;
        sizes[m] = std::sqrt(std::fabs(pm.element(nm, nm)));
        double r = nm < pm.p ? pm.hh(vi, nm) : pm.yx(vi, nm);
        int32_t col = 0;
        for (int32_t M = 0; M < k; ++M) {
            const double el = pm.element(nm, preds[M].number);
            if (preds[M].free)
                w.z[m * P + col++] = el;
            else
                r -= ram_block(f, preds[M].block).fixed_entries[preds[M].entry].value * el;
        }
        w.rhs[m] = r;
    }
    square.assign(packed_size(P), 0.0);
    least_squares_system(w.z, k, P, w.rhs, square.data(), w.sol, sizes.data());
    return solve_symmetric_equilibrated(P, tol, w.info, square.data(), w.pivots, w.sol);
}

// Proposals of the solved free coefficients whose parameter has no value
// yet, at least kMinPath in the units of the path; false when there was
// none.
bool propose_paths(const RAMFORM& f, const double* moments, const int32_t* positions, int32_t vpos,
                   const std::vector<Predictor>& preds, const std::vector<int32_t>& unknowns,
                   const double* sol, const double* working) {
    bool proposed = false;
    for (size_t j = 0; j < unknowns.size(); ++j) {
        const Predictor& pr = preds[unknowns[j]];
        const PARMENTRY& pe = ram_block(f, pr.block).parm_entries[pr.entry];
        double* starts = f.entry_starts[pr.block];
        if (!is_missing(working[pe.parm]) || starts == nullptr) continue;
        const int32_t source = positions[path_source(f, pr.block, pe.column)];
        double c = at_least(sol[j], kMinPath * path_unit(moments, vpos, source));
        if (entry_negated(f, pr.block, pr.entry)) c = -c;
        starts[pr.entry] = c;
        proposed = true;
    }
    return proposed;
}

}  // namespace

StartOutcome estimate_path_starts_2sls(RAMFORM* form, double* moments, const int32_t* positions,
                                       int32_t* row_flags, double* working, STARTRESULT* result) {
    const RAMFORM& f = *form;
    const int32_t n = variable_count(f);
    if (!applies(f, positions, row_flags)) return StartOutcome::kNothingProposed;
    const Numbering nb = number_complete_variables(f, positions, row_flags, n);
    // The caller's flags are ours from here on: the number of each variable.
    for (int32_t i = 0; i < n; ++i) row_flags[i] = nb.number[i] >= 0 ? nb.number[i] + 1 : 0;
    if (nb.p() == 0 || nb.q() == 0) return StartOutcome::kNothingProposed;

    TaskArea area;
    Work w;
    if (!allocate_work(area, nb, &w)) {
        area.release();
        result->slot[START_NO_MEMORY] = 1;
        return StartOutcome::kNoMemory;
    }
    const double tol = singularity_tolerance();
    const StartOutcome projected = project_on_instruments(moments, nb, tol, w);
    if (projected != StartOutcome::kProposed) return projected;

    const Projected pm{w, nb.p(), nb.q()};
    bool proposed = false;
    std::vector<Predictor> preds;
    std::vector<int32_t> unknowns;
    std::vector<double> square;
    for (int32_t vi = 0; vi < nb.p(); ++vi) {
        const int32_t vpos = nb.endogenous[vi];
        if (!wants_paths(f, positions, working, vpos)) continue;
        list_predictors(f, positions, nb, vpos, preds);
        unknowns.clear();
        for (int32_t m = 0; m < static_cast<int32_t>(preds.size()); ++m)
            if (preds[m].free) unknowns.push_back(m);
        if (!solve_equation(f, pm, vi, preds, unknowns, tol, square)) continue;
        if (propose_paths(f, moments, positions, vpos, preds, unknowns, w.sol, working))
            proposed = true;
    }
    return proposed ? StartOutcome::kProposed : StartOutcome::kNothingProposed;
}

}  // namespace pelox::start
