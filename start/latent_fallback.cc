// The fallback latent-variable start method of RAM-form models, run when
// the primary method fails: level by level, the loadings come from
// principal axes turned towards the model's pattern, the unique variances
// and factor covariances by least squares and the method of moments; the
// factors' moments go into the working moment matrix so that the next level
// can take them as indicators, and a pass record per level carries higher
// factors down to the indicators of the lower levels.
#include <algorithm>

#include "core/memory_pools.h"
#include "core/missing.h"
#include "packed_index.h"
#include "start/latent_levels.h"

using namespace latent;

namespace {

constexpr int kStatusStructure = -2;

}  // namespace

int estimate_latent_starts_fallback(RAMFORM* form, double* moments, const int32_t* positions,
                                    int32_t* row_flags, double* working, STARTRESULT* result) {
    const int32_t n = form->n_endo + form->n_exo;
    const double tolerance = singularity_tolerance();
    PassFile file;
    Pool call(TEMPMEM);
    int32_t *factors = nullptr, *counts = nullptr, *Iv = nullptr, *Fv = nullptr;
    BackSubstitution w{};
    if (!memory_request_too_large(32.0 * n)) {
        factors = call.ints(n);
        counts = factors ? call.ints(n) : nullptr;
        Iv = counts ? call.ints(n) : nullptr;
        Fv = Iv ? call.ints(n) : nullptr;
        w.read_indicators = Fv ? call.ints(n) : nullptr;
        w.read_factors = w.read_indicators ? call.ints(n) : nullptr;
        w.upper = w.read_factors ? call.ints(n) : nullptr;
        int32_t* upper_factors = w.upper ? call.ints(n) : nullptr;
        w.map = upper_factors ? counts : nullptr;  // the level map reuses the column counts
    }
    if (w.map == nullptr) {
        result->slot[START_NO_MEMORY] = 1;
        call.release();
        file.close();
        return kStartNoMemory;
    }

    bool proposed = false;
    int status = 0;
    int32_t I_max = 0, F_max = 0;
    for (int32_t level_no = 0; level_no < n; ++level_no) {
        const int32_t I = select_indicators(*form, positions, n, row_flags);
        if (I == 0) break;
        const int32_t F = number_factors(*form, positions, n, row_flags, factors);
        if (level_no == 0) I_max = I, F_max = F;
        if (F > I || I > I_max || F > F_max) {
            status = kStatusStructure;
            break;
        }
        Pool level(TEMPMEM);
        const int64_t size = static_cast<int64_t>(I_max) * F_max;
        const auto pf = static_cast<double>(pelox::packed_size(F_max));
        const double m_work = std::max(9.0 * I_max, F_max * (F_max + 3) / 2.0);
        const auto P = static_cast<double>(pelox::packed_size(I_max));
        double *lambda = nullptr, *target = nullptr, *phi = nullptr, *row = nullptr;
        if (!memory_request_too_large(8.0 * (P + 2.0 * static_cast<double>(size) +
                                             2.0 * F_max * F_max + 3.0 * I_max + m_work))) {
            lambda = level.doubles(size);
            target = lambda ? level.doubles(size) : nullptr;
            phi = target ? level.doubles(static_cast<int64_t>(pf)) : nullptr;
            row = phi ? level.doubles(I_max) : nullptr;
        }
        if (row == nullptr) {
            result->slot[START_NO_MEMORY] = 1;
            status = kStartNoMemory;
            break;
        }
        status = estimate_level_loadings(*form, moments, positions, n, I, F, row_flags, factors,
                                         lambda, tolerance);
        if (status == 0)
            status = estimate_level_covariances(*form, moments, positions, n, I, F, row_flags,
                                                factors, lambda, phi, tolerance, result);
        if (status == kStartNoMemory) result->slot[START_NO_MEMORY] = 1;
        if (status != 0) break;

        for_each_path_entry(*form, positions, [&](const PathEntry& e) {
            if (!e.free || !is_missing(working[e.parm])) return;
            const int32_t k = row_flags[e.target], f = factors[e.source];
            if (k <= 0 || f <= 0) return;
            double* starts = form->entry_starts[e.list];
            if (starts == nullptr) return;
            starts[e.index] =
                proposed_loading(lambda[static_cast<int64_t>(f - 1) * I + (k - 1)], e.negated);
            proposed = true;
        });

        Iv[level_no] = I;
        Fv[level_no] = F;
        write_pass_record(file, pass_record_offset(n, Iv, Fv, level_no), n, row_flags, factors,
                          lambda, I, F, 1, I, row);
        fill_level_moments(n, row_flags, factors, lambda, 1, I, F, phi, moments);

        if (level_no >= 1) {
            Pool carry(TEMPMEM);
            w.C = memory_request_too_large(8.0 * static_cast<double>(size)) ? nullptr
                                                                            : carry.doubles(size);
            if (w.C == nullptr) {
                result->slot[START_NO_MEMORY] = 1;
                status = kStartNoMemory;
                break;
            }
            w.X = target;   // the level's own target is no longer needed
            w.Lq = lambda;  // nor its loadings: they are on file
            if (!back_substitute(file, n, level_no, Iv, Fv, row_flags, factors, I, F, moments, w)) {
                status = kStatusStructure;
                break;
            }
        }
        for (int32_t i = 0; i < n; ++i)
            if (row_flags[i] != 0 || factors[i] != 0) row_flags[i] = 1;
    }
    call.release();
    file.close();
    if (proposed) return 0;
    return status != 0 ? status : 1;
}
