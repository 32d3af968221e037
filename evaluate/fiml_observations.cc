// The swept inverse of the present variables and the walk over a FIML
// group's incomplete observations.
#include "evaluate/fiml_observations.h"

#include <algorithm>
#include <cmath>

#include "core/data/missing.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"

namespace {

using pelox::packed_index;
using pelox::packed_size;

// The compact inverse: the rows and columns of the present variables of A.
void compact_present(const double* full, const uint8_t* present, int32_t p, double* out) {
    int64_t k = 0;
    for (int32_t i = 0; i < p; ++i) {
        if (!present[i]) continue;
        // Both loops run upward, so the kept elements land in packed order of a smaller matrix:
        // with p = 3 and variables 0 and 2 present, (0,0), (2,0) and (2,2) go to out[0..2].
        for (int32_t j = 0; j <= i; ++j)
            if (present[j]) out[k++] = full[packed_index(i, j)];
    }
}

// e_o' A_o e_o of a packed matrix of order n.
double packed_quadratic(const double* a, const double* e, int32_t n) {
    double q = 0.0;
    for (int32_t i = 0, k = 0; i < n; ++i) {
        // The packed triangle stores each off-diagonal element once, so it counts twice here.
        for (int32_t j = 0; j < i; ++j, ++k) q += 2.0 * e[i] * a[k] * e[j];
        q += e[i] * a[k++] * e[i];
    }
    return q;
}

}  // namespace

// Sweeps variable k of the packed symmetric matrix in place and returns the pivot it divided by,
// or 0.0 with nothing changed when the pivot is too small. The status flag selects the sign of the
// step, so a second sweep of the same k restores the matrix: a 1 x 1 matrix of 4 becomes -0.25,
// and then 4 again.
double sweep_packed_pivot(double* a, int32_t k, int32_t n, char* status, double* work,
                          double tolerance) {
    const double d = a[packed_index(k, k)];
    // The negated comparison also rejects a NaN pivot. The magnitude is tested because a swept
    // variable has a negated diagonal.
    if (!std::isgreaterequal(std::fabs(d), tolerance)) return 0.0;
    const bool undo = status[k] == kPivotSwept;
    for (int32_t i = 0; i < n; ++i) work[i] = i == k ? 0.0 : a[packed_index(i, k)];
    for (int32_t i = 0; i < n; ++i) {
        if (i == k) continue;
        for (int32_t j = 0; j <= i; ++j)
            if (j != k) a[packed_index(i, j)] -= work[i] * work[j] / d;
    }
    for (int32_t i = 0; i < n; ++i)
        if (i != k) a[packed_index(i, k)] = (undo ? -work[i] : work[i]) / d;
    a[packed_index(k, k)] = -1.0 / d;
    status[k] = undo ? kPivotFree : kPivotSwept;
    return d;
}

// Moves the inverse from the current pattern to the requested one by sweeping only the variables
// that differ. Sweeping the absent variables out of the inverse of Sigma leaves the inverse of
// Sigma_o in the present rows and columns. On a return of 1 the sweeps already made stay in the
// state, while compact_inverse still belongs to the previous pattern.
int32_t sweep_to_pattern(int32_t* sweep_count, double* compact_inverse, double* full_inverse,
                         double* work, char* status, int32_t p, const MISSPATTERN& pattern,
                         PATTERNSTATE& state, double tolerance) {
    *sweep_count = 0;
    // The pivot of a leaving variable is its conditional precision, that of
    // a returning one minus its conditional variance: ln|pivot| moves
    // ln|Sigma_o| either way.
    auto sweep = [&](int32_t j) {
        const double a = sweep_packed_pivot(full_inverse, j, p, status, work, tolerance);
        if (a == 0.0) return false;
        state.pattern_log_det += std::log(std::fabs(a));
        state.present[j] ^= 1;
        state.present_count += state.present[j] ? 1 : -1;
        ++*sweep_count;
        return true;
    };
    const int32_t kind = pattern.list_kind;
    // These lists name variables to toggle relative to the current state, so the result depends on
    // the pattern visited just before.
    if (kind >= MISSLIST_ONE_CHANGE && kind <= MISSLIST_THREE_CHANGES) {
        for (int32_t k = 0; k < pattern.list_length; ++k)
            if (!sweep(pattern.list[k])) return 1;
    } else if (kind == MISSLIST_PRESENT || kind == MISSLIST_ABSENT) {
        // These lists describe the pattern absolutely. The single cursor requires ascending
        // indices: with all of p = 3 present and a present list of 0 and 2, only variable 1 is
        // swept.
        for (int32_t j = 0, at = 0; j < p; ++j) {
            const bool listed = at < pattern.list_length && pattern.list[at] == j;
            if (listed) ++at;
            const bool want = kind == MISSLIST_PRESENT ? listed : !listed;
            if ((state.present[j] != 0) != want && !sweep(j)) return 1;
        }
    } else {
        return 0;
    }
    // Without a sweep the compact inverse already fits the pattern and is kept.
    if (*sweep_count > 0) compact_present(full_inverse, state.present, p, compact_inverse);
    return 0;
}

