// The fit-index vector: 49 fit statistics in four blocks, the records of
// the saturated and baseline fits, and what one computation of the vectors
// leaves for the fit table and the OUTFIT= data set.
#pragma once

#include <cstdint>
#include <vector>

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
    // FIML: value is taken in the groups' reference units, as the model's
    // objective is, and the reported value adds this (0 in a record that
    // does not set it).
    double units_value;
    // Why a fit failed (a reference-fit status; 0 otherwise), in which
    // group, and the variable it names (-1 for none).
    int32_t failure;
    int32_t failed_group;
    int32_t failed_variable;
};

// User-given baseline fit values (missing when not given).
struct BASELINEFIT {
    double df;
    double value;
    double parm_count;
    double active_constraints;
};
}

// What one computation of the fit vectors leaves for the fit table
// ("Fit", or "GroupFit" for FITMODE_GROUPS) and the OUTFIT= data set: the
// vectors (the overall one, then one per group), what labels and formats
// their rows, and which slots are shown.  Without vectors there is nothing
// to show or write.
struct FitReport {
    int32_t mode = FITMODE_OVERALL;  // a FitMode
    std::vector<FITVECTOR> vectors;
    int32_t groups = 1;  // k, the fitted groups
    bool means = false;
    bool means_excluded = false;  // a model's mean structure is not analyzed
    bool no_chisq = false;
    int32_t method = 0;  // the effective method
    bool baseline_given = false;
    bool no_indextype = false;  // the IndexType column is not printed
    bool outfit = false;        // the rows go to the OUTFIT= data set too
    // The size of a covariance in the data's units (the mean variance of
    // the observed variables), in which the RMR's zero is taken, and the
    // rounding of the fit function at a perfect fit where it grows with the
    // moments (ULS), below which it is 0 (0: a scale-free method, whose zero
    // is kFitZeroValue).  A WLS or DWLS weight read from a data set need
    // not be scale-free: `value_size` is its value's size in the data's
    // units (1 for a scale-free method), and the zero is kFitZeroValue that
    // size.
    double covariance_unit = 1.0;
    double value_rounding = 0.0;
    double value_size = 1.0;
    // The default mask hides a slot everywhere; the FITINDEX selection
    // hides it from the table only.
    uint8_t print_mask[kFitSlots]{};
    uint8_t selection_mask[kFitSlots]{};
};
