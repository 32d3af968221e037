// LISMOD models of every variable set: which effects they have and which
// rows their Determination table shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/message_numbers.h"
#include "languages/lismod_language.h"
#include "output/derived/effects.h"
#include "tests/host/pelox_run.h"

using namespace pelox::languages;
using namespace pelox::output;

namespace pelox::test {
namespace {

using nlohmann::json;

// Two rows of one fit that are the same coefficient.
constexpr double kSameValueTol = 1e-12;

// Checks the rule directly through lismod_effect_outcome, without running a program: every listed
// form is tried with and without _BETA_ and _GAMMA_ entries. The end-to-end test further down
// reaches only some of these combinations.
TEST(LismodSets, EffectOutcomeOfEverySetCode) {
    struct Case {
        int32_t form;
        int32_t none, beta, gamma, both;  // outcome without entries, with _BETA_, _GAMMA_, both
    };
    const int32_t N = kEffectsNone, D = kEffectsDirectOnly, C = kEffectsComputed;
    // Outcomes are listed in the order of the Case fields. For example, LISMOD_FORM_X_Y reads D,
    // C, D, C: _GAMMA_ entries alone leave direct effects only, while _BETA_ entries make the
    // effects computed, with or without _GAMMA_. LISMOD_FORM_Y_ETA_BETA is C throughout and
    // LISMOD_FORM_X_ONLY is N throughout, so for these the entries make no difference.
    const Case cases[] = {
        {LISMOD_FORM_ALL, D, C, C, C},        {LISMOD_FORM_XI_IS_X, D, C, C, C},
        {LISMOD_FORM_ETA_IS_Y, D, C, D, C},   {LISMOD_FORM_X_XI, D, D, D, D},
        {LISMOD_FORM_X_Y, D, C, D, C},        {LISMOD_FORM_X_ONLY, N, N, N, N},
        {LISMOD_FORM_Y_ONLY, N, C, N, C},     {LISMOD_FORM_Y_ETA_XI, D, C, C, C},
        {LISMOD_FORM_Y_ETA_BETA, C, C, C, C}, {LISMOD_FORM_Y_ETA, D, D, D, D},
        {LISMOD_FORM_Y_XI, D, C, D, C},
    };
    for (const Case& c : cases) {
        const std::string form = lismod_form_name(c.form);
        EXPECT_EQ(lismod_effect_outcome(c.form, false, false), c.none)
            << form << ": " << effect_outcome_name(lismod_effect_outcome(c.form, false, false));
        EXPECT_EQ(lismod_effect_outcome(c.form, true, false), c.beta) << form;
        EXPECT_EQ(lismod_effect_outcome(c.form, false, true), c.gamma) << form;
        EXPECT_EQ(lismod_effect_outcome(c.form, true, true), c.both) << form;
    }
}

// One variable set with the statements that select it and what its step must show. The statements
// are pasted into a PROC step as they stand, so they carry their own semicolons; the description
// only labels failures.
struct SetCase {
    const char* what;
    const char* statements;
    std::vector<std::string> rows;  // Determination rows; none: message 2105
    bool total_effects;             // else the no-effects or direct-only notes
    // Message numbers for the plain and the standardized effects. A zero plain_note skips the note
    // checks, as in the sets that have total effects.
    int plain_note, std_note;
};

// The order matters: entry k is compared with step k of the run, and the closing checks of the
// test address the _BETA_ set as step 5. An entry inserted before it shifts that index.
const SetCase kSets[] = {
    {"x, y, xi and eta",
     "lismod xvar = x1-x3, yvar = x4-x6, xivar = f1, etavar = f2;\n"
     "   matrix _lambdax_ [1,1] = 1, [2,1], [3,1];\n"
     "   matrix _lambday_ [1,1] = 1, [2,1], [3,1];\n"
     "   matrix _gamma_ [1,1];",
     {"All Variables", "Latent Variables (eta)", "Manifest Variables"},
     true,
     0,
     0},
    {"x and xi",
     "lismod xvar = x1-x3, xivar = f;\n   matrix _lambdax_ [1,1] = 1, [2,1], [3,1];",
     {"Manifest Variables"},
     false,
     msg::kDirectOnly,
     msg::kDirectOnlyStd},
    {"x and y",
     "lismod yvar = x4 x2, xvar = x1;\n   matrix _beta_ [2,1];\n   matrix _gamma_ [1,1];",
     {"All Variables", "Manifest Variables"},
     true,
     0,
     0},
    {"x only", "lismod xvar = x1-x3;", {}, false, msg::kNoEffects, msg::kNoStdEffects},
    {"y only", "lismod yvar = x1-x3;", {}, false, msg::kNoEffects, msg::kNoStdEffects},
    {"y and eta with _BETA_",
     "lismod yvar = x1-x6, etavar = f1 f2;\n"
     "   matrix _lambday_ [1,1] = 1, [2,1], [3,1], [4,2] = 1, [5,2], [6,2];\n"
     "   matrix _beta_ [2,1];\n   structeq f1 f2;",
     {"All Variables", "Latent Variables (eta)", "Manifest Variables", "f2"},
     true,
     0,
     0},
    {"y and independent eta",
     "lismod yvar = x1-x3, etavar = f;\n   matrix _lambday_ [1,1] = 1, [2,1], [3,1];",
     {"Manifest Variables"},
     false,
     msg::kDirectOnly,
     msg::kDirectOnlyStd},
    {"y and xi",
     "lismod yvar = x1-x3, xivar = f;\n   matrix _gamma_ [1,1] = 1, [2,1], [3,1];",
     {"Manifest Variables"},
     false,
     msg::kDirectOnly,
     msg::kDirectOnlyStd},
};

// Counts the matches instead of stopping at the first, so that a message issued twice fails an
// expectation of exactly one.
int count(const json& step, int number) {
    int n = 0;
    for (const auto& m : step["messages"])
        if (m["number"] == number) ++n;
    return n;
}

// The Determination rows (label, value) of a step.
std::vector<std::pair<std::string, json>> determination_rows(const json& step) {
    // Rows keep their order in the table, and a step without a Determination table gives an empty
    // vector, which is what the sets without rows expect.
    std::vector<std::pair<std::string, json>> out;
    for (const auto& o : step["output"]["objects"])
        if (o.contains("name") && o["name"] == "Determination")
            for (const auto& row : o["rows"]) out.emplace_back(row[0].get<std::string>(), row[1]);
    return out;
}

TEST(LismodSets, EffectsAndDeterminationRowsOfEveryVariableSet) {
    // All sets go into one program, one PROC step each, so the program is started only once.
    std::string text;
    for (const SetCase& c : kSets)
        text += std::string(
                    "proc pelox data=holzinger_swineford_1939 method=ml effpart pdeterm;\n   ") +
                c.statements + "\nrun;\n";
    const std::string prog = write_program("lismod_sets.pelox", text);
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    // Fatal on a mismatch, because the loop below indexes the steps by the position of the set.
    ASSERT_EQ(r.json["steps"].size(), std::size(kSets));
    for (size_t k = 0; k < std::size(kSets); ++k) {
        const SetCase& c = kSets[k];
        const json& step = r.json["steps"][k];
        const auto rows = determination_rows(step);
        std::vector<std::string> labels;
        for (const auto& [label, value] : rows) labels.push_back(label);
        // Compares the whole list, so a missing, extra or reordered row fails as well as a wrong
        // label.
        EXPECT_EQ(labels, c.rows) << c.what;
        // Message 2105 must come exactly once where no row can be shown and must be absent
        // everywhere else. It does not fail the run, whose exit code is still 0.
        EXPECT_EQ(count(step, msg::kNotSupported), c.rows.empty() ? 1 : 0) << c.what;
        bool total = false;
        std::vector<std::string> lines;
        for (const auto& o : step["output"]["objects"]) {
            if (o.contains("name") && o["name"] == "TotalEffects") total = true;
            if (o["type"] == "text" && o.contains("text")) lines.push_back(o["text"]);
        }
        EXPECT_EQ(total, c.total_effects) << c.what;
        if (c.plain_note != 0) {
            EXPECT_EQ(count(step, c.plain_note), 1) << c.what;
            EXPECT_EQ(count(step, c.std_note), 1) << c.what;
            // The notes come with a centred line in the listing.
            const std::string line = c.plain_note == msg::kNoEffects
                                         ? "The model has no effects."
                                         : "The model has only direct effects: its effects are "
                                           "the path coefficients.";
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << c.what;
        }
    }
    // y and eta with _BETA_: f1 has no _BETA_ entry into it, so it is no
    // dependent variable, neither in the latent row nor in a STRUCTEQ set.
    const json& beta = r.json["steps"][5];
    // The only _BETA_ entry is [2,1], the path from f1 to f2. Of the names in "structeq f1 f2"
    // only f2 is therefore a dependent variable, and the single message stands for f1.
    EXPECT_EQ(count(beta, msg::kDetermUnknownName), 1);
    const auto rows = determination_rows(beta);
    // Row 1 is the latent row and row 3 the STRUCTEQ set, labelled f2. Both rest on the one
    // equation for f2, so their values must agree; counting f1 in one of them would break that.
    EXPECT_NEAR(rows[1].second.get<double>(), rows[3].second.get<double>(), kSameValueTol);
}

}  // namespace
}  // namespace pelox::test
