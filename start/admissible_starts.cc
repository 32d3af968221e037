// Making the start values admissible: the move into the bounds with the
// covariances that go with it, and the raise of the variances until the
// implied covariance matrices are positive definite.
#include "start/admissible_starts.h"

#include <cmath>
#include <utility>
#include <vector>

#include "constraints.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "evaluate/all_variable_moments.h"
#include "evaluate/discrepancy_kernels.h"
#include "evaluate/objective.h"
#include "far_starts.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "moment_deriv.h"
#include "numeric/cholesky_packed.h"
#include "numeric/fp_guard.h"
#include "start/central_covariances.h"
#include "start/initial_estimates.h"
#include "start/objective_ladder.h"
#include "start/start_support.h"

using pelox::core::host_emit_message;
using pelox::evaluate::AllVariableMoments;
using pelox::evaluate::compute_all_variable_moments;
using pelox::evaluate::kSigmaPivotRelTol;
using pelox::evaluate::method_has_objective;

namespace pelox::start {

using namespace startwork;

namespace {

// The raise of the variances, in units of their sizes: the first step and
// the factor between steps, and how many steps are tried.
constexpr double kFirstRaise = 0x1p-10;
constexpr double kRaiseFactor = 4.0;
constexpr int kRaiseSteps = 20;
// A variance started below this part of its size in the data's units (the
// square of the rounding unit) is nothing beside any variance of the data's
// size; its reciprocal and powers leave the doubles' range long before the
// implied covariance matrix fails the pivot test.  Such a start is raised
// as one that makes the matrix indefinite: starts from 2e-308 down were
// raised and fitted while 3e-308 to 1e-200 were refused as not evaluable,
// and 1e-150 ran to the iteration limit.
constexpr double kTinyVarianceStart = 0x1p-104;
// A start value given below the first rung of the raise is raised so under
// every method but ML, whose techniques fit from such starts (and from one
// of a factor's variance 1e-12 of its size beside loadings as far from
// theirs, where raising every variance left them all failing).  The
// least-squares objectives can be evaluated at any start, but from
// variances that small the implied matrix is near zero, where the gradient
// of every path vanishes with the variances, and the techniques made no
// progress (GLS, WLS, ULS and DWLS failed from starts of 1e-150 to 1e-8 on
// a mediation chain whose variances are near 1, and WLS trapped on the
// steps it took from 1e-100); FIML failed from 1e-20 and 1e-8 where ML
// fitted.  Computed start values keep the rule of their method: the
// likelihoods raise those below kTinyVarianceStart.
constexpr double kTinyGivenStart = kFirstRaise;

// The part of its size below which a variance start is raised under the
// method (0: never).
double tiny_variance_start_limit(int method, bool given) {
    if (given && method != METHOD_ML) return kTinyGivenStart;
    return needs_positive_definite_sigma(method) ? kTinyVarianceStart : 0.0;
}

bool in_use(const MODELREC& m) { return model_in_use(m) && m.form_record != nullptr; }

// The bounds of each parameter, in the order the BOUNDS statement gives
// them (a parameter may be named in several).
struct ParameterBounds {
    std::vector<std::vector<std::pair<double, double>>> intervals;

    explicit ParameterBounds(const PROCSTATE* ps) : intervals(static_cast<size_t>(ps->parm_count)) {
        if (ps->bounds == nullptr) return;
        for (int32_t i = 0; i < ps->bounds->count; ++i) {
            const int32_t k = ps->bounds->names[i].index;
            if (k < 0 || k >= ps->parm_count) continue;
            intervals[k].emplace_back(ps->bounds->lower[i], ps->bounds->upper[i]);
        }
    }

