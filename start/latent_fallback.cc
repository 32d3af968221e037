// The fallback latent-variable start method of RAM-form models, run when
// the primary method fails: level by level, the loadings come from
// principal axes turned towards the model's pattern, the unique variances
// and factor covariances by least squares and the method of moments; the
// factors' moments go into the working moment matrix so that the next level
// can take them as indicators, and a pass record per level carries higher
// factors down to the indicators of the lower levels.
#include <algorithm>

#include "core/data/missing.h"
#include "core/memory/memory_pools.h"
#include "packed_index.h"
#include "start/latent_levels.h"

using pelox::core::memory_request_too_large;
using pelox::core::TEMPMEM;

namespace pelox::start {

using namespace latent;

namespace {

constexpr int kStatusStructure = -2;

// The arrays of one call, in its temporary pool: the factor numbers, the
// indicator and factor counts of the levels and the back-substitution's
// index arrays (whose level map reuses the column counts).
struct CallArrays {
    int32_t* factors = nullptr;
    int32_t* Iv = nullptr;
    int32_t* Fv = nullptr;
    BackSubstitution w{};
};

// Every array or none: false when memory is short.
bool allocate_call_arrays(Pool& call, int32_t n, CallArrays* a) {
    if (memory_request_too_large(32.0 * n)) return false;
    a->factors = call.take<int32_t>(n);
    int32_t* counts = call.take<int32_t>(n);
    a->Iv = call.take<int32_t>(n);
    a->Fv = call.take<int32_t>(n);
    a->w.read_indicators = call.take<int32_t>(n);
    a->w.read_factors = call.take<int32_t>(n);
    a->w.upper = call.take<int32_t>(n);
    int32_t* upper_factors = call.take<int32_t>(n);  // sized with the others
    a->w.map = upper_factors ? counts : nullptr;
    return a->w.map != nullptr;
}

// The arrays of one level, in its own temporary pool, sized for the first
// and largest level (I_max indicators, F_max factors): the loadings (factor
// by factor), a target of the same size, the factor covariances and a row.
struct LevelArrays {
    double* lambda = nullptr;
    double* target = nullptr;
    double* phi = nullptr;
    double* row = nullptr;
};

bool allocate_level_arrays(Pool& level, int32_t I_max, int32_t F_max, LevelArrays* l) {
    const int64_t size = static_cast<int64_t>(I_max) * F_max;
    const auto pf = static_cast<double>(pelox::packed_size(F_max));
    const double m_work = std::max(9.0 * I_max, F_max * (F_max + 3) / 2.0);
    const auto P = static_cast<double>(pelox::packed_size(I_max));
    if (memory_request_too_large(8.0 * (P + 2.0 * static_cast<double>(size) + 2.0 * F_max * F_max +
                                        3.0 * I_max + m_work)))
        return false;
    l->lambda = level.take<double>(size);
    l->target = level.take<double>(size);
    l->phi = level.take<double>(static_cast<int64_t>(pf));
    l->row = level.take<double>(I_max);
    return l->row != nullptr;
}

// Proposals for the free loadings (lambda factor by factor, I indicators)
// whose parameter has no value yet; false when there was none.
bool propose_loadings(const RAMFORM& form, const double* moments, const int32_t* positions,
                      const int32_t* indicators, const int32_t* factors, int32_t I,
                      const double* lambda, const double* phi, const double* working) {
    bool proposed = false;
    for_each_path_entry(form, positions, [&](const PathEntry& e) {
        if (!e.free || !is_missing(working[e.parm])) return;
        const int32_t k = indicators[e.target], f = factors[e.source];
        if (k <= 0 || f <= 0) return;
        double* starts = form.entry_starts[e.list];
        if (starts == nullptr) return;
        starts[e.index] = proposed_loading(lambda[static_cast<int64_t>(f - 1) * I + (k - 1)],
                                           e.negated, moments, e.target, phi, f - 1);
        proposed = true;
    });
    return proposed;
}

// Relates the level's factors to the indicators of every lower level
// through the pass records: 0, kStartNoMemory (slot 9 set) or
// kStatusStructure for an inconsistent record.
int carry_down(PassFile& file, int32_t n, int32_t level_no, int32_t I, int32_t F, int64_t size,
               const int32_t* indicators, const int32_t* factors, const LevelArrays& l,
               double* moments, CallArrays& a, STARTRESULT* result) {
    Pool carry(TEMPMEM);
    BackSubstitution& w = a.w;
    w.C = memory_request_too_large(8.0 * static_cast<double>(size)) ? nullptr
                                                                    : carry.take<double>(size);
    if (w.C == nullptr) {
        result->slot[START_NO_MEMORY] = 1;
        return kStartNoMemory;
    }
    w.X = l.target;   // the level's own target is no longer needed
    w.Lq = l.lambda;  // nor its loadings: they are on file
    if (!back_substitute(file, n, level_no, a.Iv, a.Fv, indicators, factors, I, F, moments, w))
        return kStatusStructure;
    return 0;
}

}  // namespace

int estimate_latent_starts_fallback(RAMFORM* form, double* moments, const int32_t* positions,
                                    int32_t* row_flags, double* working, STARTRESULT* result) {
    const int32_t n = form->n_endo + form->n_exo;
    const double tolerance = singularity_tolerance();
    PassFile file;
    Pool call(TEMPMEM);
    CallArrays a;
    if (!allocate_call_arrays(call, n, &a)) {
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
        const int32_t F = number_factors(*form, positions, n, row_flags, a.factors);
        if (level_no == 0) I_max = I, F_max = F;
        if (F > I || I > I_max || F > F_max) {
            status = kStatusStructure;
            break;
        }
        Pool level(TEMPMEM);
        LevelArrays l;
        if (!allocate_level_arrays(level, I_max, F_max, &l)) {
            result->slot[START_NO_MEMORY] = 1;
            status = kStartNoMemory;
            break;
        }
        status = estimate_level_loadings(*form, moments, positions, n, I, F, row_flags, a.factors,
                                         l.lambda, tolerance);
        if (status == 0)
            status = estimate_level_covariances(*form, moments, positions, n, I, F, row_flags,
                                                a.factors, l.lambda, l.phi, tolerance, result);
        if (status == kStartNoMemory) result->slot[START_NO_MEMORY] = 1;
        if (status != 0) break;
        if (propose_loadings(*form, moments, positions, row_flags, a.factors, I, l.lambda, l.phi,
                             working))
            proposed = true;

        a.Iv[level_no] = I;
        a.Fv[level_no] = F;
        write_pass_record(file, pass_record_offset(n, a.Iv, a.Fv, level_no), n, row_flags,
                          a.factors, l.lambda, I, F, 1, I, l.row);
        fill_level_moments(n, row_flags, a.factors, l.lambda, 1, I, F, l.phi, moments);
        if (level_no >= 1) {
            status = carry_down(file, n, level_no, I, F, static_cast<int64_t>(I_max) * F_max,
                                row_flags, a.factors, l, moments, a, result);
            if (status != 0) break;
        }
        for (int32_t i = 0; i < n; ++i)
            if (row_flags[i] != 0 || a.factors[i] != 0) row_flags[i] = 1;
    }
    call.release();
    file.close();
    if (proposed) return 0;
    return status != 0 ? status : 1;
}

}  // namespace pelox::start
