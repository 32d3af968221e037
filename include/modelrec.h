// The model record: one per model of the step, in PROCSTATE's model array.
#pragma once

#include <cstdint>

#include "procstate.h"

extern "C" {

// Old names, new names and start values of a REFMODEL model's renames.
struct RENAMETABLE {
    NAMEREF* old_names;
    NAMEREF* new_names;
    double* values;
};

// Which parameters enter which part of a model's internal form, for the
// derivative code: five parameter sets (ParmSet), each with a count, a map
// over the parameter indices (position in the set or -1) and an inverse
// list (parameter index by position).  Filled when the form is built; a
// null map reads as all -1.
struct PARMUSE {
    int32_t in_use;           // parameters in at least one set
    int32_t mean_parm_count;  // parameters that enter the implied means
    int32_t cov_parm_count;   // parameters that enter the implied covariances
    int32_t endo_cov_count;   // S3
    int32_t cross_cov_count;  // S4
    int32_t exo_cov_count;    // S5
    int32_t endo_mean_count;  // S1
    int32_t exo_mean_count;   // S2
    int32_t* maps[5];         // by ParmSet: S1, S2, S3, S4, S5
    int32_t* inverse[5];
};

struct MODELREC {
    STMTNODE* statement;   // MODEL statement, or the PROC node for implicit/default models
    const char* label;     // LABEL= text, null when not given
    int32_t label_length;  // at most 256
    int32_t language;      // LanguageCode
    const char* affix;     // parameter affix of REFMODEL copies
    int32_t affix_length;
    int32_t affix_kind;        // -14 prefix, -17 suffix, -10000 none
    NAMEREF* variables;        // observed variables of all its groups, first-seen order
    const char* display_name;  // message 1202 with the model number
    uint8_t default_groups;
    uint8_t covariance_analysis;
    uint8_t mean_structure;
    uint8_t mixture_component;  // 0 in every step
    uint8_t linked;             // a group is linked to the model
    uint8_t implicit;           // statements searched in the whole submission
    uint8_t filler[2];
    int32_t display_name_length;  // text length plus one; 0 for the implicit model
    int32_t mixture_count;        // 0 in every step
    int32_t* mixtures;  // indices of the mixtures it is a component of; null in every step
    int32_t group_count;
    int32_t filler2;
    int32_t* group_indices;
    int32_t* group_numbers;
    int32_t variable_count;
    int32_t number;  // -10000 while a default model has none
    int32_t referenced_number;
    int32_t referenced_language;
    int32_t rename_count;
    int32_t internal_form;  // FormCode, 0 until built
    RENAMETABLE* rename_table;
    MODELREC* referenced_model;
    PARMUSE parm_use;
    void* language_record;      // PATHSPEC, LINEQSSPEC, ... (merged for REFMODEL models)
    void* own_language_record;  // REFMODEL: the record before the merge
    void* form_record;          // RAMFORM, COSANFORM or PATTERNFORM
};

}  // extern "C"

// Whether a model takes part in the fit: it fits a group, or is a component
// of a mixture.  A model that only lends its specification to a REFMODEL
// model takes no part: it is never built into a form, evaluated or reported.
inline bool model_in_use(const MODELREC& m) { return m.linked != 0 || m.mixture_component != 0; }

// Flags of a model's statement node (byte, bit).
inline constexpr int kModelByteInModel = 66;
inline constexpr uint8_t kModelInModelBit = 0x01;      // read from an INMODEL= data set
inline constexpr uint8_t kModelAllNewParmsBit = 0x02;  // REFMODEL ALLNEWPARMS: automatic suffix
inline constexpr uint8_t kModelReferencedBit = 0x04;   // another model's REFMODEL names it
inline constexpr int kModelByteDataSets = 70;
inline constexpr uint8_t kModelInModelFromProc = 0x80;
inline constexpr uint8_t kModelOutModelFromOutfiles = 0x40;
inline constexpr uint8_t kModelLaterPhases = 0x20;
inline constexpr uint8_t kModelOutEstFromProc = 0x10;
inline constexpr int kModelByteMeans = 69;
inline constexpr uint8_t kModelMeansRequested = 0x01;

// Parameter NAMEREF states shared by the model languages and the naming.
enum ParmState : int32_t {
    PARM_NAMED = -10,
    PARM_NAMED_START = -11,
    PARM_UNIT = -12,
    PARM_FIXED = -13,
    PARM_PREFIX = -14,
    PARM_PREFIX_START = -15,
    PARM_DEFAULT = -16,
    PARM_SUFFIX = -17,
    PARM_SUFFIX_START = -18,
    PARM_DELETE = -20,
    PARM_CATCH_ALL = -50,
    PARM_DELETED = -10000,
};
inline constexpr int32_t kRegisteredBase = 300000;  // + prefix node: registered, no start value
inline constexpr int32_t kRegisteredStartBase =
    600000;  // + prefix node: registered, with start value
const char* parm_state_name(int32_t state);
// Whether an entry of a language record is in the model: a parameter or a
// fixed element (not deleted, not a place left to a default).
inline bool parm_entry_in_model(const NAMEREF& parm) {
    return parm.index >= 0 || parm.index == PARM_UNIT || parm.index == PARM_FIXED;
}

// The parameter sets of PARMUSE, indexing its maps and inverse lists.  In a
// RAM form: S1 parameters of B, Gamma, Wd, Wi (mean structure only); S2 of
// Wi; S3 of B, Gamma, Pdd, Pid, Pii; S4 of B, Gamma, Pid, Pii; S5 of Pii.  In
// the COSAN and pattern forms S2 holds the mean and S5 the covariance
// parameters, S1, S3 and S4 are empty.
enum ParmSet : int32_t {
    PSET_ENDO_MEAN = 0,  // S1
    PSET_EXO_MEAN = 1,   // S2
    PSET_ENDO_COV = 2,   // S3
    PSET_CROSS_COV = 3,  // S4
    PSET_EXO_COV = 4,    // S5
    PSET_COUNT = 5,
};
const char* parm_set_name(int32_t set);
inline int32_t& parm_set_count(PARMUSE& u, int32_t set) {
    switch (set) {
        case PSET_ENDO_MEAN:
            return u.endo_mean_count;
        case PSET_EXO_MEAN:
            return u.exo_mean_count;
        case PSET_ENDO_COV:
            return u.endo_cov_count;
        case PSET_CROSS_COV:
            return u.cross_cov_count;
        default:
            return u.exo_cov_count;
    }
}

// The model's language for everything but its own statements: the
// referenced model's language for a REFMODEL model.
inline int32_t effective_language(const MODELREC* m) {
    return m->language == LANG_REFMODEL ? m->referenced_language : m->language;
}
