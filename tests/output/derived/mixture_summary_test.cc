// The mixture table of a phase, printed from mixture records the test fills:
// rows per component, the continuation marks, the weights of each phase and
// the columns that only labels bring.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mixrec.h"
#include "modelrec.h"
#include "output/derived/derived_phase.h"
#include "procstate.h"
#include "tests/output_test_util.h"

using pelox::output::print_mixture_summary;
using pelox::output::RESULTS_ESTIMATES;
using pelox::output::RESULTS_MODEL_SETUP;

namespace pelox::test {
namespace {

using nlohmann::json;

// Fills the records that print_mixture_summary reads, so the table can be tested without fitting a
// model. The records point into the fixture's own arrays, which lets a test change a label, flag
// or count after SetUp and before printing. Each test gets a fresh fixture, so such changes do not
// carry over.
class MixtureSummaryTest : public OutputTest {
  protected:
    // Mixture 3 ("Groups", three components: models 2, 1 and 4, weights
    // parameters 1 and 0 and a fixed 0.2) and mixture 8 over mixing
    // variables (no label, fixed weights 0.5 and 0.5).
    void SetUp() override {
        OutputTest::SetUp();
        models_[0].number = 1;
        models_[0].label = "Young";
        models_[0].label_length = 5;
        // Model 2 gets no label, so its component has an empty CompName beside the labelled ones.
        models_[1].number = 2;
        models_[2].number = 4;
        models_[2].label = "Old";
        models_[2].label_length = 3;
        ps_.models = models_;
        ps_.model_count = 3;
        ps_.parm_values = parm_values_;
        ps_.parm_count = 2;

        MIXREC& a = mixtures_[0];
        // Listed in both phases, whereas the second mixture is listed at the estimates only; the
        // setup test relies on this difference.
        a.flags = MIXFLAG_LIST_SETUP | MIXFLAG_LIST_ESTIMATES;
        a.number = 3;
        a.label = "Groups";
        a.label_length = 6;
        a.component_count = 3;
        a.proportions = weights_a_;
        a.model_numbers = numbers_a_;
        a.model_indices = indices_a_;
        a.start_values = starts_a_;

        // No label, model numbers or model indices are set here: the components of this mixture
        // are expected to print as "Saturated component".
        MIXREC& b = mixtures_[1];
        b.flags = MIXFLAG_LIST_ESTIMATES | MIXFLAG_MIXING_VARIABLES;
        b.number = 8;
        b.component_count = 2;
        b.proportions = weights_b_;
        b.start_values = starts_b_;

        ps_.mixtures = mixtures_;
        ps_.mixture_count = 2;
    }

    // Returns the first table of that name. A missing one records a failure with the whole
    // document and gives a null value, so the test goes on to its remaining checks.
    json table(const std::string& name) {
        for (const json& t : objects("table"))
            if (t["name"] == name) return t;
        ADD_FAILURE() << "no table " << name << "\n" << doc_json().dump(1);
        return json();
    }
    static std::vector<std::string> column_names(const json& t) {
        std::vector<std::string> v;
        for (const auto& c : t["columns"]) v.push_back(c["name"]);
        return v;
    }
    // Finds the column by name and takes its cell from each row in order. An unknown column gives
    // an empty array, which then fails the comparison with the expected cells.
    static json cells(const json& t, const std::string& column) {
        json out = json::array();
        for (size_t k = 0; k < t["columns"].size(); ++k)
            if (t["columns"][k]["name"] == column)
                for (const auto& r : t["rows"]) out.push_back(r[k]);
        return out;
    }
    // Strips trailing blanks only, so that the expectations do not depend on how far the text
    // cells are padded.
    static std::vector<std::string> trimmed(const json& texts) {
        std::vector<std::string> v;
        for (const auto& s : texts) {
            std::string x = s.get<std::string>();
            while (!x.empty() && x.back() == ' ') x.pop_back();
            v.push_back(x);
        }
        return v;
    }

