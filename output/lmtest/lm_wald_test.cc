// The stepwise Wald test and its table "WaldTest".
#include "output/lmtest/lm_wald_test.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "host/data_records.h"
#include "host/message_numbers.h"
#include "numeric/gamma_chisq.h"
#include "output/lmtest/lm_later_tests.h"
#include "packed_index.h"
#include "procstate.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

using pelox::packed_index;

// Finds which parameters can be dropped together without the joint Wald chi-square rising too
// fast, and prints one table row per drop. stepwise_wald borders the packed covariance matrix with
// the estimates, sweeps out parameters held at a bound, then repeatedly sweeps the candidate with
// the smallest increment. print_wald_test supplies its work storage, the held flags and the host's
// sweep routine, and turns the returned steps into rows. The matrix v belongs to the caller and is
// changed in place, then swept back, so it returns equal up to rounding.
constexpr int kCellWidth = 32;
constexpr int kMinWidth = 4;
constexpr int32_t kSiteWaldWork = 2231;

// A parameter's step status: a candidate, held at an active bound, or the
// step (1, 2, ...) at which it was dropped.
constexpr int32_t kCandidate = 0;
constexpr int32_t kHeldAtBound = -1;

bool is_active(const int32_t* active, int32_t i) { return active != nullptr && active[i] != 0; }

}  // namespace

// Sweeping turns a pivot's diagonal d into its reciprocal, so the scale of the tolerance inverts
// too. With tol 1e-8 and d0 4, the limit is 4e-8 before the sweep and 2.5e-9 for undoing it. A d0
// that is not finite and positive gives no usable scale, and tol is returned as it is.
double relative_sweep_tolerance(double tol, double d0, bool swept) {
    if (!std::isfinite(d0) || !std::isgreater(d0, 0.0)) return tol;
    return swept ? tol / d0 : tol * d0;
}

bool wald_test_needed(const double* estimates, const double* stderrs, int32_t n, double critical) {
    for (int32_t i = 0; i < n; ++i) {
        const double s = stderrs[i];
        const double e = estimates[i];
        if (is_missing(s) || is_missing(e)) continue;
        // Ordered comparisons only after the missing test: a NaN-coded
        // value traps under the step's floating-point mode.
        if (std::fabs(e * kWaldScaleGuard) > s || std::fabs(s) < kWaldScaleGuard) continue;
        // An estimate of 3 with standard error 2 gives 2.25, which at a critical value of 3.84 is
        // enough to return true without looking at the rest.
        if (e * e / (s * s) <= critical) return true;
    }
    return false;
}

std::vector<WaldStep> stepwise_wald(const double* estimates, double* v, int32_t n,
                                    const int32_t* active, double critical, double tol,
                                    PackedSweep sweep, const WaldWork& work) {
    std::vector<WaldStep> steps;
    if (n <= 0) return steps;
    const int order = n + 1;
    int32_t* status = work.status;
    std::fill(status, status + n, kCandidate);
    std::fill(work.pivots, work.pivots + order, hostdata::kUnsweptByte);
    // Each pivot judged against its own variance (relative_sweep_tolerance).
    std::vector<double> d0(static_cast<size_t>(n));
    // Taken before the first sweep, because sweeps overwrite the diagonal.
    for (int32_t i = 0; i < n; ++i) d0[i] = std::fabs(v[packed_index(i, i)]);
    // Reads the pivot byte at the time of the call, so the same helper serves both the sweep and
    // its undoing.
    auto pivot_tol = [&](int32_t i) {
        return relative_sweep_tolerance(tol, d0[i], work.pivots[i] == hostdata::kSweptByte);
    };
    double* border = v + packed_index(n, 0);
    // The caller's border row is saved before the estimates overwrite it; the final copy depends
    // on this.
    std::copy(border, border + order, work.saved);
    std::copy(estimates, estimates + n, border);
    border[n] = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        if (!is_active(active, i)) continue;
        status[i] = kHeldAtBound;
        // Held parameters are partialled out of the remaining variances and the border, but they
        // add neither chi-square nor degrees of freedom.
        sweep(v, i, order, work.pivots, work.sweep, pivot_tol(i));
    }
    double chisq = 0.0;
    while (static_cast<int32_t>(steps.size()) < n) {
        int32_t kept = -1;
        double smallest = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            if (status[j] != kCandidate) continue;
            const double b = border[j];
            const double d = v[packed_index(j, j)];
            // A tiny adjusted variance, or a border whose square would
            // swamp it, cannot be tested.
            if (!(b * b * kWaldScaleGuard < std::fabs(d)) || !(std::fabs(d) > kWaldScaleGuard))
                continue;
            const double q = b * b / d;
            // The strict comparison means that on a tie the lowest index is dropped first.
            if (kept < 0 || q < smallest) kept = j, smallest = q;
        }
        if (kept < 0 || smallest > critical) break;
        // The border and diagonal are already adjusted for earlier drops, so increments add up to
        // the joint statistic. Two uncorrelated estimates 1 and 3 with variances 1 and 4 give 1,
        // then 2.25, for a total of 3.25 with 2 degrees of freedom.
        chisq += smallest;
        status[kept] = static_cast<int32_t>(steps.size()) + 1;
        steps.push_back(WaldStep{kept, chisq, status[kept], smallest});
        sweep(v, kept, order, work.pivots, work.sweep, pivot_tol(kept));
    }
    // Back as it came: the dropped and the held pivots swept again in the
    // leading block, and the border row copied back.
    for (int32_t i = 0; i < n; ++i)
        if (status[i] != kCandidate) sweep(v, i, n, work.pivots, work.sweep, pivot_tol(i));
    std::copy(work.saved, work.saved + order, border);
    return steps;
}

