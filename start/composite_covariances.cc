// Completes the working moment matrix for latent variables: each latent
// variable takes the correlations of the unit-weighted composite of the
// variables its paths point to, in the metric of unit variance; what the
// composites cannot reach is filled from the path equations.
#include <cmath>
#include <vector>

#include "modelrec.h"
#include "packed_index.h"
#include "start/start_methods.h"
#include "start/start_support.h"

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

}  // namespace

int estimate_latent_covariances_by_composites(RAMFORM* form, double* moments,
                                              const int32_t* positions, double* working) {
    const RAMFORM& f = *form;
    const int32_t n = variable_count(f), n_obs = observed_count(f);
    const bool factor = f.model != nullptr && effective_language(f.model) == LANG_FACTOR;
    const int32_t capacity = factor ? n_obs : n;
    TaskArea area;
    double* sd = nullptr;
    double* progress = nullptr;
    int32_t* list_a = nullptr;
    int32_t* list_b = nullptr;
    if (memory_request_too_large(16.0 * n + 8.0 * capacity)) return kStartNoMemory;
    sd = area.get<double>(n);
    progress = area.get<double>(n);
    list_a = area.get<int32_t>(capacity);
    list_b = area.get<int32_t>(capacity);
    if (sd == nullptr || progress == nullptr || list_a == nullptr || list_b == nullptr)
        return kStartNoMemory;
    auto M = [&](int32_t i, int32_t j) -> double& { return moments[packed_index(i, j)]; };
    std::vector<int32_t> IL, IM;

    for (;;) {
        // 1. Standard deviations and progress marks.
        for (int32_t i = 0; i < n; ++i) {
            const double d = M(i, i);
            sd[i] = is_missing(d) ? missing_value() : (d > 0.0 ? std::sqrt(d) : 0.0);
            bool complete = true;
            for (int32_t j = 0; j <= i && complete; ++j) complete = !is_missing(M(i, j));
            progress[i] = complete ? 0.0 : missing_value();
        }
        // 2. Standardisation in place.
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
        // 3. Composite passes.
        int64_t missing_after = 0;
        for (;;) {
            int progress_made = 0;
            for (int32_t L = n_obs; L < n; ++L) {
                if (!is_missing(progress[L]) && progress[L] >= 0.0) continue;
                indicators(f, positions, L, progress, IL);
                if (IL.empty()) {
                    progress[L] = -1.0;
                    continue;
                }
                double w = 0.0;
                bool ok = true;
                for (int32_t p : IL) {
                    for (int32_t q : IL) {
                        const double x = M(p, q);
                        if (is_missing(x)) {
                            ok = false;
                            break;
                        }
                        w += x;
                    }
                    if (!ok) break;
                }
                if (!ok || !(w > kTinyNormal)) {
                    progress[L] = -1.0;
                    continue;
                }
                const double s = std::sqrt(w);
                progress[L] = s;
                ++progress_made;
                for (int32_t K = 0; K < n; ++K) {
                    if (!is_missing(M(L, K))) continue;
                    double t = 0.0;
                    bool known = true;
                    for (int32_t p : IL) {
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
                for (int32_t Mv = n_obs; Mv < n; ++Mv) {
                    if (Mv == L || is_missing(progress[Mv]) || !(progress[Mv] > 0.0) ||
                        !is_missing(M(L, Mv)))
                        continue;
                    indicators(f, positions, Mv, nullptr, IM);
                    double t = 0.0;
                    bool known = true;
                    for (int32_t p : IL) {
                        for (int32_t q : IM) {
                            const double x = M(p, q);
                            if (is_missing(x)) {
                                known = false;
                                break;
                            }
                            t += x;
                        }
                        if (!known) break;
                    }
                    if (!known) continue;
                    M(L, Mv) = t / (progress[Mv] * s);
                    ++progress_made;
                }
            }
            missing_after = missing_in_rows(moments, n_obs, n);
            if (progress_made == 0 || missing_after == 0) break;
        }
        // 4. Back to the metric of the data.
        for (int32_t i = 0; i < n; ++i) {
            double d = sd[i];
            if (is_missing(d)) {
                const double v = M(i, i);
                d = !is_missing(v) && v > 0.0 ? std::sqrt(v) : 1.0;
            }
            if (d == 1.0) continue;
            for (int32_t j = 0; j < n; ++j) {
                double& x = M(i, j);
                if (!is_missing(x)) x *= d;
            }
            if (!is_missing(M(i, i))) M(i, i) *= d;  // the diagonal takes d twice
        }
        // 5. Fill from the path equations.
        if (missing_after == 0) break;
        const int64_t before = missing_in_rows(moments, n_obs, n);
        propagate_path_moments(form, n, n_obs, moments, positions, working);
        const int64_t filled = before - missing_in_rows(moments, n_obs, n);
        if (filled == 0 || filled == missing_after) break;
    }
    for (int64_t i = 0; i < packed_size(n); ++i)
        if (is_missing(moments[i])) return -1;
    return 0;
}
