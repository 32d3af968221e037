// Completes the working moment matrix for latent variables: each latent
// variable takes the correlations of the unit-weighted composite of the
// variables its paths point to, in the metric the model gives it (its
// fixed variance or loadings); what the composites cannot reach is filled
// from the path equations.
#include <algorithm>
#include <cmath>
#include <vector>

#include "modelrec.h"
#include "packed_index.h"
#include "start/start_methods.h"
#include "start/start_support.h"
#include "start/unit_scale.h"

using pelox::core::memory_request_too_large;

namespace pelox::start {

using namespace startwork;

namespace {

// Standardised values this close to zero are stored as zero.
constexpr double kZeroCorrelation = 1.110223024625157e-13;

// The receiving positions of the paths whose source maps to L: free entries
// of list 0, fixed ones of list 0 with a nonzero value, then list 1.  With
// progress given, only indicators whose progress value is present.
void indicators(const RAMFORM& f, const int32_t* positions, int32_t L, const double* progress,
                std::vector<int32_t>& out) {
    out.clear();
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count; ++e) {
            if (positions[path_source(f, block, b.parm_entries[e].column)] != L) continue;
            const int32_t to = positions[b.parm_entries[e].row];
            if (progress == nullptr || !is_missing(progress[to])) out.push_back(to);
        }
        for (int32_t e = 0; e < b.fixed_count; ++e) {
            const FIXEDENTRY& fe = b.fixed_entries[e];
            if (positions[path_source(f, block, fe.column)] != L ||
                !(std::fabs(fe.value) > kTinyNormal))
                continue;
            const int32_t to = positions[fe.row];
            if (progress == nullptr || !is_missing(progress[to])) out.push_back(to);
        }
    }
}

int64_t missing_in_rows(const double* m, int32_t from, int32_t to) {
    int64_t c = 0;
    for (int32_t i = from; i < to; ++i)
        for (int32_t j = 0; j <= i; ++j) c += is_missing(m[packed_index(i, j)]) ? 1 : 0;
    return c;
}

// Standard deviations of the variables (missing where the variance is) and
// progress marks: 0 for a row without a missing moment, else missing.
void standard_deviations(const double* moments, int32_t n, double* sd, double* progress) {
    for (int32_t i = 0; i < n; ++i) {
        const double d = moments[packed_index(i, i)];
        sd[i] = is_missing(d) ? missing_value() : (d > 0.0 ? std::sqrt(d) : 0.0);
        bool complete = true;
        for (int32_t j = 0; j <= i && complete; ++j)
            complete = !is_missing(moments[packed_index(i, j)]);
        progress[i] = complete ? 0.0 : missing_value();
    }
}

// The known moments standardised in place (a variable of zero variance
// gets zero correlations), with correlations this close to zero made zero.
void standardize(double* moments, int32_t n, const double* sd) {
    auto M = [&](int32_t i, int32_t j) -> double& { return moments[packed_index(i, j)]; };
    for (int32_t i = 0; i < n; ++i) {
        if (is_missing(sd[i])) continue;
        for (int32_t j = 0; j < n; ++j) {
            double& x = M(i, j);
            if (is_missing(x)) continue;
            if (sd[i] > 0.0)
                x /= sd[i];
            else
                x = 0.0;
        }
        if (sd[i] > 0.0) {
            M(i, i) = 1.0;
            for (int32_t j = 0; j < n; ++j) {
                double& x = M(i, j);
                if (j != i && !is_missing(x) && std::fabs(x) <= kZeroCorrelation) x = 0.0;
            }
        }
    }
}

// Back to the metric of the data: a variable whose deviation was unknown
// takes its metric (metric[i], where that is not missing), else the root
// of the variance it has now (or 1).
void restore_metric(double* moments, int32_t n, const double* sd, const double* metric) {
    auto M = [&](int32_t i, int32_t j) -> double& { return moments[packed_index(i, j)]; };
    for (int32_t i = 0; i < n; ++i) {
        double d = sd[i];
        if (is_missing(d)) {
            const double v = M(i, i);
            d = !is_missing(metric[i]) ? metric[i] : !is_missing(v) && v > 0.0 ? std::sqrt(v) : 1.0;
        }
        if (d == 1.0) continue;
        for (int32_t j = 0; j < n; ++j) {
            double& x = M(i, j);
            if (!is_missing(x)) x *= d;
        }
        if (!is_missing(M(i, i))) M(i, i) *= d;  // the diagonal takes d twice
    }
}

