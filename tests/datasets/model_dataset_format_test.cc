// The keyword families, MDLTYPE names and _MATNR_ values of the model data
// set format.
#include "datasets/model_dataset_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/missing_values.h"
#include "pelox_codes.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::datasets;

namespace pelox::test {
namespace {

// Names are compared through the host's collating table.
using ModelDataSetNames = FrameTest;

uint32_t bit(int family) { return 1u << family; }

TEST(ModelDataSetFormat, KeywordFamilies) {
    const struct {
        const char* word;  // blank-padded to 8
        int alone;
        uint32_t counts;
    } cases[] = {
        {"_A_     ", MDLFAM_RAM, bit(MDLFAM_RAM)},
        {"LEFT    ", MDLFAM_PATH, bit(MDLFAM_PATH)},
        {"PVAR    ", -1, bit(MDLFAM_FACTOR) | bit(MDLFAM_PATH)},
        {"MEAN    ", -1, bit(MDLFAM_LINEQS) | bit(MDLFAM_FACTOR) | bit(MDLFAM_PATH)},
        {"COV     ", -1, bit(MDLFAM_LINEQS) | bit(MDLFAM_FACTOR)},
        {"VAR     ", -1, bit(MDLFAM_COSAN) | bit(MDLFAM_MSTRUCT)},
        {"ADTHETAY", MDLFAM_LISMOD, bit(MDLFAM_LISMOD)},
        {"AMEANVEC", MDLFAM_MSTRUCT, bit(MDLFAM_MSTRUCT)},
        {"RAMVAR  ", -1, 0},
        {"MDLTYPE ", -1, 0},
        {"LEFTX   ", -1, 0},
    };
    for (const auto& c : cases) {
        int alone = 0;
        uint32_t counts = 0;
        mdl_word_families(c.word, &alone, &counts);
        EXPECT_EQ(alone, c.alone) << c.word;
        EXPECT_EQ(counts, c.counts) << c.word;
    }
}

// The rows of a family's data sets: the words it counts, its variable rows
// (which tell no language) and MDLTYPE; a word of other families only, or
// of none, is no row of it.
TEST(ModelDataSetFormat, RowsOfAFamily) {
    const struct {
        const char* word;  // blank-padded to 8
        int family;
        bool row;
    } cases[] = {
        {"MDLTYPE ", MDLFAM_COSAN, true},   {"PATHVAR ", MDLFAM_PATH, true},
        {"PATHVAR ", MDLFAM_LINEQS, false}, {"EQSVAR  ", MDLFAM_LINEQS, true},
        {"RAMVAR  ", MDLFAM_RAM, true},     {"FACTVAR ", MDLFAM_FACTOR, true},
        {"COV     ", MDLFAM_FACTOR, true},  {"COV     ", MDLFAM_PATH, false},
        {"ADDPVAR ", MDLFAM_PATH, true},    {"RIGTH   ", MDLFAM_PATH, false},
        {"        ", MDLFAM_PATH, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mdl_family_has_word(c.word, c.family), c.row)
            << c.word << " " << mdl_family_name(c.family);
    EXPECT_EQ(mdl_language_family(LANG_RAM), MDLFAM_RAM);
    EXPECT_EQ(mdl_family_words(MDLFAM_RAM), "MDLTYPE, _A_, _P_, _W_, ADD_P_, ADD_W_, RAMVAR");
}

TEST_F(ModelDataSetNames, TypeNamesIgnoreCaseAndTrailingBlanks) {
    EXPECT_EQ(mdl_type_language("lineqs", 6), LANG_LINEQS);
    EXPECT_EQ(mdl_type_language("CFactor   ", 10), LANG_FACTOR);
    EXPECT_EQ(mdl_type_language("efactor", 7), LANG_FACTOR);
    EXPECT_EQ(mdl_type_language("MIXTURE", 7), -1);
    EXPECT_EQ(mdl_type_language("PATHS", 5), 0);
    EXPECT_TRUE(mdl_factor_exploratory("efactor ", 8));
    EXPECT_TRUE(mdl_factor_exploratory("EFACTOR", 7));
    EXPECT_FALSE(mdl_factor_exploratory("CFACTOR", 7));
    EXPECT_STREQ(language_name(LANG_MSTRUCT), "MSTRUCT");
    EXPECT_STREQ(mdl_family_name(MDLFAM_PATH), "PATH");
}

// A value above the limit is refused without being converted, so a huge
// or infinite _MATNR_ cannot overflow the integer.
TEST(ModelDataSetFormat, MatrixNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int result;
        int32_t number;
    } cases[] = {
        {1.0, MATNR_OK, 1},
        {2.9, MATNR_OK, 2},
        {0.0, MATNR_OK, 0},
        {2000.5, MATNR_OK, 2000},
        {2001.0, MATNR_ABOVE_LIMIT, -1},
        {1e300, MATNR_ABOVE_LIMIT, -1},
        {inf, MATNR_ABOVE_LIMIT, -1},
        {-3.0, MATNR_NEGATIVE, -1},
        {missing_value(), MATNR_MISSING, -1},
    };
    for (const auto& c : cases) {
        int32_t number = -1;
        EXPECT_EQ(mdl_matrix_number(c.value, &number), c.result)
            << c.value << " " << mdl_matrix_number_name(c.result);
        EXPECT_EQ(number, c.number) << c.value;
    }
}

}  // namespace
}  // namespace pelox::test
