// Texts that the overview tables of the output subsystems share: the model
// type of a language and the model title of a model's tables.
#pragma once

#include <cstdint>

#include "host/services.h"
#include "modelrec.h"

namespace pelox::core {

// Catalogue 352 text of a model language (the referenced language for a
// model given only by REFMODEL).
int model_type_text_number(int32_t language);
// The language a model's tables show: the referenced model's for REFMODEL.
int32_t shown_language(const MODELREC* model);
// The template variable TitleText: "Model n." with the label, as the titles
// of the model's folder write it.
HOSTTEXT* model_title_text(const MODELREC* model);
// A host text of the first `length` characters of text ("" when null).
HOSTTEXT* counted_text(const char* text, int length);
// "Model n" or "Mixture n"; the number alone when word is empty.
HOSTTEXT* numbered_text(const char* word, int32_t number);

}  // namespace pelox::core