// The metric in which a latent variable that has just become a composite
// of unit variance stands in the model (the standardised moments in
// `moments`, the known deviations in `sd`, the metrics of the other new
// composites settled so far in `metric`): the root of a fixed variance
// of it; else that in which its loadings on its indicators with a fixed
// value take those values, the composite's loading l on indicator t being
// its covariance with t, r d(t) with d(t) the deviation of t (its metric
// when t is a new composite too), and the metric l / value (over several,
// their geometric mean); else the geometric mean of its indicators'
// deviations; missing while none of these is known.  A composite of unit
// variance is in no unit of the data: the paths into the latent variable
// and its variance were then proposed in units that did not follow the
// data's (a growth model's intercept factor, tied to the tests by loadings
// fixed at 1, took the variance 1 for tests of variance 1e-4; a constant
// change factor, tied by fixed paths to change factors that are composites
// themselves, took it for data in any units).
double composite_metric(const RAMFORM& f, const int32_t* positions, int32_t L,
                        const double* moments, const double* sd, const double* metric) {
    const SPARSEBLOCK& pii = f.pii;
    for (int32_t e = 0; e < pii.fixed_count; ++e) {
        const FIXEDENTRY& fe = pii.fixed_entries[e];
        if (fe.row != fe.column || positions[f.n_endo + fe.row] != L) continue;
        if (std::isgreater(fe.value, 0.0)) return std::sqrt(fe.value);
    }
    // The deviation of indicator t in the metric its moments will take; 0
    // while it is not known.
    auto deviation = [&](int32_t to) {
        if (!is_missing(sd[to])) return sd[to] > 0.0 ? sd[to] : 0.0;
        return !is_missing(metric[to]) ? metric[to] : 0.0;
    };
    std::vector<double> ratios, deviations;
    for (int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const int32_t to = positions[b.parm_entries[e].row];
            const double d = deviation(to);
            if (positions[path_source(f, block, b.parm_entries[e].column)] == L && d != 0.0)
                deviations.push_back(std::fabs(d));
        }
        for (int32_t e = 0; e < b.fixed_count; ++e) {
            const FIXEDENTRY& fe = b.fixed_entries[e];
            const int32_t to = positions[fe.row];
            const double d = deviation(to);
            if (positions[path_source(f, block, fe.column)] != L || d == 0.0) continue;
            deviations.push_back(std::fabs(d));
            const double r = moments[packed_index(L, to)];
            if (!(std::fabs(fe.value) > kTinyNormal) || is_missing(r) ||
                !(std::fabs(r) > kZeroCorrelation))
                continue;
            ratios.push_back(r * d / fe.value);
        }
    }
    if (!ratios.empty()) return signed_geometric_mean(ratios);
    if (!deviations.empty()) return signed_geometric_mean(deviations);
    return missing_value();
}

// The metrics of the latent variables that have just become composites
// (deviation unknown, progress mark positive), missing for the others.
// A composite whose indicators are new composites themselves takes its
// metric through theirs, so the metrics are settled in rounds, each
// settling at least one more or ending.
void composite_metrics(const RAMFORM& f, const int32_t* positions, int32_t n, int32_t n_obs,
                       const double* moments, const double* sd, const double* progress,
                       std::vector<double>& metric) {
    std::fill(metric.begin(), metric.end(), missing_value());
    auto new_composite = [&](int32_t i) {
        return i >= n_obs && is_missing(sd[i]) && !is_missing(progress[i]) && progress[i] > 0.0;
    };
    for (int32_t round = 0; round < n; ++round) {
        bool settled = false;
        for (int32_t i = n_obs; i < n; ++i) {
            if (!new_composite(i) || !is_missing(metric[i])) continue;
            const double m = composite_metric(f, positions, i, moments, sd, metric.data());
            if (is_missing(m)) continue;
            metric[i] = m;
            settled = true;
        }
        if (!settled) break;
    }
}

// The sum of the standardised moments between two lists of variables;
// false when one of them is missing.
bool sum_between(const double* moments, const std::vector<int32_t>& a,
                 const std::vector<int32_t>& b, double* sum) {
    double t = 0.0;
    for (int32_t p : a)
        for (int32_t q : b) {
            const double x = moments[packed_index(p, q)];
            if (is_missing(x)) return false;
            t += x;
        }
    *sum = t;
    return true;
}

