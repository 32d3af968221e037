// The table of the languages whose entries the parameter-table phase
// collects and whose internal forms it builds.
#include "languages/parmtable/form_operations.h"

// Finds a language's parameter-table functions by comparing its code with each record in a static
// table of pointers; a code without a record gives null, which the caller must test before using
// the result.
extern const FormOperations kPathFormOperations;
extern const FormOperations kRamFormOperations;
extern const FormOperations kLineqsFormOperations;
extern const FormOperations kMstructFormOperations;
extern const FormOperations kFactorFormOperations;
extern const FormOperations kCosanFormOperations;
extern const FormOperations kLismodFormOperations;

const FormOperations* form_operations(int32_t language) {
    static const FormOperations* const kTable[] = {&kPathFormOperations,    &kRamFormOperations,
                                                   &kMstructFormOperations, &kLineqsFormOperations,
                                                   &kFactorFormOperations,  &kCosanFormOperations,
                                                   &kLismodFormOperations};
    for (const FormOperations* ops : kTable) {
        // The match is on the language field and not on the position, so the table's order does
        // not matter while each language occurs once.
        if (ops->language == language) return ops;
    }
    return nullptr;
}
