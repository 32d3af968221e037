// The mixture reader of model data sets on hand-made rows: labels, model
// and component mixtures, the component blocks, and each failure.
#include "datasets/mixture_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/mstruct_language.h"
#include "mixrec.h"
#include "pelox_codes.h"
#include "procstate.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::datasets;

namespace pelox::test {
namespace {

// Names and labels are compared through the host's collating table.
using MixtureRowsTest = FrameTest;

// Stands for a blank estimate. Whether a row also has a name then decides its kind: a name with a
// blank estimate is a free parameter without a start value, and neither name nor value is a
// parameter left to the default.
const double kMissing = missing_value();

// Builds one model data set row by hand. The type may be at most eight characters, because the
// copy below takes its length from the text alone and would run past the eight blanked cells with
// a longer one.
MdlRow row(const char* type, const char* name, const char* var1, const char* var2, double estim) {
    MdlRow r{};
    // Blanks replace the zeros of the initializer, so "COV1" is held as "COV1" and four blanks,
    // the padded form that the moment labels in NumberedLabels have too.
    std::memset(r.type, ' ', 8);
    std::memcpy(r.type, type, std::strlen(type));
    r.name = name;
    r.var1 = var1;
    r.var2 = var2;
    r.estim = estim;
    return r;
}

// Takes the text by its stored length and does not look for a terminator. A reference without a
// name reads as an empty string, so the comparisons below need no null check.
std::string text(const NAMEREF& n) {
    return n.name == nullptr ? std::string() : std::string(n.name, static_cast<size_t>(n.length));
}

// A label is a known word followed by digits, with case and surrounding blanks ignored. A word
// without a number, an unknown word or a letter after the digits rejects the whole label.
TEST_F(MixtureRowsTest, NumberedLabels) {
    const struct {
        const char* field;
        int kind;
        // Length of the word alone: "  model3" gives 5, not 7, since leading blanks are not
        // counted.
        int prefix;
        // The number, not the prefix, tells success: "7" under kind 0 has prefix 0 and number 7,
        // while a rejected label has prefix 0 and number -1.
        int number;
    } cases[] = {
        {"Model2", LABEL_COMPONENT, 5, 2},
        {"  model3", LABEL_COMPONENT, 5, 3},
        {"  Model3  ", LABEL_COMPONENT, 5, 3},
        {"Model3x", LABEL_COMPONENT, 0, -1},
        {"Comp12", LABEL_COMPONENT, 4, 12},
        {"COMP1", LABEL_COMPONENT, 4, 1},
        {"Comp", LABEL_COMPONENT, 0, -1},
        {"Model", LABEL_COMPONENT, 0, -1},
        {"Group1", LABEL_COMPONENT, 0, -1},
        {"COV1    ", LABEL_MOMENT, 3, 1},
        {"MEAN2   ", LABEL_MOMENT, 4, 2},
        {"COVMAT  ", LABEL_MOMENT, 0, -1},
        {"MEAN    ", LABEL_MOMENT, 0, -1},
        {"COV", LABEL_MOMENT, 0, -1},
        {"7", 0, 0, 7},
    };
    for (const auto& c : cases) {
        const NumberedLabel l = parse_numbered_label(c.field, c.kind);
        EXPECT_EQ(l.prefix, c.prefix) << c.field;
        EXPECT_EQ(l.number, c.number) << c.field;
    }
}

// Proportions and model numbers run in parallel in the order of the rows: Model2 comes first, so
// slot 0 holds model 2 with P1 and 0.4. The label is not used as a slot, unlike in a component
// mixture.
TEST_F(MixtureRowsTest, ModelMixtureTakesModelsInRowOrder) {
    const MixtureRows r = parse_mixture_rows({row("MIXPROP", "P1", "Model2", "", 0.4),
                                              row("MIXPROP", "P2", "model1", "", 0.6),
                                              row("COV1", "C", "1", "1", 1.0)});
    ASSERT_EQ(r.message, 0);
    EXPECT_TRUE(r.model_mixture);
    EXPECT_EQ(r.component_count, 2);
    EXPECT_EQ(r.model_numbers, (std::vector<int>{2, 1}));
    EXPECT_EQ(r.proportions[0].name, "P1");
    EXPECT_DOUBLE_EQ(r.proportions[0].value, 0.4);
    EXPECT_EQ(r.proportions[1].name, "P2");
    EXPECT_DOUBLE_EQ(r.proportions[1].value, 0.6);
    EXPECT_TRUE(r.components.empty());  // COV rows belong to component mixtures only
}

// A component mixture over two variables: Comp2 before Comp1, one named
// and one fixed covariance entry and a named mean entry for component 1.
std::vector<MdlRow> component_rows() {
    return {row("MIXVAR", "y2", "2", "", kMissing), row("MIXPROP", "", "Comp2", "", kMissing),
            row("MIXPROP", "W1", "Comp1", "", 0.3), row("MIXVAR", "y1", "1", "", kMissing),
            row("COV1", "C12", "1", "2", 0.5),      row("COV1", "", "1", "1", 1.0),
            row("MEAN1", "M2", "2", "", kMissing),  row("MEAN2", "", "1", "", 2.0),
            row("COV2", "", "x", "1", 9.0)};  // no row number: skipped
}

// Here the number in the label or position picks the slot, whatever the row order: Comp1 is read
// second but fills proportion 0, and y1 precedes y2. Numbers count from 1 in the rows and from 0
// in the result.
TEST_F(MixtureRowsTest, ComponentMixtureBlocks) {
    const MixtureRows r = parse_mixture_rows(component_rows());
    ASSERT_EQ(r.message, 0) << mixture_message_name(r.message);
    EXPECT_FALSE(r.model_mixture);
    EXPECT_EQ(r.variables, (std::vector<std::string>{"y1", "y2"}));
    EXPECT_EQ(r.proportions[0].name, "W1");
    // Records that a MIXPROP row was seen for Comp2, which its blank name and missing value could
    // not show.
    EXPECT_TRUE(r.proportions[1].given);
    EXPECT_TRUE(is_missing(r.proportions[1].value));
    const MixtureComponentRows& c = r.components[0];
    ASSERT_EQ(c.cov_parms.size(), 1u);
    EXPECT_EQ(c.cov_parms[0].name, "C12");
    // Positions "1" and "2" of the row become row 0 and column 1.
    EXPECT_EQ(c.cov_parms[0].row, 0);
    EXPECT_EQ(c.cov_parms[0].column, 1);
    ASSERT_EQ(c.cov_fixed.size(), 1u);
    EXPECT_EQ(c.cov_fixed[0].row, 0);
    EXPECT_EQ(c.cov_fixed[0].column, 0);
    EXPECT_DOUBLE_EQ(c.cov_fixed[0].value, 1.0);
    ASSERT_EQ(c.mean_parms.size(), 1u);
    // A mean entry is a column vector: position "2" becomes row 1, and the column stays 0.
    EXPECT_EQ(c.mean_parms[0].row, 1);
    EXPECT_EQ(c.mean_parms[0].column, 0);
    // The one COV2 row has "x" as its row number, so it is dropped without a message and the block
    // stays empty.
    EXPECT_TRUE(r.components[1].cov_fixed.empty());
    ASSERT_EQ(r.components[1].mean_fixed.size(), 1u);
    EXPECT_DOUBLE_EQ(r.components[1].mean_fixed[0].value, 2.0);
}

// One proportion row makes no mixture, and the reader returns before it checks labels: Comp7 lies
// beyond the count of 1, yet no message is set.
TEST_F(MixtureRowsTest, FewerThanTwoComponentsReadsNothingMore) {
    const MixtureRows r = parse_mixture_rows({row("MIXPROP", "P", "Comp7", "", 1.0)});
    EXPECT_EQ(r.message, 0);
    EXPECT_EQ(r.component_count, 1);
    EXPECT_TRUE(r.proportions.empty());
}

// Each case breaks one rule and expects the message together with the details that go with it.
// Details that a message does not use stay at 0 or empty.
TEST_F(MixtureRowsTest, Failures) {
    const MdlRow var1 = row("MIXVAR", "a", "1", "", kMissing);
    // The second variable makes the valid positions 1 and 2, so that position 3 in the COV row
    // case is the first one outside.
    const MdlRow var2 = row("MIXVAR", "b", "2", "", kMissing);
    const MdlRow comp1 = row("MIXPROP", "", "Comp1", "", 0.5);
    const MdlRow comp2 = row("MIXPROP", "", "Comp2", "", 0.5);
    const struct {
        const char* what;
        std::vector<MdlRow> rows;
        int message;
        // The offending number where there is one. A 0 can therefore be a real finding, as for
        // COV0 or column "0", and not just an unused detail.
        int value;
        // The column at fault, _VAR1_ for a row number and _VAR2_ for a column number, or the name
        // of a repeated variable. "a" and "A" count as the same variable, and the later spelling
        // is reported.
        const char* field;
        const char* word;
    } cases[] = {
        {"same model twice",
         {row("MIXPROP", "", "Model1", "", 0.5), row("MIXPROP", "", "Model1", "", 0.5)},
         msg::kMixtureTooFewModels,
         0,
         "",
         ""},
        {"Comp in a model mixture",
         {row("MIXPROP", "", "Model1", "", 0.5), row("MIXPROP", "", "Comp2", "", 0.5)},
         msg::kMixtureCompLabel,
         0,
         "",
         ""},
        {"Model in a component mixture",
         {var1, comp1, row("MIXPROP", "", "Model2", "", 0.5)},
         msg::kMixtureModelLabel,
         0,
         "",
         ""},
        {"Comp beyond the components",
         {var1, comp1, row("MIXPROP", "", "Comp3", "", 0.5)},
         msg::kMixtureCompOutside,
         3,
         "",
         ""},
        {"MIXVAR position",
         {var1, row("MIXVAR", "b", "3", "", 0), comp1, comp2},
         msg::kMixtureMixvarOutside,
         3,
         "",
         ""},
        {"MEAN of no component",
         {var1, comp1, comp2, row("MEAN3", "", "1", "", 0.0)},
         msg::kMixtureLabelOutside,
         3,
         "",
         "MEAN"},
        {"COV0",
         {var1, comp1, comp2, row("COV0", "", "1", "1", 0.0)},
         msg::kMixtureLabelOutside,
         0,
         "",
         "COV"},
        {"COV row outside",
         {var1, var2, comp1, comp2, row("COV2", "c", "3", "1", 0.0)},
         msg::kMixtureEntryOutside,
         3,
         "_VAR1_",
         "COV"},
        {"COV column outside",
         {var1, var2, comp1, comp2, row("COV1", "c", "1", "0", 0.0)},
         msg::kMixtureEntryOutside,
         0,
         "_VAR2_",
         "COV"},
        {"component without MIXPROP",
         {var1, comp1, row("MIXPROP", "", "Comp1", "", 0.5)},
         msg::kMixtureNoProportion,
         1,
         "",
         ""},
        {"unnamed mixing variable",
         {var1, row("MIXVAR", "", "2", "", 0), comp1, comp2},
         msg::kMixtureVariableUnnamed,
         2,
         "",
         ""},
        {"mixing variable twice",
         {var1, row("MIXVAR", "A", "2", "", 0), comp1, comp2},
         msg::kMixtureVariableTwice,
         0,
         "A",
         ""},
    };
    for (const auto& c : cases) {
        const MixtureRows r = parse_mixture_rows(c.rows);
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.value, c.value) << c.what;
        EXPECT_EQ(r.field, c.field) << c.what;
        EXPECT_EQ(r.word, c.word) << c.what;
    }
}

// The record as the step keeps it: proportion references, the shared
// mixing variables and each component's blocks in model-pool storage.
void store_component_mixture(PROCSTATE*) {
    MIXREC mix{};
    mix.number = 5;
    // The parsed rows are a temporary that is gone after this statement, so what the checks below
    // read must not point into it.
    store_mixture_rows(parse_mixture_rows(component_rows()), &mix);
    EXPECT_NE(mix.flags & MIXFLAG_MIXING_VARIABLES, 0u);
    EXPECT_EQ(mix.component_model_count, 0);
    ASSERT_EQ(mix.variable_count, 2);
    EXPECT_EQ(text(mix.mixing_variables[1]), "y2");
    EXPECT_EQ(text(mix.proportions[0]), "W1");
    // Name and value together give a named parameter with a start value: W1 with 0.3.
    EXPECT_EQ(mix.proportions[0].index, PARM_NAMED_START);
    EXPECT_EQ(mix.proportions[1].index, PARM_DEFAULT);  // no name, no value
    EXPECT_DOUBLE_EQ(mix.start_values[0], 0.3);
    const MSTRUCTSPEC& c = mix.components[0];
    EXPECT_EQ(c.matrix_count, 2);
    EXPECT_EQ(c.p, 2);
    // The pointers are compared, not the names: the component shares the mixture's array of
    // variables and has no copy of its own.
    EXPECT_EQ(c.variables, mix.mixing_variables);
    ASSERT_EQ(c.cov.parm_count, 1);
    EXPECT_EQ(c.cov.parm_entries[0].row, 0);
    EXPECT_EQ(c.cov.parm_entries[0].column, 1);
    ASSERT_EQ(c.cov.fixed_count, 1);
    EXPECT_DOUBLE_EQ(c.cov.fixed_entries[0].value, 1.0);
    ASSERT_EQ(c.mean.parm_count, 1);
    EXPECT_EQ(c.mean.parm_entries[0].row, 1);
    // References: covariance parameters, then mean parameters.
    EXPECT_EQ(text(c.parms[0]), "C12");
    // C12 has the value 0.5 and so a start value; M2 further down has only a name and becomes
    // PARM_NAMED.
    EXPECT_EQ(c.parms[0].index, PARM_NAMED_START);
    EXPECT_EQ(text(c.parms[1]), "M2");
    EXPECT_EQ(c.parms[1].index, PARM_NAMED);
    // Values run parallel to the references, so slot 0 is the start value of C12.
    EXPECT_DOUBLE_EQ(c.values[0], 0.5);
    EXPECT_EQ(mix.components[1].mean.fixed_count, 1);
    // Component 2 has only a fixed mean entry. Without named entries no reference array is made,
    // and the pointer stays null.
    EXPECT_EQ(mix.components[1].parms, nullptr);
}

// The three rows cover name with value, value alone and neither, which give a start value, a fixed
// parameter and a default.
void store_model_mixture(PROCSTATE*) {
    MIXREC mix{};
    store_mixture_rows(parse_mixture_rows({row("MIXPROP", "P1", "Model2", "", 0.4),
                                           row("MIXPROP", "", "Model1", "", 0.6),
                                           row("MIXPROP", "", "Model4", "", kMissing)}),
                       &mix);
    EXPECT_EQ(mix.flags & MIXFLAG_MIXING_VARIABLES, 0u);
    ASSERT_EQ(mix.component_model_count, 3);
    EXPECT_EQ(mix.model_numbers[0], 2);
    EXPECT_EQ(mix.model_numbers[1], 1);
    // Model numbers are not bounded by the count of components: Model4 is accepted among three
    // rows, whereas Comp3 among two is a failure. They are kept as doubles as well, in the same
    // order.
    EXPECT_DOUBLE_EQ(mix.model_numbers_as_double[2], 4.0);
    EXPECT_EQ(mix.proportions[0].index, PARM_NAMED_START);
    EXPECT_EQ(mix.proportions[1].index, PARM_FIXED);
    EXPECT_EQ(mix.proportions[2].index, PARM_DEFAULT);
    EXPECT_DOUBLE_EQ(mix.start_values[1], 0.6);
    EXPECT_EQ(mix.mixing_variables, nullptr);
    EXPECT_EQ(mix.components, nullptr);
}

// The checks sit in the callbacks because the records are stored while a step runs. A failed
// ASSERT there leaves only its callback, so the return code is checked separately.
TEST_F(MixtureRowsTest, StoresTheRecord) {
    EXPECT_EQ(run_step(store_component_mixture).rc, 0);
    EXPECT_EQ(run_step(store_model_mixture).rc, 0);
}

// One record is reused for three reports, so details set for the first remain in the later ones;
// each message must pick out only those it needs.
void report_failures(PROCSTATE*) {
    MixtureRows r;
    r.message = msg::kMixtureEntryOutside;
    r.value = 3;
    r.field = "_VAR1_";
    r.word = "COV";
    // Joined to the word, this gives the "COV2" of the first text; the 7 passed below is the
    // mixture's own number.
    r.component = 2;
    report_mixture_rows_failure(r, 7);
    r.message = msg::kMixtureVariableTwice;
    r.field = "Y1";
    report_mixture_rows_failure(r, 7);
    r.message = msg::kMixtureTooFewModels;
    report_mixture_rows_failure(r, 7);
}

TEST_F(MixtureRowsTest, FailureMessagesNameTheMixture) {
    run_step(report_failures);
    std::vector<std::string> texts;
    // Other messages of the step are filtered out, so that the count and the order below concern
    // the three reports alone.
    for (const host::LoggedMessage& m : host_.log().messages())
        if (m.catalogue == 352 && m.number >= 2431 && m.number <= 2440) {
            EXPECT_FALSE(m.missing_text) << m.number;
            texts.push_back(m.text);
        }
    // Stops here on a wrong count, since the lines below index the texts by the order of the
    // reports.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("Mixture 7: a COV2 row"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("3 in _VAR1_"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("Y1"), std::string::npos) << texts[1];
    EXPECT_NE(texts[2].find("Mixture 7"), std::string::npos) << texts[2];
}

}  // namespace
}  // namespace pelox::test
