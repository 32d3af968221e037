// The model data set (type "PELOXMDL"): one observation per model element,
// the cells of a row, the role words of the variable rows and the keyword
// families by which a reader tells the model language of its rows.
#pragma once

#include <cstdint>
#include <string>

namespace pelox::datasets {

// Value cells of a model set row (the output sets' shared value cells).
enum MdlValueCell : int {
    MDLCELL_ESTIM = 0,
    MDLCELL_STDERR = 1,
    MDLCELL_SDEST = 2,
    MDLCELL_SDSE = 3,
    MDLCELL_MATNR = 4,
    MDLCELL_COUNT = 5,
};
const char* mdl_value_cell_name(int cell);

// Width of the numbers written into _VAR1_ and _VAR2_.
inline constexpr int kMdlNumberWidth = 8;

// Role words of the variable rows (first four characters of _VAR2_).
inline constexpr const char* kRoleDependentManifest = "DEPV";
inline constexpr const char* kRoleDependentLatent = "DEPF";
inline constexpr const char* kRoleIndependentManifest = "INDV";
inline constexpr const char* kRoleIndependentLatent = "INDF";
inline constexpr const char* kRoleError = "INDE";
inline constexpr const char* kRoleDisturbance = "INDD";

// The roles a row of each variable list with roles may give.
inline constexpr const char* kPathListRoles[] = {kRoleDependentManifest, kRoleIndependentManifest,
                                                 kRoleDependentLatent, kRoleIndependentLatent};
inline constexpr const char* kLineqsListRoles[] = {kRoleDependentManifest,
                                                   kRoleIndependentManifest,
                                                   kRoleDependentLatent,
                                                   kRoleIndependentLatent,
                                                   kRoleError,
                                                   kRoleDisturbance};
inline constexpr const char* kFactorListRoles[] = {kRoleDependentManifest, kRoleIndependentLatent};

// The languages of the keyword families, in the order in which a reader
// falls back on shared words when no word of one language alone is found.
enum MdlFamily : int {
    MDLFAM_LINEQS = 0,
    MDLFAM_RAM = 1,
    MDLFAM_COSAN = 2,
    MDLFAM_FACTOR = 3,
    MDLFAM_PATH = 4,
    MDLFAM_LISMOD = 5,
    MDLFAM_MSTRUCT = 6,
    MDLFAM_COUNT = 7,
};
const char* mdl_family_name(int family);
// The language code (LanguageCode) of a family.
int32_t mdl_family_language(int family);

// The families a _TYPE_ word (upper case, 8 characters blank-padded)
// belongs to: `alone` gets the family of a word of one language alone (or
// -1), `counts` a bit per family the word counts for.
void mdl_word_families(const char* type8, int* alone, uint32_t* counts);

// The family of a language code, -1 when none.
int mdl_language_family(int32_t language);

// Whether the data sets of a family have rows of a _TYPE_ word (upper case,
// 8 characters blank-padded): MDLTYPE, the words the family counts and its
// variable rows.
bool mdl_family_has_word(const char* type8, int family);

// The words of a family's rows, MDLTYPE first, separated by ", ".
std::string mdl_family_words(int family);

// The language code of an MDLTYPE name (compared without regard to case
// and trailing blanks): 0 when it names no language, -1 for "MIXTURE".
int32_t mdl_type_language(const char* name, int length);

// The matrix numbers (_MATNR_) a COSAN model can have.
inline constexpr int32_t kMaxMatrixNumber = 2000;

// Results of mdl_matrix_number.
enum MdlMatrixNumber : int {
    MATNR_OK = 0,
    MATNR_MISSING = 1,
    MATNR_NEGATIVE = 2,
    MATNR_ABOVE_LIMIT = 3,  // above kMaxMatrixNumber (also infinite)
};
const char* mdl_matrix_number_name(int result);
// The integer part of a _MATNR_ value into *number when it is a matrix
// number; the limit is checked on the value itself, so that a huge value is
// never converted to an integer.
int mdl_matrix_number(double value, int32_t* number);

// Whether an MDLTYPE name marks an exploratory FACTOR model ("EFACTOR",
// compared without regard to case and trailing blanks, as every MDLTYPE
// name is).
bool mdl_factor_exploratory(const char* name, int length);

}  // namespace pelox::datasets
