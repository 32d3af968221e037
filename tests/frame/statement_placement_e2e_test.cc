// Statements written where the step does not read them, as users write
// them: each gets a note that names it, its line and where it belongs, and
// the step runs on; the same statement where it is read gets none and takes
// effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kStatementInGroupScope = 9060;
constexpr int kStatementInModelScope = 9061;
constexpr int kMissvarOutsideGroup = 9062;
constexpr int kMissvarWithoutGroups = 9063;
constexpr int kModelStatementInGroup = 2124;

const char* const kTwoFactors =
    "path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6;\n";

struct PlacementCase {
    const char* what;
    std::string program;  // the statements after the PROC statement
    int note;             // 0: no note of these numbers
    std::vector<nlohmann::json> args;
};

// The notes of this family in the first step, as number and arguments.
std::vector<std::pair<int, nlohmann::json>> placement_notes(const PeloxRun& r) {
    std::vector<std::pair<int, nlohmann::json>> out;
    for (const auto& m : r.json["steps"][0]["messages"]) {
        const int n = m["number"];
        if (m["catalogue"] == 352 && ((n >= kStatementInGroupScope && n <= kMissvarWithoutGroups) ||
                                      n == kModelStatementInGroup))
            out.emplace_back(n, m["args"]);
    }
    return out;
}

TEST(StatementPlacement, AStatementWhereNoReaderLooksIsNamedWithWhereItBelongs) {
    const std::string proc = "proc pelox method=ml modification data=hs;\n";
    const std::string groups = "group 1 / data=hs;\n";
    const PlacementCase cases[] = {
        {"LMTESTS in a group's scope with MODEL statements",
         groups + "lmtests maxrank=3;\nmodel 1 / group=1;\n" + kTwoFactors,
         kStatementInGroupScope,
         {1, "", "LMTESTS", 3}},
        {"EFFPART in a group's scope with MODEL statements",
         groups + "effpart visual ===> x1;\nmodel 1 / group=1;\n" + kTwoFactors,
         kStatementInGroupScope,
         {1, "", "EFFPART", 3}},
        {"STRUCTEQ in a labelled group's scope",
         "group 1 / data=hs label='all';\nstructeq x1;\n" + std::string(kTwoFactors),
         kStatementInGroupScope,
         {1, "all", "STRUCTEQ", 3}},
        {"LMTESTS in a group's scope, one model without MODEL statement",
         groups + "lmtests maxrank=3;\n" + kTwoFactors,
         kStatementInGroupScope,
         {1, "", "LMTESTS", 3}},
        {"VAR in a model's scope",
         groups + "model 1 / group=1;\nvar x1-x6;\n" + kTwoFactors,
         kStatementInModelScope,
         {1, "", "VAR", 4}},
        {"MISSVAR without GROUP statements",
         "missvar x9;\n" + std::string(kTwoFactors),
         kMissvarWithoutGroups,
         {2}},
        {"MISSVAR before the GROUP statements",
         "missvar x9;\n" + groups + kTwoFactors,
         kMissvarOutsideGroup,
         {2}},
        // The PCOV note of a model statement in a group's scope keeps its
        // arguments; an empty label no longer doubles the blank before it.
        {"PCOV in a group's scope",
         groups + "pcov x1 x2;\nmodel 1 / group=1;\n" + kTwoFactors,
         kModelStatementInGroup,
         {1, "", "PCOV"}},
        // Where they are read: no note.
        {"LMTESTS before the GROUP statements",
         "lmtests maxrank=3;\n" + groups + "model 1 / group=1;\n" + kTwoFactors,
         0,
         {}},
        {"LMTESTS in the model's scope",
         groups + "model 1 / group=1;\nlmtests maxrank=3;\n" + kTwoFactors,
         0,
         {}},
        {"EFFPART in a group's scope of the one model",
         groups + "effpart visual ===> x1;\n" + kTwoFactors,
         0,
         {}},
        {"VAR and MISSVAR in a group's scope",
         groups + "var x1-x9;\nmissvar x9;\n" + kTwoFactors,
         0,
         {}},
        {"FITINDEX and PATHDIAGRAM in a group's scope",
         groups + "fitindex on(only)=[chisq df];\npathdiagram;\nmodel 1 / group=1;\n" + kTwoFactors,
         0,
         {}},
    };
    const std::string work = "--work " + library_with_holzinger(scratch_dir() / "lib").string();
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r =
            run_pelox(work + " " + write_program("placement.pelox", proc + c.program + "run;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["rc"], 0) << r.log;
        const auto notes = placement_notes(r);
        if (c.note == 0) {
            EXPECT_TRUE(notes.empty()) << r.log;
            continue;
        }
        ASSERT_EQ(notes.size(), 1u) << r.log;
        EXPECT_EQ(notes[0].first, c.note) << r.log;
        EXPECT_EQ(notes[0].second, nlohmann::json(c.args)) << r.log;
        for (const auto& m : r.json["steps"][0]["messages"]) {
            if (m["number"] == c.note) {
                EXPECT_EQ(m["text"].get<std::string>().find("  "), std::string::npos);
            }
        }
    }
}

// What a statement in a group's scope would have done, done where it is read:
// three LM rows instead of the ten by default.
TEST(StatementPlacement, LmtestsMovedWhereTheNoteSaysTakesEffect) {
    const std::string work = "--work " + library_with_holzinger(scratch_dir() / "lib").string();
    auto rows = [&](const std::string& statements) {
        const PeloxRun r =
            run_pelox(work + " " +
                      write_program("lm.pelox", "proc pelox method=ml modification;\n" +
                                                    statements + "run;\n"));
        const nlohmann::json* t = table(r, "LMRankPaths");
        return t == nullptr ? -1 : static_cast<int>((*t)["rows"].size());
    };
    const std::string model = std::string("model 1 / group=1;\n") + kTwoFactors;
    EXPECT_EQ(rows("group 1 / data=hs;\nlmtests maxrank=3;\n" + model), 10);
    EXPECT_EQ(rows("lmtests maxrank=3;\ngroup 1 / data=hs;\n" + model), 3);
}

}  // namespace
}  // namespace pelox::test
