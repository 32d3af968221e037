// RAM numbers from the RAM specification's position list.
#include "output/lmtest/lm_ram_numbers.h"

#include "languages/ram_language.h"
#include "pelox_codes.h"

// Copies the RAM statement's position list into a vector the caller owns, so later changes to the
// model leave it untouched.
std::vector<int32_t> lm_ram_numbers(const MODELREC& model) {
    if (effective_language(&model) != LANG_RAM || model.language_record == nullptr) return {};
    // static_cast checks nothing at run time, so the language test above must come first.
    const auto* s = static_cast<const RAMSPEC*>(model.language_record);
    if (s->order == nullptr || s->nvar <= 0) return {};
    return std::vector<int32_t>(s->order, s->order + s->nvar);
}
