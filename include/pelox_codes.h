// The procedure's integer codes: return codes, estimation methods, model
// languages and internal model forms, each with its name-for-code function.
#pragma once

#include <cstdint>

enum ReturnCode : int32_t {
    RC_NO_PROBLEM = 0,
    RC_GROUP_DATA = 108,
    RC_HOST_FAILURE = 120,
    RC_OTHER = 999,
    RC_MODEL_DATA = 1008,
    RC_MATRIX_ERRORS = 1012,
    RC_MEMORY = 1016,
    RC_DISK = 1020,
    RC_SPECIFICATION = 2000,
    RC_SYNTAX = 3000,
    RC_INTERNAL = 9999,
};

// Internal routines report an allocation failure with this value.
inline constexpr int32_t kAllocFailed = -1999;
// A member that is not set, absent or deleted.
inline constexpr int32_t kNotSet = -10000;

enum MethodCode : int32_t {
    METHOD_NONE = 1,
    METHOD_ULS = 2,
    METHOD_GLS = 3,
    METHOD_ML = 4,
    METHOD_LSGLS = 5,
    METHOD_LSML = 6,
    METHOD_DWLS = 8,
    METHOD_LSDWLS = 10,
    METHOD_FIML = 11,
    METHOD_LSFIML = 12,
    METHOD_WLS = 13,
    METHOD_LSWLS = 14,
    METHOD_MXLIRLS = 15,  // accepted spelling; becomes ML
};

// Two-stage methods {5, 6, 10, 12, 14} and methods with a weight matrix
// {3, 5, 8, 10, 13, 14}, as bit masks over the code.
inline constexpr uint32_t kTwoStageMethodMask = 0x5460;
inline constexpr uint32_t kWeightMethodMask = 0x6528;
constexpr bool is_two_stage_method(int m) {
    return m >= 0 && m < 32 && ((kTwoStageMethodMask >> m) & 1u);
}
constexpr bool uses_weight_matrix(int m) {
    return m >= 0 && m < 32 && ((kWeightMethodMask >> m) & 1u);
}
// The method of the second stage of a two-stage method (others unchanged).
constexpr int second_stage_method(int m) {
    switch (m) {
        case METHOD_LSGLS:
            return METHOD_GLS;
        case METHOD_LSML:
            return METHOD_ML;
        case METHOD_LSDWLS:
            return METHOD_DWLS;
        case METHOD_LSFIML:
            return METHOD_FIML;
        case METHOD_LSWLS:
            return METHOD_WLS;
        default:
            return m;
    }
}

// Whether the method's objective can be evaluated only where the implied
// covariance matrix is positive definite: the likelihoods, ML and FIML
// (the least-squares methods weigh the residuals without inverting it, and
// a two-stage method starts with ULS).
constexpr bool needs_positive_definite_sigma(int m) { return m == METHOD_ML || m == METHOD_FIML; }

// How the step has the saturated model of a FIML fit: PROCSTATE's
// saturated_status and the saturated-status slot of the fit vectors.
enum SaturatedStatus : int32_t {
    SATURATED_FAILED = -1,
    SATURATED_NOT_FITTED = 0,  // not a FIML step
    SATURATED_FIML = 2,        // fitted by FIML
    SATURATED_COMPLETE = 3,    // the complete observations' moments
};
constexpr const char* saturated_status_name(int32_t status) {
    switch (status) {
        case SATURATED_FAILED:
            return "failed";
        case SATURATED_NOT_FITTED:
            return "not fitted";
        case SATURATED_FIML:
            return "FIML";
        case SATURATED_COMPLETE:
            return "complete observations";
        default:
            return "unknown saturated status";
    }
}

enum LanguageCode : int32_t {
    LANG_LINEQS = 1,
    LANG_RAM = 2,
    LANG_COSAN = 3,
    LANG_FACTOR = 4,
    LANG_PATH = 5,
    LANG_REFMODEL = 6,
    LANG_LISMOD = 7,
    LANG_MSTRUCT = 9,
    LANG_INMODEL = 10,
    LANG_DEFAULT = 20,
};

enum FormCode : int32_t {
    FORM_RAM = 2,
    FORM_COSAN = 3,
    FORM_PATTERN = 9,
};

const char* return_code_name(int rc);
// The value of the status macro variable PELOX_RC for a return code.
const char* return_code_macro_value(int rc);
const char* method_name(int method);
const char* language_name(int lang);
const char* form_name(int form);
