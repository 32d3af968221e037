// Groups: GROUP statements and the default group, their data sets, matrix
// data sets with OBSERVED rows, the method checks and variable roles.
#include "tests/frame/model_setup_fixture.h"

namespace pelox::test {
namespace {

using Names = std::vector<std::string>;
using GroupDataSetsTest = ModelSetupTest;

// The single 0 in the OBSERVED row belongs to x2, so x2 is the variable the tests below treat as
// not observed.
constexpr const char* kCorrWithObserved =
    "_TYPE_,_NAME_,x1,x2,x3\n"
    "OBSERVED,,1,0,1\n"
    "N,,100,100,100\n"
    "CORR,x1,1,0.3,0.2\n"
    "CORR,x2,0.3,1,0.4\n"
    "CORR,x3,0.2,0.4,1\n";

// The same data set runs twice: without a VAR statement x2 stays out of the derived list, and with
// a VAR statement that names it the step ends in an error.
TEST_F(GroupDataSetsTest, ObservedRowMarksVariablesNotObserved) {
    data_set("corr", kCorrWithObserved, "CORR");
    run_ok("proc pelox data=corr; path x1 ===> x3; run;", [](PROCSTATE* ps) {
        const GROUPREC& g = ps->groups[0];
        EXPECT_EQ(g.raw_data, 0);
        // The type is blank-padded to eight characters, so it is compared by length and not as a
        // terminated string.
        EXPECT_EQ(std::string(g.ds_type, 8), "CORR    ");
        EXPECT_EQ(g.var_derived, 1);
        EXPECT_EQ(names(g.var_list, g.nvar), (Names{"x1", "x3"}));
        EXPECT_NE(g.type_var, kNotSet);
        EXPECT_NE(g.name_var, kNotSet);
    });
    // The path is the same as before, so it is x2 in the VAR list that brings message 1459 and
    // return code 1008.
    const host::StepResult r = run("proc pelox data=corr; var x1 x2 x3; path x1 ===> x3; run;");
    EXPECT_EQ(r.rc, 1008);
    EXPECT_EQ(count(1459), 1);
    EXPECT_EQ(args(1459), (Names{"", "x2"}));
}

// FIML on the COV data set ends with 1008 and WLS on the CORR data set with 2000, so the table
// carries a return code beside each message.
TEST_F(GroupDataSetsTest, MethodChecksOfMatrixDataSets) {
    data_set("cov", "_TYPE_,_NAME_,a,b\nN,,50,50\nCOV,a,1,0.5\nCOV,b,0.5,2\n", "COV");
    data_set("corr", kCorrWithObserved, "CORR");
    struct Case {
        const char* program;
        int message;
        int rc;
    } cases[] = {
        {"proc pelox data=cov method=fiml; path a ===> b; run;", 1471, 1008},
        {"proc pelox data=corr method=wls; path x1 ===> x3; run;", 1451, 2000},
    };
    // run() clears the log first, so a count of 1 belongs to this program alone.
    for (const Case& c : cases) {
        const host::StepResult r = run(c.program);
        EXPECT_EQ(r.rc, c.rc) << c.program << "\n" << log_text();
        EXPECT_EQ(count(c.message), 1) << c.program << "\n" << log_text();
    }
}

// Two kinds of failure are told apart: a name missing from the data set gives 1008, while
// conflicting roles, the name intercept or a second VAR statement give 2000.
TEST_F(GroupDataSetsTest, RoleConflictsAndMissingVariables) {
    raw_data_set("raw", {"a", "b", "w", "f"});
    struct Case {
        const char* statements;
        int message;
        int rc;
    } cases[] = {
        {"freq w; weight w; path a ===> b;", 2051, 2000},
        {"var a b; partial a; path a ===> b;", 2051, 2000},
        {"var a b zz; path a ===> b;", 1456, 1008},
        {"freq nothere; path a ===> b;", 1456, 1008},
        {"var a b intercept; path a ===> b;", 2042, 2000},
        {"var a; var b; path a ===> b;", 2048, 2000},
    };
    for (const Case& c : cases) {
        const host::StepResult r =
            run(std::string("proc pelox data=raw; ") + c.statements + " run;");
        EXPECT_EQ(r.rc, c.rc) << c.statements << "\n" << log_text();
        EXPECT_EQ(count(c.message), 1) << c.statements << "\n" << log_text();
    }
    // Repeats the first case because args() reads the latest run's log, and the loop has left that
    // of the last case.
    run("proc pelox data=raw; freq w; weight w; path a ===> b; run;");
    // WEIGHT comes before FREQ in the arguments although the program states FREQ first.
    EXPECT_EQ(args(2051), (Names{"", "w", "WEIGHT", "FREQ"}));
    // A model that names a FREQ variable of a derived VAR list: named with
    // its statement, as with a VAR statement.
    run("proc pelox data=raw; freq f; path a ===> f; run;");
    EXPECT_EQ(count(8593), 1);
    EXPECT_EQ(args(8593), (Names{"", "f", "PATH", "1", "WORK", "raw", "FREQ"}));
    EXPECT_EQ(count(2138), 0);
}

// Group 1 states no lists and takes those given before the first GROUP statement; group 2 replaces
// the VAR list but still inherits the weight.
TEST_F(GroupDataSetsTest, GroupsInheritListsAndShareDataSets) {
    raw_data_set("raw", {"a", "b", "c", "w"});
    run_ok(
        "proc pelox data=raw; var a b c; weight w;"
        " group 1 / label='first half'; group 2; var a b; missvar c;"
        " model 1 / groups=1 2; path a ===> b; run;",
        [](PROCSTATE* ps) {
            ASSERT_EQ(ps->group_count, 2);
            const GROUPREC& g1 = ps->groups[0];
            const GROUPREC& g2 = ps->groups[1];
            EXPECT_EQ(std::string(g1.label, static_cast<size_t>(g1.label_len)), "first half");
            // title_len counts one character past the colon, which is dropped here.
            EXPECT_EQ(std::string(g1.title, static_cast<size_t>(g1.title_len - 1)), "Group 1:");
            EXPECT_EQ(names(g1.var_list, g1.nvar), (Names{"a", "b", "c"}));
            EXPECT_EQ(names(g2.var_list, g2.nvar), (Names{"a", "b"}));
            EXPECT_EQ(names(g2.weight_list, g2.nweight), Names{"w"});
            EXPECT_TRUE(stmt_bit(g2.node, kGroupByteInherited, kGroupDataInherited));
            EXPECT_EQ(g1.model, &ps->models[0]);
            EXPECT_EQ(g2.model, &ps->models[0]);
            // The model's variables: both groups' VAR variables, first seen first.
            const MODELREC& m = ps->models[0];
            EXPECT_EQ(m.group_count, 2);
            // Group 2 repeats a and b, which adds nothing to the three names from group 1.
            EXPECT_EQ(names(m.variables, m.variable_count), (Names{"a", "b", "c"}));
            // c is named by group 1's VAR list: an observed exogenous variable.
            EXPECT_EQ(path_of(ps)->nobs_exo, 2);
            // Columns count from 1: w is the fourth of a, b, c, w.
            EXPECT_EQ(g1.weight_numbers[0], 4);
        });
    const host::StepResult r = run("proc pelox data=raw; group 1; group 1; path a ===> b; run;");
    EXPECT_EQ(r.rc, 2000);
    EXPECT_EQ(count(1440), 1);
    // Group 2 exists but the MODEL statement leaves it out, and the message names it by number.
    run("proc pelox data=raw; group 1; group 2; model 1 / groups=1; path a ===> b; run;");
    EXPECT_EQ(args(1467), Names{"2"});
}

// Under FIML the PARTIAL and WEIGHT statements do not stop the step: both lists end up empty,
// message 1465 is logged twice and the mean structure is on without being requested.
TEST_F(GroupDataSetsTest, FimlDropsGroupPartialAndWeightVariables) {
    raw_data_set("raw", {"a", "b", "p", "w"});
    run_ok(
        "proc pelox data=raw method=fiml; group 1; partial p; weight w; model 1 / groups=1; path a "
        "===> b; run;",
        [](PROCSTATE* ps) {
            EXPECT_EQ(ps->groups[0].npartial, 0);
            EXPECT_EQ(ps->groups[0].nweight, 0);
            EXPECT_EQ(ps->models[0].mean_structure, 1);
        });
    EXPECT_EQ(count(1465), 2);
}

}  // namespace
}  // namespace pelox::test
