// The operations every model language offers the model builder and the
// group set-up.  The table itself belongs to the languages library.
#pragma once

#include <cstdint>

#include "grouprec.h"
#include "modelrec.h"

// Called for each parameter list of a language record, in the record's order.
using ParmListVisitor = void (*)(NAMEREF* list, int32_t count, void* context);

struct LanguageOps {
    int32_t code;
    const char* keyword;
    // First phase: the model's statements into its language record.
    void (*first_phase)(MODELREC* model);
    // Second phase of a REFMODEL model: merge with the referenced record.
    void (*merge)(MODELREC* model);
    // The parameter lists that receive automatic names, in hand-out order.
    void (*automatic_name_lists)(MODELREC* model, ParmListVisitor visit, void* context);
    // The lists of default parameters, in "_Add" naming order.
    void (*default_parameter_lists)(MODELREC* model, ParmListVisitor visit, void* context);
    // Sorts the record's variable lists by name (null: not sorted).
    void (*sort_variable_lists)(MODELREC* model);
    // Fills map[i] with the model position of the group's VAR variable i;
    // returns 1 at the first variable the model does not have, else 0.
    int (*map_group_variables)(int32_t* map, const GROUPREC* group, const MODELREC* model);
    // Whether PARMNAME is set for the model only on request (exploratory
    // FACTOR, MSTRUCT without matrices); null means never.
    bool (*parmname_on_request)(const MODELREC* model);
};

// The operations of a language code (LANG_REFMODEL models are asked with
// their effective language); null for codes that have no language.
const LanguageOps* language_ops(int32_t code);