// Redirects the model's index map from the group's moments to those of the present variables, with
// -1 where an element has no counterpart. It starts from model_map each time, so elements dropped
// for one pattern can come back for the next.
int32_t compose_pattern_index_map(int32_t* out, const int32_t* model_map, const uint8_t* present,
                                  int32_t p, int32_t n_exo_obs, int32_t n_endo_obs, int32_t n_endo,
                                  int32_t recursive, bool means) {
    const int64_t c = packed_size(p);
    // Covariance elements take the first c places and means the last p. With p = 3 and variables 0
    // and 2 present, elements 0, 3 and 5 become 0, 1 and 2, and means 6 and 8 become 0 and 1.
    std::vector<int32_t> group_to_pattern(static_cast<size_t>(c + p), -1);
    int32_t next = 0;
    for (int32_t i = 0, k = 0; i < p; ++i)
        for (int32_t j = 0; j <= i; ++j, ++k)
            if (present[i] && present[j]) group_to_pattern[k] = next++;
    next = 0;
    for (int32_t i = 0; i < p; ++i)
        if (present[i]) group_to_pattern[c + i] = next++;
    const int64_t w = (recursive ? n_endo : n_endo_obs) + n_exo_obs;
    const int64_t cw = packed_size(w);
    for (int64_t k = 0; k < cw; ++k)
        out[k] = model_map[k] < 0 ? -1 : group_to_pattern[model_map[k]];
    if (means)
        for (int64_t k = 0; k < w; ++k)
            out[cw + k] = model_map[cw + k] < 0 ? -1 : group_to_pattern[c + model_map[cw + k]];
    return 0;
}

