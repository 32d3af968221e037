// Names of the codes of the parameter table and the internal forms, for
// logs, traces and test messages.
#include "languages/parmtable/parameter_registration.h"
#include "model_forms.h"

// Turns integer codes into fixed English text, with one switch for each kind of code. The
// functions share no state and return string literals, so the result is never null and must not be
// freed. A value outside the listed codes gives "UNKNOWN", except in register_result_name, where
// other values of 0 or more mean a new parameter.
const char* ram_block_name(int32_t block) {
    switch (block) {
        case RAM_B:
            return "B";
        case RAM_GAMMA:
            return "Gamma";
        case RAM_PDD:
            return "Pdd";
        case RAM_PII:
            return "Pii";
        case RAM_PID:
            return "Pid";
        case RAM_WD:
            return "Wd";
        case RAM_WI:
            return "Wi";
        default:
            return "UNKNOWN";
    }
}

const char* parm_set_name(int32_t set) {
    switch (set) {
        case PSET_ENDO_MEAN:
            return "S1 dependent means";
        case PSET_EXO_MEAN:
            return "S2 independent means";
        case PSET_ENDO_COV:
            return "S3 dependent covariances";
        case PSET_CROSS_COV:
            return "S4 cross covariances";
        case PSET_EXO_COV:
            return "S5 independent covariances";
        default:
            return "UNKNOWN";
    }
}

namespace pelox::languages {

// This function and those below are in pelox::languages, while the two above are in the global
// namespace, so callers elsewhere must qualify only these.
const char* parm_node_state_name(int32_t state) {
    switch (state) {
        case PNODE_INDEPENDENT:
            return "independent";
        case PNODE_DEPENDENT:
            return "dependent";
        case PNODE_DROPPED:
            return "dropped";
        default:
            return "UNKNOWN";
    }
}

const char* register_mode_name(int32_t mode) {
    switch (mode) {
        case REG_MODEL_ENTRY:
            return "model entry";
        case REG_PARAMETERS_START:
            return "PARAMETERS name with start value";
        case REG_PARAMETERS_NO_START:
            return "PARAMETERS name without start value";
        case REG_TEST_NAME:
            return "test name";
        default:
            return "UNKNOWN";
    }
}

const char* register_result_name(int32_t result) {
    switch (result) {
        case REG_KNOWN:
            return "already registered";
        case REG_NO_PARAMETER:
            return "no parameter";
        case REG_COMPUTED:
            return "computed by the programming statements";
        default:
            // A result of 0 or more is a range and not one code, so it cannot be a case label. The
            // named codes are matched first, and only an unlisted negative value ends as
            // "UNKNOWN".
            return result >= 0 ? "new parameter" : "UNKNOWN";
    }
}

const char* parm_class_name(int32_t cls) {
    switch (cls) {
        case PCLASS_SKIP:
            return "not part of the model";
        case PCLASS_FIXED:
            return "fixed value";
        case PCLASS_PARAMETER:
            return "parameter name";
        default:
            return "UNKNOWN";
    }
}

}  // namespace pelox::languages
