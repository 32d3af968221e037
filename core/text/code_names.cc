// Names of the procedure's integer codes, for logs, traces and test messages.
#include "group_outputs.h"
#include "misspattern.h"
#include "pelox_codes.h"

// Maps integer codes to fixed strings through independent switches that share no state. Each
// default branch returns a string too, so the result is never null and a code outside the list can
// still be printed. The strings are literals that last for the whole run, so callers must not free
// or change them. A new code needs its own case here, or it shows up under the default text.
const char* return_code_name(int rc) {
    switch (rc) {
        case RC_NO_PROBLEM:
            return "RC_NO_PROBLEM";
        case RC_GROUP_DATA:
            return "RC_GROUP_DATA";
        case RC_HOST_FAILURE:
            return "RC_HOST_FAILURE";
        case RC_OTHER:
            return "RC_OTHER";
        case RC_MODEL_DATA:
            return "RC_MODEL_DATA";
        case RC_MATRIX_ERRORS:
            return "RC_MATRIX_ERRORS";
        case RC_MEMORY:
            return "RC_MEMORY";
        case RC_DISK:
            return "RC_DISK";
        case RC_SPECIFICATION:
            return "RC_SPECIFICATION";
        case RC_SYNTAX:
            return "RC_SYNTAX";
        case RC_INTERNAL:
            return "RC_INTERNAL";
        default:
            return "RC_UNKNOWN";
    }
}

// Coarser than return_code_name: group data and model data errors share DATA_PROBLEM, and codes
// without a case, such as RC_DISK, RC_INTERNAL or RC_MATRIX_ERRORS, become OTHER_PROBLEM. The
// exact code cannot be recovered from this text, so a log that needs it must use return_code_name.
const char* return_code_macro_value(int rc) {
    switch (rc) {
        case RC_NO_PROBLEM:
            return "NO_PROBLEM";
        case RC_SYNTAX:
            return "SYNTAX_PROBLEM";
        case RC_SPECIFICATION:
            return "SPEC_PROBLEM";
        case RC_GROUP_DATA:
        case RC_MODEL_DATA:
            return "DATA_PROBLEM";
        case RC_MEMORY:
            return "MEM_PROBLEM";
        default:
            return "OTHER_PROBLEM";
    }
}

// METHOD_NONE has a text of its own, so that no method can be told from a code outside the list,
// which gives UNKNOWN.
const char* method_name(int method) {
    switch (method) {
        case METHOD_NONE:
            return "NONE";
        case METHOD_ULS:
            return "ULS";
        case METHOD_GLS:
            return "GLS";
        case METHOD_ML:
            return "ML";
        case METHOD_LSGLS:
            return "LSGLS";
        case METHOD_LSML:
            return "LSML";
        case METHOD_DWLS:
            return "DWLS";
        case METHOD_LSDWLS:
            return "LSDWLS";
        case METHOD_FIML:
            return "FIML";
        case METHOD_LSFIML:
            return "LSFIML";
        case METHOD_WLS:
            return "WLS";
        case METHOD_LSWLS:
            return "LSWLS";
        case METHOD_MXLIRLS:
            return "MXLIRLS";
        default:
            return "UNKNOWN";
    }
}

// determine_model_language puts this text into its messages and measures it with strlen, so it
// carries no padding, unlike the 8-character keywords of the statement list.
const char* language_name(int lang) {
    switch (lang) {
        case LANG_LINEQS:
            return "LINEQS";
        case LANG_RAM:
            return "RAM";
        case LANG_COSAN:
            return "COSAN";
        case LANG_FACTOR:
            return "FACTOR";
        case LANG_PATH:
            return "PATH";
        case LANG_REFMODEL:
            return "REFMODEL";
        case LANG_LISMOD:
            return "LISMOD";
        case LANG_MSTRUCT:
            return "MSTRUCT";
        case LANG_INMODEL:
            return "INMODEL";
        case LANG_DEFAULT:
            return "DEFAULT";
        default:
            return "UNKNOWN";
    }
}

// The FORM ending keeps these apart from the language names: FORM_RAM gives RAMFORM where LANG_RAM
// gives RAM.
const char* form_name(int form) {
    switch (form) {
        case FORM_RAM:
            return "RAMFORM";
        case FORM_COSAN:
            return "COSANFORM";
        case FORM_PATTERN:
            return "PATTERNFORM";
        default:
            return "UNKNOWN";
    }
}

const char* miss_pattern_list_kind_name(int32_t kind) {
    switch (kind) {
        case MISSLIST_ONE_CHANGE:
            return "one change";
        case MISSLIST_TWO_CHANGES:
            return "two changes";
        case MISSLIST_THREE_CHANGES:
            return "three changes";
        case MISSLIST_PRESENT:
            return "present variables";
        case MISSLIST_ABSENT:
            return "absent variables";
        default:
            return "unknown list kind";
    }
}

// Robust and ridged can be combined, so the four cases cover both, either one or neither.
const char* moment_table_variant_name(int variant) {
    switch (variant) {
        case MOMENTS_PLAIN:
            return "plain";
        case MOMENTS_ROBUST:
            return "robust";
        case MOMENTS_RIDGED:
            return "ridged";
        case MOMENTS_RIDGED_ROBUST:
            return "ridged and robust";
        default:
            return "unknown";
    }
}

// Gives a readable phrase instead of the constant's name: SUMMARY_MOMENTS becomes "moment
// matrices".
const char* data_summary_kind_name(int kind) {
    switch (kind) {
        case SUMMARY_MOMENTS:
            return "moment matrices";
        case SUMMARY_SIMPLE:
            return "simple statistics";
        case SUMMARY_KURTOSIS:
            return "kurtosis";
        case SUMMARY_WEIGHTS:
            return "weight matrix";
        case SUMMARY_WEIGHT_DETERMINANT:
            return "weight determinant";
        case SUMMARY_MEANS:
            return "mean vectors";
        case SUMMARY_MISSING_PATTERNS:
            return "missing patterns";
        default:
            return "unknown";
    }
}
