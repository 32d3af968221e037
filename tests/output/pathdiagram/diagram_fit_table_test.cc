// The fit statistics beside a path diagram: which positions each method
// shows, in which order, and how their values read.
#include "output/pathdiagram/diagram_fit_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/data/missing.h"
#include "grammar/value_blocks.h"
#include "pelox_codes.h"
#include "tests/output_test_util.h"

using namespace pelox::output;

namespace pelox::test {
namespace {

// Length of the fit vector handed to pd_fit_entries. Its slots are not the positions of the table:
// the SRMR value sits in slot 28 but its request flag in position 13, and DF in slot 18 but
// position 5.
constexpr int kSlots = 49;

class DiagramFitTable : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        // No slot holds a missing value, so an entry absent from a result was left out by the
        // method or the request, not for want of a value.
        fit.assign(kSlots, 0.5);
    }
    std::vector<std::string> labels(int method, const PdFitRequests& r = {}) {
        std::vector<std::string> out;
        for (const PdFitEntry& e : pd_fit_entries(fit.data(), method, r, 2)) out.push_back(e.label);
        return out;
    }
    // Asks with the all flag set, so a label is found even outside the default set; "(none)" tells
    // an entry left out from one shown as ".".
    std::string value_of(const std::string& label, int decimals = 2) {
        for (const PdFitEntry& e : pd_fit_entries(fit.data(), METHOD_ML, all(), decimals))
            if (e.label == label) return e.value;
        return "(none)";
    }
    static PdFitRequests all() {
        PdFitRequests r;
        r.statement = r.selection = r.all = true;
        return r;
    }
    std::vector<double> fit;
};

TEST_F(DiagramFitTable, DefaultSetByMethod) {
    using V = std::vector<std::string>;
    EXPECT_EQ(labels(METHOD_ML), (V{"Chi-sq", "DF", "Pr > Chi-sq", "AGFI", "CFI", "SRMR", "RMSEA",
                                    "RMSEA LL", "RMSEA UL", "Pr Close Fit"}));
    EXPECT_EQ(labels(METHOD_FIML)[0], "-2 Log-Like");
    EXPECT_EQ(labels(METHOD_ULS), (V{"DF", "AGFI", "SRMR"}));
}

TEST_F(DiagramFitTable, RequestedOrderFirstThenPositionOrder) {
    PdFitRequests r;
    r.statement = r.selection = true;
    r.position[13] = r.position[5] = r.position[7] = true;  // SRMR, DF, GFI
    // The repeated SRMR appears once and the unknown code is passed over. GFI is flagged but not
    // listed here, so it comes after the listed ones.
    r.order = {grammar::DIAGFIT_SRMR, 999, grammar::DIAGFIT_DF,
               grammar::DIAGFIT_SRMR};  // 999: unknown
    EXPECT_EQ(labels(METHOD_ML, r), (std::vector<std::string>{"SRMR", "DF", "GFI"}));
    r.default_set = true;
    // SRMR and DF are already among the ten default entries of ML, so GFI alone adds to them: 10 +
    // 1 = 11.
    EXPECT_EQ(labels(METHOD_ML, r).size(), 11u) << "the default set and GFI";
}

TEST_F(DiagramFitTable, ValueTexts) {
    struct Case {
        int slot;
        double value;
        const char* label;
        const char* expected;
    };
    // DF reads as a whole number, where 2.6 goes up to 3 and the half in 2.5 goes to 2. A missing
    // CFI is shown as ".", while a missing -2 Log-Like or N Incomp Obs drops its entry.
    const Case cases[] = {
        {18, 3.0000001, "DF", "3"},
        {18, 2.6, "DF", "3"},
        {18, 2.5, "DF", "2"},
        {18, 1e-9, "DF", "0"},
        {19, 0.00001, "Pr > Chi-sq", "<.0001"},
        {19, 0.0123, "Pr > Chi-sq", "0.01"},
        {43, missing_value(), "CFI", "."},
        {16, missing_value(), "-2 Log-Like", "(none)"},
        {1, missing_value(), "N Incomp Obs", "(none)"},
        {17, 85.0216, "Chi-sq", "85.02"},
        {28, 1e-9, "SRMR", "0.00"},
        // An N given as 93.2 shows as the fit used it; a whole one as ever.
        {0, 93.2, "N Obs", "93.2"},
        {0, 932.0, "N Obs", "932"},
    };
    for (const Case& c : cases) {
        fit.assign(kSlots, 0.5);
        fit[c.slot] = c.value;
        EXPECT_EQ(value_of(c.label), c.expected) << c.label << " " << c.value;
    }
    fit[17] = 85.0216;
    EXPECT_EQ(value_of("Chi-sq", 3), "85.022");
}

TEST_F(DiagramFitTable, CodesNamePositions) {
    EXPECT_EQ(pd_fit_position_of_code(grammar::DIAGFIT_NOBS), 0);
    EXPECT_EQ(pd_fit_position_of_code(grammar::DIAGFIT_BENTLERCFI), 11);
    EXPECT_EQ(pd_fit_position_of_code(grammar::DIAGFIT_NPARM - 1), -1) << "a number no name sets";
    EXPECT_STREQ(pd_fit_label(23), "SBC");
}

}  // namespace
}  // namespace pelox::test
