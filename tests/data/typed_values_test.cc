// The rounding a typed number carries, the standard deviations a typed
// variance allows, and the row labels of other programs.
#include "data/typed_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/row_type_alias.h"

namespace pelox::data {
namespace {

// Half a unit in the last digit typed, in any units: relative checks, for
// values written with as many digits as they show.
TEST(TypedValues, RoundingIsHalfTheLastTypedDigitInAnyUnits) {
    struct Case {
        double value, rounding;
    };
    const Case cases[] = {
        {21.22, 0.005},          {1.0, 0.5},    {0.35, 0.005}, {1.362897745, 5e-10},
        {1.362897745e-8, 5e-18}, {2.28e9, 5e6}, {-3.5, 0.05},  {1000.0, 500.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(typed_rounding(c.value), c.rounding, 1e-9 * c.rounding) << c.value;
    EXPECT_EQ(typed_rounding(0.0), 0.0);
}

// A standard deviation agrees with a variance within the rounding of both
// as typed, with the divisor N or N - 1; far from it, it does not.  The
// same in units a million times smaller.
TEST(TypedValues, StandardDeviationFitsAVarianceWithinItsRounding) {
    struct Case {
        const char *sd, *var;
        double n;
        bool fits;
    };
    const Case cases[] = {
        {"1.167432116", "1.362897745", 301, true},  // the same moments to 9 digits
        {"1.17", "1.362897745", 301, true},         // two decimals
        {"1.1655", "1.362897745", 301, true},       // divisor N beside N - 1
        {"1.1550", "1.362897745", 301, false},      // 1% off
        {"21.22", "1", 932, false},                 // a correlation matrix's diagonal
        {"3.1", "9.61", 20, true},
        {"3.5", "9", 20, false},
    };
    // The same digits typed in units a thousand times smaller.
    for (const char* unit : {"", "e-3"}) {
        const std::string squared = *unit == '\0' ? "" : "e-6";
        for (const Case& c : cases) {
            const double sd = std::stod(c.sd + std::string(unit));
            const double var = std::stod(c.var + squared);
            EXPECT_EQ(std_fits_variance(sd, var, c.n), c.fits) << c.sd << " " << c.var << unit;
        }
    }
}

// The labels a paper or another program gives rows, whatever their case
// and marks; the reader's own key words and the rows pelox writes (VARDIV,
// SKEWNESS, PARTCOV, ...) are none.
TEST(TypedValues, RowLabelsOfOtherProgramsAreKnown) {
    struct Case {
        const char* label;
        RowTypeAlias alias;
    };
    const Case cases[] = {
        {"SD", RowTypeAlias::kStd},         {"std_dev", RowTypeAlias::kStd},
        {"S.D.", RowTypeAlias::kStd},       {"StdDev", RowTypeAlias::kStd},
        {"NOBS", RowTypeAlias::kN},         {"count", RowTypeAlias::kN},
        {"MEANS", RowTypeAlias::kMean},     {"Correlation", RowTypeAlias::kCorr},
        {"COVARIANCE", RowTypeAlias::kCov}, {"VAR", RowTypeAlias::kVariances},
        {"VARDIV", RowTypeAlias::kNone},    {"SKEWNESS", RowTypeAlias::kNone},
        {"PARTCOV", RowTypeAlias::kNone},   {"N_EXTRA", RowTypeAlias::kNone},
        {"", RowTypeAlias::kNone},
    };
    for (const Case& c : cases) EXPECT_EQ(row_type_alias(c.label), c.alias) << c.label;
    EXPECT_EQ(row_type_for_alias(RowTypeAlias::kStd), "STD");
    EXPECT_EQ(row_type_for_alias(RowTypeAlias::kVariances), "");
}

}  // namespace
}  // namespace pelox::data