// Returns -1 for a null ps, for n below 1 or when the pool refuses memory, and 0 otherwise, even
// if no parameter was dropped and the table has no rows.
int print_wald_test(PROCSTATE* ps, const double* estimates, double* v, NAMEREF* names, int32_t n,
                    double critical, double singular_tol, int32_t* pool_handle) {
    if (ps == nullptr || n <= 0) return -1;
    // The steps' work, taken from the caller's pool so that a step short of
    // memory reports it rather than stopping.
    WaldWork work;
    PoolArena room(TEMPMEM, pool_handle, kSiteWaldWork, PoolArena::kMayRefuse);
    work.status = room.take<int32_t>(n);
    work.sweep = room.take<double>(2 * (n + 1));
    work.pivots = room.take<char>(n + 1);
    if (work.status == nullptr || work.sweep == nullptr || work.pivots == nullptr) return -1;
    // The second half of the one block of 2(n + 1) doubles; with n = 3 it starts at element 4 of
    // 8.
    work.saved = work.sweep + (n + 1);
    const int32_t* active = ps->active_bound_count != 0 ? ps->active_bound_codes : nullptr;
    std::vector<int32_t> flags;
    if (active != nullptr) {
        flags.assign(static_cast<size_t>(n), 0);
        // Only codes 1 and -1 hold a parameter. is_active accepts any nonzero value, so the raw
        // codes cannot be passed on directly.
        for (int32_t i = 0; i < n; ++i) flags[i] = active[i] == 1 || active[i] == -1;
    }
    const int32_t* held = flags.empty() ? nullptr : flags.data();
    const std::vector<WaldStep> steps =
        stepwise_wald(estimates, v, n, held, critical, singular_tol, &host_sweep_matrix, work);

    int width = 0;
    // Held parameters never become a step, so their names do not widen the column.
    for (int32_t i = 0; i < n; ++i)
        if (!is_active(held, i)) width = std::max(width, static_cast<int>(names[i].length));
    width = std::min(width, kCellWidth);
    char parameter[kCellWidth];
    double chisq = 0.0, prob = 0.0, increment = 0.0, inc_prob = 0.0;
    int32_t df = 0;
    ResultsTable t(ps, "WaldTest", host_make_message_text(msg::kCatalogue, msg::kTextWaldLabel));
    std::vector<OUTATTR> vars;
    add_template_int(vars, "Namewidth", std::max(width, kMinWidth));
    t.chars_column("Parameter", parameter, kCellWidth, width, std::move(vars));
    t.double_column("ChiSq", &chisq);
    t.int_column("DF", &df);
    t.double_column("ProbChiSq", &prob);
    t.double_column("IncChiSq", &increment);
    t.double_column("IncProbChiSq", &inc_prob);
    t.end_columns();
    t.bind();
    // The columns were given the addresses of these locals, so each must be assigned before
    // t.row().
    for (const WaldStep& s : steps) {
        const NAMEREF& name = names[s.parameter];
        fill_fixed_cell(parameter, kCellWidth, name.name, static_cast<int>(name.length));
        chisq = s.chisq;
        df = s.df;
        prob = pelox::numeric::compute_chisq_upper_prob(s.chisq, s.df);
        increment = s.increment;
        // One parameter is dropped per step, hence 1 degree of freedom for the increment.
        inc_prob = pelox::numeric::compute_chisq_upper_prob(s.increment, 1);
        t.row();
    }
    t.finish();
    return 0;
}

}  // namespace pelox::output
