// MODEL statements: records, languages decided from the statements, the
// implicit model and REFMODEL affixes.
#include "frame/rename_table.h"
#include "tests/frame/model_setup_fixture.h"

namespace pelox::test {
namespace {

using Names = std::vector<std::string>;
using ModelStatementsTest = ModelSetupTest;

// Three programs cover the ways a model arises: a MODEL statement, specification statements
// without one, and no specification at all.
TEST_F(ModelStatementsTest, RecordsLabelsAndLanguages) {
    raw_data_set("ab", {"A", "B"});
    // The label is 300 characters long, so the expected length of 256 shows that it is cut.
    const std::string label(300, 'L');
    run_ok("proc pelox data=ab; model 1 / label='" + label + "'; pvar A B; run;",
           [](PROCSTATE* ps) {
               const MODELREC& m = ps->models[0];
               EXPECT_EQ(m.number, 1);
               EXPECT_EQ(m.label_length, 256);
               EXPECT_EQ(m.language, LANG_PATH);
               // Without a REFMODEL statement the model refers to its own number.
               EXPECT_EQ(m.referenced_number, 1);
               // The stored name ends in a blank, while the message argument checked below comes
               // without it.
               EXPECT_EQ(std::string(m.display_name, static_cast<size_t>(m.display_name_length)),
                         "Model 1: ");
               EXPECT_TRUE(m.linked);
               EXPECT_EQ(path_of(ps)->npvar, 2);
           });
    EXPECT_EQ(args(2039), (Names{"Model 1:", "a", "PATH"}));
    // The implicit model passes an empty name.
    run_ok("proc pelox data=ab; path A ===> B; run;", [](PROCSTATE* ps) {
        const MODELREC& m = ps->models[0];
        EXPECT_EQ(m.implicit, 1);
        EXPECT_EQ(m.display_name_length, 0);
        // With no MODEL statement to point to, the record points to the PROC statement's options
        // node.
        EXPECT_EQ(m.statement, ps->options);
    });
    // No specification statement: the saturated MSTRUCT model of the VAR
    // variables.
    run_ok("proc pelox data=ab; var A B; run;",
           [](PROCSTATE* ps) { EXPECT_EQ(ps->models[0].language, LANG_MSTRUCT); });
    EXPECT_EQ(count(1592), 1);
    EXPECT_EQ(count(2327), 1);
    EXPECT_EQ(count(2328), 1);
}

// The model asks for NOMEANSTR while the PROC statement asks for FIML. FIML wins: the mean
// structure is on, the model's own option is off, and message 1605 is logged.
TEST_F(ModelStatementsTest, MeanStructureAndOptionsComeFromTheProcStatement) {
    raw_data_set("ab", {"A", "B"});
    run_ok("proc pelox data=ab method=fiml kurtosis; model 1 / nomeanstr; path A ===> B; run;",
           [](PROCSTATE* ps) {
               STMTNODE* node = ps->models[0].statement;
               EXPECT_TRUE(opt_on(node, procopt::kMeanStr));
               EXPECT_FALSE(opt_on(node, procopt::kNoMeanStr));
               EXPECT_TRUE(opt_on(node, procopt::kKurtosis));
               // SIMPLE is on although neither statement names it.
               EXPECT_TRUE(opt_on(node, procopt::kSimple));
               // The group takes the model's options.
               EXPECT_TRUE(opt_on(ps->groups[0].node, procopt::kKurtosis));
           });
    EXPECT_EQ(count(1605), 1);
}

// Model 12 takes over model 1's path, and ALLNEWPARMS renames its parameter with a suffix built
// from the model number, so b becomes b_mdl12.
TEST_F(ModelStatementsTest, RefmodelAffixes) {
    raw_data_set("ab", {"A", "B"});
    run_ok(
        "proc pelox data=ab; group 1; group 12; model 1 / groups=1; path A ===> B = b;"
        " model 12 / groups=12; refmodel 1 / allnewparms; run;",
        [](PROCSTATE* ps) {
            // Records follow statement order and not model numbers, so model 12 is at index 1.
            const MODELREC& m = ps->models[1];
            EXPECT_EQ(std::string(m.affix, static_cast<size_t>(m.affix_length)), "_mdl12");
            EXPECT_EQ(m.affix_kind, PARM_SUFFIX);
            EXPECT_EQ(str(path_of(ps, 1)->path_parm[0]), "b_mdl12");
            EXPECT_EQ(m.rename_table, nullptr);  // released after the merge
        });
}

}  // namespace
}  // namespace pelox::test
