// The keyword families and MDLTYPE names of the model data set.
#include "datasets/model_dataset_format.h"

#include <cmath>
#include <cstring>

#include "core/text/text_utils.h"
#include "host/missing_values.h"
#include "pelox_codes.h"

using pelox::core::compare_names;
using pelox::core::trimmed_length;

namespace pelox::datasets {

namespace {

// Ties the _TYPE_ words and MDLTYPE names of model data set rows to model languages, using two
// constant tables and a few switches. A word's entry gives the one family it proves, if there is
// one, the families it counts as evidence for, and the families that merely permit its rows.
// family_word() searches that table for the functions that classify a row, while MDLTYPE names
// have a table of their own. Families are small indexes for bits and arrays, and
// mdl_family_language() turns them into language codes. Nothing here keeps state, so calls may
// come in any order.
struct FamilyWord {
    const char* word;
    int alone;        // family of a word of one language alone, else -1
    uint32_t counts;  // families the word counts for
    // Families whose data sets have rows of the word although it counts for
    // none of them: the variable rows a language writes, which do not tell
    // the language.
    uint32_t rows_only = 0;
};

// One family as a mask, so that a word can count for several: COV has bit(0) | bit(3), that is 1 |
// 8 = 9. The shift is undefined for a negative family, so callers that may hold -1 test for it
// first.
constexpr uint32_t bit(int family) { return 1u << family; }

// Every word of a family; words absent here belong to no family.
constexpr FamilyWord kWords[] = {
    {"EQUATION", MDLFAM_LINEQS, bit(MDLFAM_LINEQS)},
    {"VARIANCE", MDLFAM_LINEQS, bit(MDLFAM_LINEQS)},
    {"STD", MDLFAM_LINEQS, bit(MDLFAM_LINEQS)},
    {"ADDINTE", MDLFAM_LINEQS, bit(MDLFAM_LINEQS)},
    {"ADDVARIA", MDLFAM_LINEQS, bit(MDLFAM_LINEQS)},
    {"ADDSTD", MDLFAM_LINEQS, bit(MDLFAM_LINEQS)},
    {"COV", -1, bit(MDLFAM_LINEQS) | bit(MDLFAM_FACTOR)},
    {"ADDCOV", -1, bit(MDLFAM_LINEQS) | bit(MDLFAM_FACTOR)},
    {"MEAN", -1, bit(MDLFAM_LINEQS) | bit(MDLFAM_FACTOR) | bit(MDLFAM_PATH)},
    {"ADDMEAN", -1, bit(MDLFAM_LINEQS) | bit(MDLFAM_FACTOR) | bit(MDLFAM_PATH)},
    {"_A_", MDLFAM_RAM, bit(MDLFAM_RAM)},
    {"_P_", MDLFAM_RAM, bit(MDLFAM_RAM)},
    {"_W_", MDLFAM_RAM, bit(MDLFAM_RAM)},
    {"ADD_P_", MDLFAM_RAM, bit(MDLFAM_RAM)},
    {"ADD_W_", MDLFAM_RAM, bit(MDLFAM_RAM)},
    {"MODEL", MDLFAM_COSAN, bit(MDLFAM_COSAN)},
    {"MATRIX", MDLFAM_COSAN, bit(MDLFAM_COSAN)},
    {"ESTIM", MDLFAM_COSAN, bit(MDLFAM_COSAN)},
    {"VAR", -1, bit(MDLFAM_COSAN) | bit(MDLFAM_MSTRUCT)},
    {"LOADING", MDLFAM_FACTOR, bit(MDLFAM_FACTOR)},
    {"PVAR", -1, bit(MDLFAM_FACTOR) | bit(MDLFAM_PATH)},
    {"ADDPVAR", -1, bit(MDLFAM_FACTOR) | bit(MDLFAM_PATH)},
    {"LEFT", MDLFAM_PATH, bit(MDLFAM_PATH)},
    {"RIGHT", MDLFAM_PATH, bit(MDLFAM_PATH)},
    {"PCOV", MDLFAM_PATH, bit(MDLFAM_PATH)},
    {"ADDPCOV", MDLFAM_PATH, bit(MDLFAM_PATH)},
    {"PVARPATH", MDLFAM_PATH, bit(MDLFAM_PATH)},
    {"PCOVPATH", MDLFAM_PATH, bit(MDLFAM_PATH)},
    {"ONEPATH", MDLFAM_PATH, bit(MDLFAM_PATH)},
    {"YVAR", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"XVAR", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"ETAVAR", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"XIVAR", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"THETAY", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"THETAX", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"KAPPA", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"ALPHA", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"NUX", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"NUY", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"LAMBDAX", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"LAMBDAY", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"BETA", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"GAMMA", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"PHI", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"PSI", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"ADTHETAY", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"ADTHETAX", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"ADDKAPPA", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"ADDALPHA", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"ADDNUX", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"ADDNUY", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"ADDPHI", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"ADDPSI", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
    {"COVMAT", MDLFAM_MSTRUCT, bit(MDLFAM_MSTRUCT)},
    {"MEANVEC", MDLFAM_MSTRUCT, bit(MDLFAM_MSTRUCT)},
    {"ADCOVMAT", MDLFAM_MSTRUCT, bit(MDLFAM_MSTRUCT)},
    {"AMEANVEC", MDLFAM_MSTRUCT, bit(MDLFAM_MSTRUCT)},
    {"EQSVAR", -1, 0, bit(MDLFAM_LINEQS)},
    {"RAMVAR", -1, 0, bit(MDLFAM_RAM)},
    {"FACTVAR", -1, 0, bit(MDLFAM_FACTOR)},
    {"PATHVAR", -1, 0, bit(MDLFAM_PATH)},
};

// One accepted MDLTYPE spelling and its language code. Spellings may share a code: EFACTOR and
// CFACTOR both give LANG_FACTOR, so the code no longer tells the two apart.
struct TypeName {
    const char* name;
    int32_t language;
};

// MDLTYPE names in the order they are tried.
constexpr TypeName kTypeNames[] = {
    {"LINEQS", LANG_LINEQS},   {"RAM", LANG_RAM},       {"EFACTOR", LANG_FACTOR},
    {"CFACTOR", LANG_FACTOR},  {"LISMOD", LANG_LISMOD}, {"PATH", LANG_PATH},
    {"MSTRUCT", LANG_MSTRUCT}, {"COSAN", LANG_COSAN},
};

// The word of the table that a _TYPE_ is, null when none.
const FamilyWord* family_word(const char* type8) {
    // The table holds unpadded words, so the padding is dropped first: COV with five blanks has
    // length 3 and cannot match COVMAT. The bytes are compared as they stand, which is why the
    // type must already be in upper case.
    const int length = trimmed_length(type8, 8);
    for (const FamilyWord& w : kWords) {
        const int n = static_cast<int>(std::strlen(w.word));
        if (n == length && std::memcmp(w.word, type8, static_cast<size_t>(n)) == 0) return &w;
    }
    // An all-blank type ends here too, since no word of the table has length 0.
    return nullptr;
}

// Exactly eight bytes, with the padding blank and no terminating zero, so that sizeof gives the
// length to compare with a _TYPE_ field. MDLTYPE is kept out of the word table because its rows
// belong to every family.
constexpr char kTypeWord[8] = {'M', 'D', 'L', 'T', 'Y', 'P', 'E', ' '};

}  // namespace

const char* mdl_value_cell_name(int cell) {
    switch (cell) {
        case MDLCELL_ESTIM:
            return "_ESTIM_";
        case MDLCELL_STDERR:
            return "_STDERR_";
        case MDLCELL_SDEST:
            return "_SDEST_";
        case MDLCELL_SDSE:
            return "_SDSE_";
        case MDLCELL_MATNR:
            return "_MATNR_";
        default:
            return "unknown";
    }
}

const char* mdl_family_name(int family) { return language_name(mdl_family_language(family)); }

// mdl_language_family() inverts this mapping by searching it, so a new family needs its case here;
// without one it would give 0 and could not be found from its language code.
int32_t mdl_family_language(int family) {
    switch (family) {
        case MDLFAM_LINEQS:
            return LANG_LINEQS;
        case MDLFAM_RAM:
            return LANG_RAM;
        case MDLFAM_COSAN:
            return LANG_COSAN;
        case MDLFAM_FACTOR:
            return LANG_FACTOR;
        case MDLFAM_PATH:
            return LANG_PATH;
        case MDLFAM_LISMOD:
            return LANG_LISMOD;
        case MDLFAM_MSTRUCT:
            return LANG_MSTRUCT;
        default:
            return 0;
    }
}

void mdl_word_families(const char* type8, int* alone, uint32_t* counts) {
    // A variable row word such as EQSVAR gives -1 and 0, just as an unknown word does, so it
    // cannot sway the choice of language. mdl_family_has_word() is what tells the two apart.
    const FamilyWord* w = family_word(type8);
    *alone = w != nullptr ? w->alone : -1;
    *counts = w != nullptr ? w->counts : 0;
}

int mdl_language_family(int32_t language) {
    for (int f = 0; f < MDLFAM_COUNT; ++f)
        if (mdl_family_language(f) == language) return f;
    return -1;
}

bool mdl_family_has_word(const char* type8, int family) {
    // Tested before the family is looked at, so MDLTYPE is accepted even for family -1.
    if (std::memcmp(type8, kTypeWord, sizeof kTypeWord) == 0) return true;
    const FamilyWord* w = family_word(type8);
    return w != nullptr && family >= 0 && ((w->counts | w->rows_only) & bit(family)) != 0;
}

// Uses the same test as mdl_family_has_word(), so the text lists just the words that are accepted,
// in table order. MDLFAM_MSTRUCT gives "MDLTYPE, VAR, COVMAT, MEANVEC, ADCOVMAT, AMEANVEC"; a
// negative family gives "MDLTYPE" alone.
std::string mdl_family_words(int family) {
    std::string words = "MDLTYPE";
    for (const FamilyWord& w : kWords)
        if (family >= 0 && ((w.counts | w.rows_only) & bit(family)) != 0)
            words += std::string(", ") + w.word;
    return words;
}

int32_t mdl_type_language(const char* name, int length) {
    const int n = trimmed_length(name, length);
    for (const TypeName& t : kTypeNames) {
        const int k = static_cast<int>(std::strlen(t.name));
        if (k == n && compare_names(name, n, t.name, k) == 0) return t.language;
    }
    // MIXTURE is a known name without a keyword family, hence a result of its own. A caller that
    // needs a language has to refuse both 0 and -1.
    if (n == 7 && compare_names(name, n, "MIXTURE", 7) == 0) return -1;
    return 0;
}

const char* mdl_matrix_number_name(int result) {
    switch (result) {
        case MATNR_OK:
            return "OK";
        case MATNR_MISSING:
            return "MISSING";
        case MATNR_NEGATIVE:
            return "NEGATIVE";
        case MATNR_ABOVE_LIMIT:
            return "ABOVE_LIMIT";
        default:
            return "unknown";
    }
}

// *number is written only together with MATNR_OK; after any other result it keeps what the caller
// had in it. Zero is accepted, and a fraction is dropped, so 3.7 gives 3.
int mdl_matrix_number(double value, int32_t* number) {
    // Infinities are held back from the missing test so that the range checks below sort them:
    // minus infinity is NEGATIVE, plus infinity ABOVE_LIMIT.
    if (std::isnan(value) || (is_missing(value) && !std::isinf(value))) return MATNR_MISSING;
    if (std::isless(value, 0.0)) return MATNR_NEGATIVE;
    // The bound is the limit plus one because the fraction is dropped afterwards: 2000.5 is below
    // 2001 and becomes 2000, while 2001 is refused.
    if (!std::isless(value, static_cast<double>(kMaxMatrixNumber) + 1.0)) return MATNR_ABOVE_LIMIT;
    *number = static_cast<int32_t>(std::floor(value));
    return MATNR_OK;
}

// The word is matched in any case, as every name and row word of a model
// data set is: a set edited by hand with `efactor` means what it says.
bool mdl_factor_exploratory(const char* name, int length) {
    // The question is put to the name itself because mdl_type_language() gives the same code for
    // EFACTOR and CFACTOR.
    const int n = trimmed_length(name, length);
    return n == 7 && compare_names(name, n, "EFACTOR", 7) == 0;
}

}  // namespace pelox::datasets
