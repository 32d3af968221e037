// Names of the model set-up's codes, for logs, traces and test messages.
#include "grouprec.h"
#include "modelrec.h"

// Turns numeric set-up codes into short English phrases. Each function returns a string literal,
// so the caller must not free it, and gives "?" for a code it has no phrase for.
const char* parm_state_name(int32_t state) {
    // The start-value base has to be tested first, because a state above both bases would
    // otherwise read as plain "registered".
    if (state > kRegisteredStartBase) return "registered with start value";
    if (state > kRegisteredBase) return "registered";
    if (state >= 0) return "parameter index or rename entry";
    // Only negative states get this far; the tests above have taken the rest.
    switch (state) {
        case PARM_NAMED:
            return "named";
        case PARM_NAMED_START:
            return "named with start value";
        case PARM_UNIT:
            return "fixed at 1";
        case PARM_FIXED:
            return "fixed";
        case PARM_PREFIX:
            return "prefix";
        case PARM_PREFIX_START:
            return "prefix with start value";
        case PARM_DEFAULT:
            return "default";
        case PARM_SUFFIX:
            return "suffix";
        case PARM_SUFFIX_START:
            return "suffix with start value";
        case PARM_DELETE:
            return "delete";
        case PARM_CATCH_ALL:
            return "catch-all";
        case PARM_DELETED:
            return "deleted";
        default:
            return "?";
    }
}

const char* group_var_kind_name(int32_t kind) {
    switch (kind) {
        case GVAR_NUMERIC:
            return "numeric";
        case GVAR_CHARACTER:
            return "character";
        case GVAR_NOT_OBSERVED:
            return "numeric, not observed";
        default:
            return "?";
    }
}

const char* moment_set_flag_name(int32_t flag) {
    // The value is matched whole, not bit by bit.
    switch (flag) {
        case MOMENTSET_ROBUST:
            return "robust set analysed";
        case MOMENTSET_SAMPLE:
            return "sample set analysed";
        default:
            return "?";
    }
}
