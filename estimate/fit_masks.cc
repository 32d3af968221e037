// Which fit statistics are shown: the default mask by method and table,
// and the selection of a FITINDEX statement's ON and OFF lists.
#include <cstring>

#include "core/data/missing.h"
#include "estimate/fit_indices.h"
#include "grouprec.h"
#include "pelox_codes.h"

namespace pelox::estimate {

namespace {

// Builds byte masks with one entry per fit slot, where 0 means shown and FITMASK_HIDDEN means
// hidden. One path starts from a base set for the overall or the group table and then hides what
// the method, model and data rule out. The other path turns the lists of a FITINDEX statement into
// a mask. Both write to a caller's buffer of kFitSlots bytes, and a later write wins, so the order
// of the steps matters.
constexpr uint8_t kShown = 0;

// Both ends are inclusive.
void set_range(uint8_t* mask, int first, int last, uint8_t v) {
    for (int s = first; s <= last; ++s) mask[s] = v;
}

struct BlockRange {
    int first;
    int last;
};
// Paired by index with the four consecutive block words in apply_list: b = 1 reads
// kFitWordModelInfo + 1 and sets FIT_FUNCVAL through FIT_GFI. Keep both in the same order.
constexpr BlockRange kBlocks[] = {{FIT_NOBS, FIT_BASEPROBCHI},
                                  {FIT_FUNCVAL, FIT_GFI},
                                  {FIT_AGFI, FIT_CENTRALITY},
                                  {FIT_BENTLERCFI, FIT_PNFI}};

// Applies the block words and slot keywords of one list (offset 0 for ON, kFitOffOffset for OFF).
void apply_list(uint8_t* mask, const STMTNODE* node, int offset, uint8_t v) {
    for (int b = 0; b < 4; ++b) {
        if (stmt_option_flag(node, offset + procopt::kFitWordModelInfo + b) ||
            stmt_option_flag(node, offset + procopt::kFitWordAll)) {
            set_range(mask, kBlocks[b].first, kBlocks[b].last, v);
        }
    }
    for (int s = 0; s < kFitSlots; ++s) {
        if (s == FIT_RESERVED) continue;
        if (stmt_option_flag(node, offset + procopt::kFitFirstSlotWord + s)) mask[s] = v;
    }
}

}  // namespace

int make_fit_print_mask_with(uint8_t* mask, int32_t k, int32_t means, int32_t overall,
                             int32_t no_chisq, int32_t method, int32_t baseline_given,
                             bool kurtosis_present, bool baseline_record) {
    if (overall) {
        set_range(mask, 0, kFitSlots - 1, kShown);
        mask[FIT_CONTCHI] = FITMASK_HIDDEN;
        mask[FIT_CONTLIKE] = FITMASK_HIDDEN;
    } else {
        set_range(mask, 0, kFitSlots - 1, FITMASK_HIDDEN);
        set_range(mask, FIT_NOBS, FIT_BASEDF, kShown);
        for (int s : {FIT_FUNCVAL, FIT_CONTCHI, FIT_RMSR, FIT_SRMR, FIT_GFI}) mask[s] = kShown;
        // Must follow the range above, which has just shown FIT_BASEDF.
        if (baseline_given) {
            for (int s : {FIT_BASEFUNC, FIT_BASECHISQ, FIT_BASEDF, FIT_BENTLERNFI})
                mask[s] = FITMASK_HIDDEN;
        } else {
            mask[FIT_BENTLERNFI] = kShown;
        }
    }
    mask[FIT_RESERVED] = FITMASK_HIDDEN;
    const bool elliptic =
        (method == METHOD_ML || method == METHOD_GLS) && !no_chisq && k == 1 && !means && overall;
    if (!elliptic || !kurtosis_present) {
        mask[FIT_ELLIPTIC] = FITMASK_HIDDEN;
        mask[FIT_PROBELLIPTIC] = FITMASK_HIDDEN;
    }
    // From here on slots are only hidden, so no later rule can bring back a slot hidden earlier.
    if (method != METHOD_FIML) {
        for (int s : {FIT_NIOBS, FIT_SATSTATUS, FIT_SATFUNC, FIT_SATLOGLIKE, FIT_BASELOGLIKE,
                      FIT_LOGLIKE, FIT_CONTLIKE}) {
            mask[s] = FITMASK_HIDDEN;
        }
        if (!baseline_record) mask[FIT_BASESTATUS] = FITMASK_HIDDEN;
    }
    if (no_chisq) {
        for (int s : {FIT_BASECHISQ, FIT_BASEPROBCHI, FIT_CHISQ, FIT_PROBCHI, FIT_ZTEST, FIT_CN}) {
            mask[s] = FITMASK_HIDDEN;
        }
        for (int s = FIT_RMSEA; s <= FIT_PNFI; ++s) {
            // The normed index is formed from function values, not the chi-square, so it keeps the
            // state set above.
            if (s != FIT_BENTLERNFI) mask[s] = FITMASK_HIDDEN;
        }
    }
    // ECVI is computed only for a single group without means, so otherwise its slots would hold
    // missing values.
    if (k > 1 || means || method == METHOD_FIML)
        set_range(mask, FIT_ECVI, FIT_ECVI_UL, FITMASK_HIDDEN);
    return 0;
}

int make_fit_print_mask(const PROCSTATE* ps, uint8_t* mask, int32_t k, int32_t means,
                        int32_t overall, int32_t no_chisq, int32_t method, int32_t baseline_given) {
    // The step's inputs: the first group's kurtosis, when the data pass
    // computed it, and the step's baseline FITRESULT.
    const bool record = ps != nullptr && ps->baseline_fit != nullptr;
    // The count and pointer tests must come first, since they guard the access to groups[0].
    const bool kurtosis = ps != nullptr && ps->group_count > 0 && ps->groups != nullptr &&
                          !is_missing(ps->groups[0].mardia_sum);
    return make_fit_print_mask_with(mask, k, means, overall, no_chisq, method, baseline_given,
                                    kurtosis, record);
}

void make_fit_selection_mask(uint8_t* mask, const STMTNODE* fitindex) {
    std::memset(mask, kShown, kFitSlots);
    if (fitindex != nullptr) {
        // OFF, then the only option, then ON: a slot named in both lists ends up shown, and with
        // the only option just the ON entries remain.
        apply_list(mask, fitindex, procopt::kFitOffOffset, FITMASK_HIDDEN);
        if (opt_on(fitindex, procopt::kFitOnly)) set_range(mask, 0, kFitSlots - 1, FITMASK_HIDDEN);
        apply_list(mask, fitindex, 0, kShown);
    }
    // Slot 24 has no keyword and is never shown.
    mask[FIT_RESERVED] = FITMASK_HIDDEN;
}

}  // namespace pelox::estimate