// The composite passes over standardised moments: latent variable L
// becomes the unit-weighted composite of its indicators IL, scaled to unit
// variance by s = sqrt(sum of their correlations) (its progress mark), and
// takes the missing moments with every variable whose correlations with
// IL are known and with every latent variable already a composite.
class CompositePasses {
  public:
    CompositePasses(const RAMFORM& f, const int32_t* positions, double* moments, double* progress)
        : f_(f),
          positions_(positions),
          moments_(moments),
          progress_(progress),
          n_(variable_count(f)),
          n_obs_(observed_count(f)) {}

    // Passes while one makes progress and moments of the latent rows are
    // missing; returns how many are missing after the last.
    int64_t run() {
        for (;;) {
            int progress_made = 0;
            for (int32_t L = n_obs_; L < n_; ++L) {
                if (!is_missing(progress_[L]) && progress_[L] >= 0.0) continue;
                progress_made += compose(L);
            }
            const int64_t missing_after = missing_in_rows(moments_, n_obs_, n_);
            if (progress_made == 0 || missing_after == 0) return missing_after;
        }
    }

  private:
    double& M(int32_t i, int32_t j) const { return moments_[packed_index(i, j)]; }

    // Latent variable L as a composite; returns the progress it made (0
    // when it cannot be one yet, its mark then -1).
    int compose(int32_t L) {
        indicators(f_, positions_, L, progress_, IL_);
        double w = 0.0;
        if (IL_.empty() || !sum_between(moments_, IL_, IL_, &w) || !(w > kTinyNormal)) {
            progress_[L] = -1.0;
            return 0;
        }
        const double s = std::sqrt(w);
        progress_[L] = s;
        int progress_made = 1;
        for (int32_t K = 0; K < n_; ++K) {
            if (!is_missing(M(L, K))) continue;
            double t = 0.0;
            bool known = true;
            for (int32_t p : IL_) {
                const double x = M(K, p);
                if (is_missing(x)) {
                    known = false;
                    break;
                }
                t += x;
            }
            if (!known) continue;
            M(L, K) = t / s;
            ++progress_made;
        }
        if (is_missing(M(L, L))) M(L, L) = 1.0;
        for (int32_t Mv = n_obs_; Mv < n_; ++Mv) {
            if (Mv == L || is_missing(progress_[Mv]) || !(progress_[Mv] > 0.0) ||
                !is_missing(M(L, Mv)))
                continue;
            indicators(f_, positions_, Mv, nullptr, IM_);
            double t = 0.0;
            if (!sum_between(moments_, IL_, IM_, &t)) continue;
            M(L, Mv) = t / (progress_[Mv] * s);
            ++progress_made;
        }
        return progress_made;
    }

    const RAMFORM& f_;
    const int32_t* positions_;
    double* moments_;
    double* progress_;
    int32_t n_, n_obs_;
    std::vector<int32_t> IL_, IM_;
};

}  // namespace

int estimate_latent_covariances_by_composites(RAMFORM* form, double* moments,
                                              const int32_t* positions, double* working) {
    const RAMFORM& f = *form;
    const int32_t n = variable_count(f), n_obs = observed_count(f);
    const bool factor = f.model != nullptr && effective_language(f.model) == LANG_FACTOR;
    const int32_t capacity = factor ? n_obs : n;
    TaskArea area;
    if (memory_request_too_large(16.0 * n + 8.0 * capacity)) return kStartNoMemory;
    double* sd = area.take<double>(n);
    double* progress = area.take<double>(n);
    const int32_t* list_a = area.take<int32_t>(capacity);  // sized with the others; unused
    const int32_t* list_b = area.take<int32_t>(capacity);  // sized with the others; unused
    if (sd == nullptr || progress == nullptr || list_a == nullptr || list_b == nullptr)
        return kStartNoMemory;

    CompositePasses passes(f, positions, moments, progress);
    std::vector<double> metric(static_cast<size_t>(n));
    for (;;) {
        standard_deviations(moments, n, sd, progress);
        standardize(moments, n, sd);
        const int64_t missing_after = passes.run();
        composite_metrics(f, positions, n, n_obs, moments, sd, progress, metric);
        restore_metric(moments, n, sd, metric.data());
        if (missing_after == 0) break;
        // What the composites cannot reach is filled from the path
        // equations, while that fills some but not all of it.
        const int64_t before = missing_in_rows(moments, n_obs, n);
        propagate_path_moments(form, n, n_obs, moments, positions, working);
        const int64_t filled = before - missing_in_rows(moments, n_obs, n);
        if (filled == 0 || filled == missing_after) break;
    }
    for (int64_t i = 0; i < packed_size(n); ++i)
        if (is_missing(moments[i])) return -1;
    return 0;
}

}  // namespace pelox::start
