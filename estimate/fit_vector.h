// The fit-index vector: 49 fit statistics in four blocks, the records of
// the saturated and baseline fits, and the calls that fill and show it.
#pragma once

#include <cstdint>

#include "procstate.h"

inline constexpr int kFitSlots = 49;

// Blocks of the vector (the IndexType of a row).
enum FitBlock : int32_t {
    FITBLOCK_MODELINFO = 0,    // slots 0-14, IndexCodes 101-115
    FITBLOCK_ABSOLUTE = 1,     // 15-29, 201-215
    FITBLOCK_PARSIMONY = 2,    // 30-42, 301-313
    FITBLOCK_INCREMENTAL = 3,  // 43-48, 401-406
};

enum FitSlot : int32_t {
    FIT_NOBS = 0,
    FIT_NIOBS,
    FIT_NVAR,
    FIT_NMOMENTS,
    FIT_NPARM,
    FIT_NACTCON,
    FIT_SATSTATUS,
    FIT_SATFUNC,
    FIT_SATLOGLIKE,
    FIT_BASESTATUS,
    FIT_BASEFUNC,
    FIT_BASELOGLIKE,
    FIT_BASECHISQ,
    FIT_BASEDF,
    FIT_BASEPROBCHI,
    FIT_FUNCVAL = 15,
    FIT_LOGLIKE,
    FIT_CHISQ,
    FIT_DF,
    FIT_PROBCHI,
    FIT_CONTCHI,
    FIT_CONTLIKE,
    FIT_ELLIPTIC,
    FIT_PROBELLIPTIC,
    FIT_RESERVED,
    FIT_ZTEST,
    FIT_CN,
    FIT_RMSR,
    FIT_SRMR,
    FIT_GFI,
    FIT_AGFI = 30,
    FIT_PGFI,
    FIT_RMSEA,
    FIT_RMSEA_LL,
    FIT_RMSEA_UL,
    FIT_PROBCLFIT,
    FIT_ECVI,
    FIT_ECVI_LL,
    FIT_ECVI_UL,
    FIT_AIC,
    FIT_CAIC,
    FIT_SBC,
    FIT_CENTRALITY,
    FIT_BENTLERCFI = 43,
    FIT_BENTLERNFI,
    FIT_BENTLERNNFI,
    FIT_BOLLENNFI,
    FIT_BOLLENNNFI,
    FIT_PNFI,
};

struct FITVECTOR {
    double slot[kFitSlots];
};

// What a call of compute_fit_indices fills.
enum FitMode : int32_t {
    FITMODE_OVERALL = 0,     // one vector: the only group's, or the overall fit
    FITMODE_GROUPS = 1,      // the overall vector, then one per group
    FITMODE_FIML_NOTES = 2,  // no vector: the notes on the saturated and baseline fits
};
const char* fit_mode_name(int mode);

inline constexpr uint8_t FITMASK_HIDDEN = 1;

// The block of a slot and its IndexCode.
constexpr int32_t fit_slot_block(int32_t slot) {
    return slot < FIT_FUNCVAL      ? FITBLOCK_MODELINFO
           : slot < FIT_AGFI       ? FITBLOCK_ABSOLUTE
           : slot < FIT_BENTLERCFI ? FITBLOCK_PARSIMONY
                                   : FITBLOCK_INCREMENTAL;
}
constexpr int32_t fit_index_code(int32_t slot) {
    constexpr int32_t first[] = {FIT_NOBS, FIT_FUNCVAL, FIT_AGFI, FIT_BENTLERCFI};
    const int32_t block = fit_slot_block(slot);
    return slot - first[block] + 100 * block + 101;
}

extern "C" {
// The result of one saturated or baseline fit (step pool 180).
struct FITRESULT {
    int32_t df;      // moments minus the temporary model's parameters
    int32_t method;  // the method code of the fit
    int32_t status;  // -10000 while fitting; 0 succeeded, 1 failed
    int32_t filler;
    double value;  // overall fit-function value; missing when the fit failed
};

// User-given baseline fit values (missing when not given).
struct BASELINEFIT {
    double df;
    double value;
    double parm_count;
    double active_constraints;
};
}

// The default print mask (49 bytes, FITMASK_HIDDEN = not shown); method is
// the effective method.  Returns 0.
int make_fit_print_mask(uint8_t* mask, int32_t k, int32_t means, int32_t overall, int32_t no_chisq,
                        int32_t method, int32_t baseline_given);
// The "Fit" (mode 0) or "GroupFit" (mode 1) table and the OUTFIT= rows.
void print_fit_table_and_dataset(const double* vectors, int32_t no_chisq, int32_t k, int32_t means,
                                 int32_t method, int32_t lsfiml, int32_t baseline_given,
                                 int32_t no_indextype, const uint8_t* selection_mask,
                                 int32_t outfit, int32_t means_excluded, int32_t mode);
