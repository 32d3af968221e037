// Texts shared by the overview tables of the output subsystems.
#include "core/output/results_texts.h"

#include <string>

#include "core/host/host_bindings.h"
#include "core/output/output_folders.h"
#include "host/message_numbers.h"
#include "pelox_codes.h"

namespace pelox::core {

namespace {

// Turns model data into what the overview tables show: a message number for the model's language,
// and host texts that host_make_text builds from characters and an explicit length.
struct LanguageText {
    int32_t language;
    int number;
};

constexpr LanguageText kModelTypes[] = {
    {LANG_LINEQS, msg::kLineqsModelType}, {LANG_RAM, msg::kRamModelType},
    {LANG_COSAN, msg::kCosanModelType},   {LANG_MSTRUCT, msg::kMstructModelType},
    {LANG_FACTOR, msg::kFactorModelType}, {LANG_PATH, msg::kPathModelType},
    {LANG_LISMOD, msg::kLismodModelType},
};

}  // namespace

// A code that is not in kModelTypes, LANG_REFMODEL among them, gets the number for other models,
// so a caller needs no check of its own.
int model_type_text_number(int32_t language) {
    for (const LanguageText& t : kModelTypes) {
        if (t.language == language) return t.number;
    }
    return msg::kOtherModelType;
}

// A REFMODEL whose referenced model is not set falls back to the model's own effective language
// instead of following a null pointer.
int32_t shown_language(const MODELREC* model) {
    if (model->language == LANG_REFMODEL && model->referenced_model != nullptr) {
        return effective_language(model->referenced_model);
    }
    return effective_language(model);
}

HOSTTEXT* model_title_text(const MODELREC* model) {
    char buffer[kTitleBufferSize];
    int used = 0;
    format_model_title(buffer, &used, model->number, model->label,
                       model->label != nullptr ? model->label_length : 0);
    return host_make_text(buffer, used);
}

HOSTTEXT* counted_text(const char* text, int length) {
    if (text == nullptr || length <= 0) return host_make_text("", 0);
    return host_make_text(text, length);
}

HOSTTEXT* numbered_text(const char* word, int32_t number) {
    // word must not be null: its first character decides whether the separating blank is written.
    const std::string s =
        (*word == '\0' ? std::string() : std::string(word) + " ") + std::to_string(number);
    return host_make_text(s.c_str(), static_cast<int>(s.size()));
}

}  // namespace pelox::core