    double inside(int32_t k, double v) const {
        for (const auto& [lower, upper] : intervals[k]) v = adjust_into_bounds(v, lower, upper);
        return v;
    }
};

bool valid_parm(const PROCSTATE* ps, int32_t k) { return k >= 0 && k < ps->parm_count; }

// Factor of each covariance parameter whose variances moved: the one of
// smallest size over its entries, 1 where none moved.
std::vector<double> covariance_factors(const PROCSTATE* ps, const std::vector<double>& before) {
    const double* after = ps->parm_values;
    std::vector<double> factor(static_cast<size_t>(ps->parm_count), 1.0);
    std::vector<uint8_t> variance(factor.size(), 0);
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        if (!in_use(m)) continue;
        const std::vector<CentralEntry> entries = central_entries(m);
        // The factor of each moved variance's row, by (matrix, row).
        std::vector<CentralEntry> moved;
        std::vector<double> ratio;
        for (const CentralEntry& e : entries) {
            if (!e.variance() || !valid_parm(ps, e.parm)) continue;
            variance[e.parm] = 1;
            const double v = before[e.parm], w = after[e.parm];
            if (is_missing(v) || is_missing(w) || v == w || !std::isgreater(v, 0.0) ||
                !std::isgreater(w, 0.0))
                continue;
            moved.push_back(e);
            ratio.push_back(std::sqrt(w / v));
        }
        if (moved.empty()) continue;
        auto row_factor = [&](int32_t matrix, int32_t row) {
            for (size_t i = 0; i < moved.size(); ++i)
                if (moved[i].matrix == matrix && moved[i].row == row) return ratio[i];
            return 1.0;
        };
        for (const CentralEntry& e : entries) {
            if (e.variance() || !valid_parm(ps, e.parm)) continue;
            const double f = row_factor(e.matrix, e.row) * row_factor(e.matrix, e.column);
            if (std::isless(std::fabs(f), std::fabs(factor[e.parm]))) factor[e.parm] = f;
        }
    }
    for (size_t k = 0; k < factor.size(); ++k)
        if (variance[k]) factor[k] = 1.0;
    return factor;
}

// What the model's implied covariance matrix of its observed variables is
// at the current values, by the evaluators' scaled pivot test.
enum class ImpliedMatrix {
    kPositiveDefinite,
    kNotPositiveDefinite,
    // Its moments cannot be formed here (a singular I - B, or moments that
    // overflow): raising the variances cannot mend that.
    kNotFormed,
};

// The moments are formed masked, as the objective forms them: moments that
// overflow (a path typed 1e150 for 1.50) are moments that cannot be formed,
// not a fault of the step.
ImpliedMatrix implied_matrix(const MODELREC& m, const double* values) {
    const uint32_t entry = pelox::numeric::get_fp_control_word();
    ImpliedMatrix outcome = ImpliedMatrix::kNotFormed;
    const uint32_t fault = pelox::numeric::run_masked_for_flags([&] {
        AllVariableMoments mo;
        if (compute_all_variable_moments(m, values, mo) != EVAL_OK) return;
        const int32_t d = mo.observed_count;
        std::vector<double> a(mo.observed_cov.begin(), mo.observed_cov.end());
        double det[2] = {0.0, 0.0};
        const bool positive = d <= 0 || (pelox::numeric::invert_packed_spd_scaled(
                                             d, kSigmaPivotRelTol, det, a.data()) == 0 &&
                                         det[0] > 0.0);
        outcome = positive ? ImpliedMatrix::kPositiveDefinite : ImpliedMatrix::kNotPositiveDefinite;
    });
    if (fault == pelox::numeric::kFloatOverflow && pelox::numeric::traps_in(entry, fault))
        return ImpliedMatrix::kNotFormed;
    pelox::numeric::raise_if_trapped(entry, fault);
    return outcome;
}

// The free variances of the model's central matrices that the step may
// move (not computed by the programming statements), each with its size:
// the geometric mean of its entries' sizes.
struct RaisedVariance {
    int32_t parm;
    double size;
};

std::vector<RaisedVariance> raisable_variances(const PROCSTATE* ps, const MODELREC& m) {
    std::vector<RaisedVariance> out;
    std::vector<double> log_sums(static_cast<size_t>(ps->parm_count), 0.0);
    std::vector<int32_t> counts(log_sums.size(), 0);
    for (const CentralEntry& e : central_entries(m)) {
        if (!e.variance() || e.parm < 0 || e.parm >= ps->indep_parm_count) continue;
        if (!std::isgreater(e.size, 0.0) || !std::isfinite(e.size)) continue;
        log_sums[e.parm] += std::log(e.size);
        counts[e.parm] += 1;
    }
    for (int32_t k = 0; k < ps->parm_count; ++k)
        if (counts[k] > 0) out.push_back({k, std::exp(log_sums[k] / counts[k])});
    return out;
}

// Whether a free variance of the model starts beyond kFarStartSizes times
// its size: it makes the implied matrix indefinite to rounding (a path
// from its variable is then correlation 1 to 15 digits), and a start of
// 1e15 raised with the others ran to the iteration limit; it is left to be
// refused at the evaluation with the variance named.
bool huge_variance_start(const PROCSTATE* ps, const MODELREC& m) {
    for (const RaisedVariance& r : raisable_variances(ps, m)) {
        const double v = ps->parm_values[r.parm];
        if (!is_missing(v) && std::isgreater(std::fabs(v), kFarStartSizes * r.size)) return true;
    }
    return false;
}

// The free variance of the model started farthest below its size, where
// one is below its limit (tiny_variance_start_limit) of it (parm -1 where none is); `size` is
// its start over its size.
RaisedVariance tiny_variance_start(const PROCSTATE* ps, const MODELREC& m,
                                   const std::vector<uint8_t>& given) {
    RaisedVariance tiny{-1, 0.0};
    for (const RaisedVariance& r : raisable_variances(ps, m)) {
        const double v = ps->parm_values[r.parm];
        if (is_missing(v) || v == 0.0) continue;
        const double limit = tiny_variance_start_limit(
            ps->method, static_cast<size_t>(r.parm) < given.size() && given[r.parm] != 0);
        const double ratio = std::fabs(v) / r.size;
        if (std::isless(ratio, limit) && (tiny.parm < 0 || ratio < tiny.size))
            tiny = {r.parm, ratio};
    }
    return tiny;
}

// Raises the model's variances until its implied covariance matrix is
// positive definite, and on while the step's objective falls: the first
// raise that is enough may leave the variances orders of magnitude below
// the data's (variances started at 0 come out at 2^-10 of their sizes),
// where the curvature of the objective is that many times the data's and
// the trust-region techniques, scaled by it, crawl; the raise is a line
// search along the variances' sizes that stops at the first rung that does
// not lower the objective.  Whether it raised them.  The values are
// restored when no raise is enough.
bool raise_model_variances(PROCSTATE* ps, const MODELREC& m, const ParameterBounds& bounds,
                           bool inverts) {
    const std::vector<RaisedVariance> raised = raisable_variances(ps, m);
    if (raised.empty()) return false;
    double* values = ps->parm_values;
    std::vector<double> saved;
    for (const RaisedVariance& r : raised) saved.push_back(values[r.parm]);
    auto place = [&](double t) {
        for (size_t i = 0; i < raised.size(); ++i) {
            const double base = is_missing(saved[i]) ? 0.0 : saved[i];
            values[raised[i].parm] = bounds.inside(raised[i].parm, base + t * raised[i].size);
        }
        rerun_dependents();
    };
    // A rung the method can start from: one whose implied matrix is formed,
    // and positive definite where the method inverts it.
    auto admissible = [&](ImpliedMatrix now) {
        return now == ImpliedMatrix::kPositiveDefinite ||
               (!inverts && now == ImpliedMatrix::kNotPositiveDefinite);
    };
    double t = kFirstRaise;
    for (int step = 0; step < kRaiseSteps; ++step, t *= kRaiseFactor) {
        place(t);
        const ImpliedMatrix now = implied_matrix(m, values);
        if (now == ImpliedMatrix::kNotFormed) break;
        if (!admissible(now)) continue;
        descend_objective_ladder(
            [&](int k) {
                place(t * std::pow(kRaiseFactor, k));
                return admissible(implied_matrix(m, values));
            },
            kRaiseSteps - step);
        return true;
    }
    for (size_t i = 0; i < raised.size(); ++i) values[raised[i].parm] = saved[i];
    rerun_dependents();
    return false;
}

}  // namespace