// Walks the observations with one running pattern state, either summing the objective or handing
// each observation to the sink. A return of 1 means a failed inversion or pivot; a nonzero sink
// result ends the walk and is passed on. Sums made before a failure remain in the outputs.
int32_t evaluate_fiml_function(double* value, double* observed, const FimlObservationSink* sink,
                               const FimlRecordSources& sources, const double* sigma,
                               const double* mu, int32_t p, const int32_t* model_map,
                               const FORMSIZES& sizes, double tolerance, int32_t mode) {
    if (mode != FIML_MODE_OBJECTIVE && mode != FIML_MODE_OBSERVATIONS) return 0;
    if (mode == FIML_MODE_OBJECTIVE) {
        if (value != nullptr) *value = 0.0;
        if (observed != nullptr) *observed = 0.0;
    }
    const int64_t c = packed_size(p);
    std::vector<double> full(sigma, sigma + c), compact(c), work(p), residual(p);
    double det[2];
    if (pelox::invert_packed_spd(p, tolerance, det, full.data()) != 0) return 1;
    compact = full;
    std::vector<uint8_t> present(static_cast<size_t>(p), 1);
    std::vector<char> status(static_cast<size_t>(p), kPivotFree);
    const int64_t w = (sizes.recursive ? sizes.n_endo : sizes.n_endo_obs) + sizes.n_exo_obs;
    std::vector<int32_t> map(model_map != nullptr ? packed_size(w) + w : 0);
    if (model_map != nullptr) std::copy(model_map, model_map + map.size(), map.begin());
    // The state points into the local buffers, so a sink sees them only during its call, and the
    // next observation overwrites the residuals.
    PATTERNSTATE state;
    state.present_count = p;
    state.present = present.data();
    state.pattern_map = map.empty() ? nullptr : map.data();
    state.pattern_inverse = compact.data();
    state.pattern_residual = residual.data();
    // The determinant comes as det[0] times 10 to the power det[1]; adding logarithms avoids
    // forming a product that could overflow.
    state.pattern_log_det = std::log(det[0]) + pelox::kLn10 * det[1];

    auto move_to = [&](const MISSPATTERN& m) {
        int32_t sweeps = 0;
        if (sweep_to_pattern(&sweeps, compact.data(), full.data(), work.data(), status.data(), p, m,
                             state, tolerance) != 0)
            return 1;
        if (sweeps > 0 && model_map != nullptr)
            compose_pattern_index_map(map.data(), model_map, present.data(), p, sizes.n_exo_obs,
                                      sizes.n_endo_obs, sizes.n_endo, sizes.recursive, true);
        return 0;
    };
    // One observation: p values then its frequency.
    auto visit = [&](const double* x, bool incomplete) -> int32_t {
        const double f = x[p];
        // Frequencies are truncated to whole numbers: 2.7 counts as 2, and 0.9 skips the
        // observation.
        if (is_missing(f) || std::isless(f, 1.0)) return 0;
        const double freq = std::floor(f);
        int32_t n = 0;
        for (int32_t j = 0; j < p; ++j)
            if (present[j]) residual[n++] = x[j] - mu[j];
        if (mode == FIML_MODE_OBSERVATIONS)
            return sink != nullptr && sink->observation != nullptr
                       ? sink->observation(sink->user, state, freq)
                       : 0;
        // Adds ln|Sigma_o| plus the quadratic form, without the constant in ln(2 pi).
        if (value != nullptr)
            *value += freq * (state.pattern_log_det +
                              packed_quadratic(compact.data(), residual.data(), n));
        if (incomplete && observed != nullptr) *observed += freq * n;
        return 0;
    };
    // An observation that is its own pattern: the present variables listed.
    std::vector<int32_t> list(static_cast<size_t>(p));
    auto visit_alone = [&](const double* x) -> int32_t {
        MISSPATTERN own{};
        own.list_kind = MISSLIST_PRESENT;
        int32_t n = 0;
        for (int32_t j = 0; j < p; ++j)
            if (!is_missing(x[j])) list[n++] = j;
        // Wholly missing and complete observations are skipped here.
        if (n == 0 || n == p) return 0;
        own.list_length = n;
        own.list = list.data();
        if (move_to(own) != 0) return 1;
        return visit(x, true);
    };

    // This must precede any move, while every variable is still present.
    if (sources.single_complete_record != nullptr)
        if (const int32_t rc = visit(sources.single_complete_record, false); rc != 0) return rc;
    const int32_t step = sources.record_step > 0 ? sources.record_step : p + 1;
    // Only one source is walked: patterns first, then records in memory, then the reader.
    if (sources.pattern_count >= 1 && sources.patterns != nullptr) {
        int32_t k = 0;
        for (const MISSPATTERN* m = sources.patterns; m != nullptr && k < sources.pattern_count;
             m = m->next, ++k) {
            // The move is made even for a pattern without records, because a following change list
            // builds on it.
            if (move_to(*m) != 0) return 1;
            for (int32_t r = 0; r < m->record_count; ++r)
                if (const int32_t rc =
                        visit(m->first_record + static_cast<int64_t>(r) * step, true);
                    rc != 0)
                    return rc;
        }
    } else if (sources.records != nullptr) {
        for (int32_t r = 0; r < sources.record_count; ++r)
            if (const int32_t rc = visit_alone(sources.records + static_cast<int64_t>(r) * step);
                rc != 0)
                return rc;
    } else if (sources.read_next != nullptr) {
        std::vector<double> buffer(static_cast<size_t>(p) + 1);
        while (sources.read_next(sources.reader, buffer.data()))
            if (const int32_t rc = visit_alone(buffer.data()); rc != 0) return rc;
    }
    return 0;
}
