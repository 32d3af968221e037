// What the parameter-table phase calls for each model language: the first
// pass (register the parameters, collect the entries) and the second pass
// (renumber to the final indices, build the internal form).
#pragma once

#include <cstdint>

#include "languages/parmtable/parameter_registration.h"
#include "modelrec.h"

namespace pelox::languages {

struct FormOperations {
    int32_t language;
    // First pass: every parameter name registered, the entries collected.
    void (*collect)(PARMLIST* list, MODELREC* model);
    // Second pass: every parameter index through index_map (old to new),
    // then the internal form and PARMUSE.
    void (*build_form)(MODELREC* model, const int32_t* index_map);
    // Parameter entries of the unique-variance block of an exploratory
    // model with the constraint switch (null: none).
    int32_t (*unique_variance_count)(const MODELREC* model);
};

// The operations of a language (REFMODEL models are asked with their
// effective language); null for a language whose forms are not built here.
const FormOperations* form_operations(int32_t language);

}  // namespace pelox::languages