    MODELREC models_[3]{};
    double parm_values_[2] = {0.3, 0.5};
    MIXREC mixtures_[2]{};
    // The weights as every other reader takes them: parameters 1 and 0,
    // and a fixed 0.2.
    NAMEREF weights_a_[3] = {{"PI_A", 4, 1}, {"PI_B", 4, 0}, {nullptr, 0, PARM_FIXED}};
    // Numbers and indices run in parallel over the components: the first component is model 2,
    // held in models_[1], the second is model 1 in models_[0]. The order differs from that of
    // models_, so taking the component position for the model index would show up as wrong names.
    int32_t numbers_a_[3] = {2, 1, 4};
    int32_t indices_a_[3] = {1, 0, 2};
    // The first two start values differ from the parameter values 0.5 and 0.3 on purpose for the
    // comparison: printing starts in place of estimates would give 0.4 twice.
    double starts_a_[3] = {0.4, 0.4, 0.2};
    NAMEREF weights_b_[2] = {{nullptr, 0, PARM_FIXED}, {nullptr, 0, PARM_FIXED}};
    double starts_b_[2] = {0.5, 0.5};
};

TEST_F(MixtureSummaryTest, ThreeComponentsAtTheEstimates) {
    print_mixture_summary(&ps_, RESULTS_ESTIMATES);
    const json t = table("MixtureResults");
    EXPECT_EQ(column_names(t),
              (std::vector<std::string>{"MixtureNum", "Mixture", "MixtureName", "Component",
                                        "CompName", "MixWeight", "Estimate"}));
    EXPECT_EQ(cells(t, "MixtureNum"), json({3, 3, 3, 8, 8}));
    // Later rows of a mixture mark the mixture as continued.
    EXPECT_EQ(cells(t, "Mixture"), json({3, -999, -999, 8, -999}));
    EXPECT_EQ(trimmed(cells(t, "MixtureName")),
              (std::vector<std::string>{"Groups", "", "", "", ""}));
    EXPECT_EQ(trimmed(cells(t, "CompName")),
              (std::vector<std::string>{"", "Young", "Old", "", ""}));
    EXPECT_EQ(trimmed(cells(t, "MixWeight")),
              (std::vector<std::string>{"PI_A", "PI_B", "", "", ""}));
    // Parameters show their current values, fixed weights their own.
    EXPECT_EQ(cells(t, "Estimate"), json({0.5, 0.3, 0.2, 0.5, 0.5}));
    const json components = cells(t, "Component");
    EXPECT_EQ(components[0], "Model 2");
    EXPECT_EQ(components[2], "Model 4");
    EXPECT_EQ(components[3], "Saturated component");
    EXPECT_EQ(components[4], "Saturated component");
}

TEST_F(MixtureSummaryTest, SetupPhaseListsItsMixturesOnly) {
    print_mixture_summary(&ps_, RESULTS_MODEL_SETUP);
    const json t = table("MixtureSummary");
    // Mixture 8 lacks MIXFLAG_LIST_SETUP, so only the three components of mixture 3 remain.
    EXPECT_EQ(cells(t, "MixtureNum"), json({3, 3, 3}));
}

TEST_F(MixtureSummaryTest, WithoutLabelsOrListedMixtures) {
    mixtures_[0].label = nullptr;
    mixtures_[0].label_length = 0;
    // With this and the next line neither mixture carries a list flag, although both stay in the
    // records.
    mixtures_[0].flags = 0;
    mixtures_[1].flags = MIXFLAG_MIXING_VARIABLES;
    models_[0].label = models_[2].label = nullptr;
    models_[0].label_length = models_[2].label_length = 0;
    print_mixture_summary(&ps_, RESULTS_ESTIMATES);
    const json t = table("MixtureResults");
    // MixtureName and CompName appear only when some label exists; here both are gone.
    EXPECT_EQ(column_names(t), (std::vector<std::string>{"MixtureNum", "Mixture", "Component",
                                                         "MixWeight", "Estimate"}));
    // Mixtures that exist but are not listed still give a table, with its columns and no rows.
    // Only a mixture count of zero, tested next, drops the table itself.
    EXPECT_TRUE(t["rows"].empty());
}

TEST_F(MixtureSummaryTest, NoMixtureNoTable) {
    ps_.mixture_count = 0;
    print_mixture_summary(&ps_, RESULTS_MODEL_SETUP);
    EXPECT_TRUE(objects("table").empty());
}

}  // namespace
}  // namespace pelox::test