void move_starts_into_bounds(PROCSTATE* ps) {
    if (ps->bounds == nullptr || ps->parm_values == nullptr) return;
    const ParameterBounds bounds(ps);
    double* values = ps->parm_values;
    const std::vector<double> before(values, values + ps->parm_count);
    for (int32_t k = 0; k < ps->parm_count; ++k)
        if (!is_missing(values[k])) values[k] = bounds.inside(k, values[k]);
    const std::vector<double> factor = covariance_factors(ps, before);
    for (int32_t k = 0; k < ps->parm_count; ++k) {
        if (factor[k] == 1.0 || is_missing(values[k])) continue;
        values[k] = bounds.inside(k, values[k] * factor[k]);
    }
}

void raise_start_variances(PROCSTATE* ps, const std::vector<uint8_t>& given, bool quiet) {
    if (ps->parm_values == nullptr || !method_has_objective(ps->method)) return;
    // Only the likelihoods need the implied matrix positive definite; the
    // other methods raise only the variances started far below their sizes.
    const bool inverts = needs_positive_definite_sigma(ps->method);
    // The move into the bounds may have changed what the statements compute.
    rerun_dependents();
    for (int32_t k = 0; k < ps->parm_count; ++k)
        if (is_missing(ps->parm_values[k])) return;
    const ParameterBounds bounds(ps);
    bool raised = false;
    RaisedVariance tiny{-1, 0.0};
    double tiny_start = 0.0;
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        if (!in_use(m)) continue;
        const RaisedVariance here = tiny_variance_start(ps, m, given);
        if (here.parm < 0 &&
            (!inverts || huge_variance_start(ps, m) ||
             implied_matrix(m, ps->parm_values) != ImpliedMatrix::kNotPositiveDefinite))
            continue;
        const double start = here.parm < 0 ? 0.0 : ps->parm_values[here.parm];
        if (!raise_model_variances(ps, m, bounds, inverts)) continue;
        raised = true;
        if (here.parm >= 0 && (tiny.parm < 0 || here.size < tiny.size)) {
            tiny = here;
            tiny_start = start;
        }
    }
    if (quiet) return;
    if (tiny.parm >= 0 && ps->parm_names != nullptr) {
        const NAMEREF& name = ps->parm_names[tiny.parm];
        host_emit_message(msg::kCatalogue, msg::kTinyVarianceStartRaised,
                          pelox::core::trimmed_length(name.name, name.length), name.name,
                          tiny_start, tiny.size);
    } else if (raised) {
        host_emit_message(msg::kCatalogue, msg::kStartValuesRaised);
    }
}

}  // namespace pelox::start
