// The PATH language: classification of the variables, default parameters,
// the checks of a model's specification, and the free parameters of published models.
#include <fstream>
#include <sstream>

#include "tests/frame/model_setup_fixture.h"

namespace pelox::test {
namespace {

using Names = std::vector<std::string>;
using PathLanguageTest = ModelSetupTest;

TEST_F(PathLanguageTest, ChainClassifiesVariablesAndAddsDefaults) {
    raw_data_set("chain", {"x1", "y1", "y2", "z"});
    const char* program = "proc pelox data=chain; var x1 y1 y2; path x1 ===> y1, y1 ===> y2; run;";
    run_ok(program, [](PROCSTATE* ps) {
        const PATHSPEC* s = path_of(ps);
        // Observed and latent variables share one list, so its length is the sum of the two
        // counts.
        EXPECT_EQ(names(s->endo_vars, s->nobs_endo + s->nlat_endo), (Names{"y1", "y2"}));
        EXPECT_EQ(s->nobs_endo, 2);
        EXPECT_EQ(names(s->exo_vars, s->nobs_exo + s->nlat_exo), Names{"x1"});
        // The model gives no variance, so each variable gets a default one: x1 its variance, y1
        // and y2 their error variances. That makes the total of 3.
        EXPECT_EQ(s->ndef_var_exo, 1);
        EXPECT_EQ(s->ndef_var_endo, 2);
        EXPECT_EQ(s->ndef_cov, 0);
        EXPECT_EQ(s->ndef_mean, 0);
        EXPECT_EQ(ps->default_parm_count, 3);
        // Default parameters are named "_Add" + number in naming order:
        // exogenous variances, endogenous variances, covariances, means.
        EXPECT_EQ(str(s->def_var_exo.parms[0]), "_Add1");
        // The exogenous variance takes number 1 and the endogenous ones 2 and 3, so the second of
        // these is _Add3.
        EXPECT_EQ(str(s->def_var_endo.parms[1]), "_Add3");
        // The group's VAR list maps onto the model's variable order.
        const GROUPREC& g = ps->groups[0];
        // An assertion that stops here, because the next line reads three elements of the map.
        ASSERT_EQ(g.nvar, 3);
        EXPECT_EQ(std::vector<int>(g.model_map, g.model_map + 3), (std::vector<int>{2, 0, 1}));
    });
    run_ok("proc pelox data=chain meanstr; var x1 y1 y2; path x1 ===> y1, y1 ===> y2; run;",
           [](PROCSTATE* ps) {
               const PATHSPEC* s = path_of(ps);
               EXPECT_EQ(ps->models[0].mean_structure, 1);
               EXPECT_EQ(s->ndef_mean, 3);  // two intercepts, one mean
               // Intercepts of the endogenous variables come before the means of the exogenous
               // ones.
               EXPECT_EQ(names(s->def_mean.variables, 3), (Names{"y1", "y2", "x1"}));
               EXPECT_EQ(ps->default_parm_count, 6);
           });
}

TEST_F(PathLanguageTest, EntriesAreMadeInStatementOrder) {
    raw_data_set("abcd", {"A", "B", "C", "D", "E"});
    run_ok("proc pelox data=abcd; path A B ===> C D, <==> [A B E]; run;", [](PROCSTATE* ps) {
        const PATHSPEC* s = path_of(ps);
        // Two sources times two targets give 4 directed paths, and the list of three gives 3 * 4 /
        // 2 = 6 elements, so 10 in all.
        ASSERT_EQ(s->npath, 10);
        // The left variable changes slowest: A is paired with C and D before B is.
        EXPECT_EQ(names(s->path_left, 4), (Names{"A", "A", "B", "B"}));
        EXPECT_EQ(names(s->path_right, 4), (Names{"C", "D", "C", "D"}));
        // Variances and covariances among a list: every element of the
        // lower triangle, the first variable's variance included.
        EXPECT_EQ(names(s->path_left + 4, 6), (Names{"A", "B", "B", "E", "E", "E"}));
        // Read together with the left side, the pairs run row by row: (A,A), (B,A), (B,B), (E,A),
        // (E,B), (E,E).
        EXPECT_EQ(names(s->path_right + 4, 6), (Names{"A", "A", "B", "A", "B", "E"}));
        for (int i = 4; i < 10; ++i) EXPECT_EQ(s->path_code[i], 3);
        // A, B and E are exogenous and fully specified: no defaults for them.
        EXPECT_EQ(s->ndef_var_exo, 0);
        EXPECT_EQ(s->ndef_cov, 0);
    });
}

TEST_F(PathLanguageTest, SpecificationErrors) {
    raw_data_set("ab", {"A", "B"});
    // One faulty specification per case, with the message number it must raise and the return code
    // the step must end with.
    struct Case {
        const char* statements;
        int message;
        int rc;
    } cases[] = {
        {"path A ===> B, B <=== A;", 2283, 2000},
        {"path A ===> A;", 2282, 2000},
        {"path <==> A, A <==> A;", 2283, 2000},
        {"path A ===> B; pvar B, B;", 2259, 2000},
        {"path A ===> B, <==> B; pvar B;", 2920, 2000},
        {"path A ===> B, A <==> B; pcov A B;", 2921, 2000},
        {"path A ===> B = a b;", 2910, 2000},
        {"path A ===> B = .;", 2911, 2000},
        {"path A ===> B; pvar B = v1 v2;", 2912, 2000},
        {"path A ===> B; pcov A;", 2304, 2000},
        {"path A ===> B; variance A;", 2590, 2000},
        {"path A ===> B; lineqs B = A;", 2063, 2000},
    };
    for (const Case& c : cases) {
        const host::StepResult r =
            run(std::string("proc pelox data=ab; ") + c.statements + " run;");
        EXPECT_EQ(r.rc, c.rc) << c.statements << "\n" << log_text();
        // Exactly one message is required, so a repeated report of the same fault fails as well.
        // The first and third cases both expect a single 2283, so the count covers the latest run
        // only.
        EXPECT_EQ(count(c.message), 1) << c.statements << "\n" << log_text();
    }
    // The message names both forms of the duplicated path.
    run("proc pelox data=ab; path A ===> B, B <=== A; run;");
    // The last three arguments spell the path as it was written the second time, B <=== A, and not
    // turned round into A ===> B.
    EXPECT_EQ(args(2283), (Names{"", "B", "<===", "A"}));
}

TEST_F(PathLanguageTest, FewerSpecificationsLeaveFreeParameters) {
    raw_data_set("abc", {"A", "B", "C"});
    // One statement makes two paths but supplies one name. It goes to the first path, and the
    // second becomes a free parameter with a generated name, which the log notes once.
    run_ok("proc pelox data=abc; path A ===> B C = b1; run;", [](PROCSTATE* ps) {
        const PATHSPEC* s = path_of(ps);
        EXPECT_EQ(str(s->path_parm[0]), "b1");
        EXPECT_EQ(str(s->path_parm[1]), "_Parm1");
    });
    EXPECT_EQ(count(2225), 1);
}

TEST_F(PathLanguageTest, OnlyLatentNamesMakeTheVarVariablesObserved) {
    raw_data_set("xyz", {"x", "y", "z"});
    run_ok("proc pelox data=xyz; var x y; path f1 ===> f2; run;", [](PROCSTATE* ps) {
        const PATHSPEC* s = path_of(ps);
        // Neither f1 nor f2 is a data variable, so the VAR list supplies the observed variables.
        // No path leads into x or y, hence they count as exogenous, and z is left out.
        EXPECT_EQ(s->nobs_exo, 2);
        EXPECT_EQ(names(s->exo_vars, 3), (Names{"x", "y", "f1"}));
        EXPECT_EQ(s->nlat_endo, 1);
        // Three exogenous variables, latent f1 included, give 3 * 2 / 2 = 3 pairs.
        EXPECT_EQ(s->ndef_cov, 3);  // (y,x), (f1,x), (f1,y)
    });
    EXPECT_EQ(count(2284), 1);
    // Without VAR statement every data-set variable becomes observed.
    run_ok("proc pelox data=xyz; path f1 ===> f2; run;",
           [](PROCSTATE* ps) { EXPECT_EQ(path_of(ps)->nobs_exo, 3); });
    EXPECT_EQ(count(2284), 1);
}

TEST_F(PathLanguageTest, UnusedDataVariablesLeaveDerivedVarLists) {
    raw_data_set("wide", {"x1", "x2", "x3", "y"});
    run_ok("proc pelox data=wide; path x1 x3 ===> y; run;", [](PROCSTATE* ps) {
        const GROUPREC& g = ps->groups[0];
        // No VAR statement is given, so the list is derived from the data set. x2 appears in no
        // path and is dropped, and the others keep their data-set order.
        EXPECT_EQ(names(g.var_list, g.nvar), (Names{"x1", "x3", "y"}));
        // The only default covariance is that of x1 with x3, the two exogenous variables.
        EXPECT_EQ(path_of(ps)->ndef_cov, 1);
    });
}

// Bollen's (1989) industrialization and political democracy model: three
// latent variables, eleven indicators, first loadings fixed at 1 and six
// correlated residuals: 31 free parameters.
TEST_F(PathLanguageTest, PoliticalDemocracyModelHas31FreeParameters) {
    raw_data_set("democracy", {"x1", "x2", "x3", "y1", "y2", "y3", "y4", "y5", "y6", "y7", "y8"});
    const char* program =
        "proc pelox data=democracy;"
        " path ind60 ===> x1 = 1, ind60 ===> x2 x3,"
        "  dem60 ===> y1 = 1, dem60 ===> y2 y3 y4,"
        "  dem65 ===> y5 = 1, dem65 ===> y6 y7 y8,"
        "  ind60 ===> dem60 dem65, dem60 ===> dem65,"
        "  y1 <==> y5, y2 <==> y4, y2 <==> y6, y3 <==> y7, y4 <==> y8, y6 <==> y8;"
        " run;";
    run_ok(program, [](PROCSTATE* ps) {
        const PATHSPEC* s = path_of(ps);
        // Each indicator has a path leading into it and is therefore endogenous. Among the latent
        // variables only ind60 has none.
        EXPECT_EQ(s->nobs_endo, 11);
        EXPECT_EQ(s->nlat_endo, 2);
        EXPECT_EQ(s->nlat_exo, 1);
        // The count is made up of 8 loadings, 3 paths among the latent variables, 6 residual
        // covariances and 14 variances (11 indicators, 2 endogenous and 1 exogenous latent
        // variable).
        EXPECT_EQ(free_parameters(s), 31);
    });
}

// Holzinger and Swineford's (1939) three-factor model of nine tests: 21
// free parameters.
TEST_F(PathLanguageTest, HolzingerSwinefordModelHas21FreeParameters) {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::stringstream csv;
    csv << in.rdbuf();
    // A file that cannot be opened leaves the text empty, so the test stops here instead of
    // failing later with an empty data set.
    ASSERT_FALSE(csv.str().empty());
    data_set("hs", csv.str());
    const char* program =
        "proc pelox data=hs;"
        " path visual ===> x1 = 1, visual ===> x2 x3, textual ===> x4 = 1, textual ===> x5 x6,"
        "  speed ===> x7 = 1, speed ===> x8 x9;"
        " run;";
    run_ok(program, [](PROCSTATE* ps) {
        const PATHSPEC* s = path_of(ps);
        EXPECT_EQ(s->nlat_exo, 3);
        // The program names no factor covariances; the three pairs of exogenous factors come from
        // the defaults.
        EXPECT_EQ(s->ndef_cov, 3);
        // 6 free loadings, 3 factor variances, 3 factor covariances and 9 error variances.
        EXPECT_EQ(free_parameters(s), 21);
    });
}

TEST_F(PathLanguageTest, MeansNeedCovarianceAnalysis) {
    raw_data_set("ab", {"A", "B"});
    run_ok("proc pelox data=ab corr; path A ===> B, 1 ===> B; mean A; run;", [](PROCSTATE* ps) {
        // Two paths are written, but the one from 1 is an intercept and is not kept. The step
        // still ends well, and the log carries the two messages counted below.
        EXPECT_EQ(path_of(ps)->npath, 1);
        EXPECT_EQ(ps->models[0].mean_structure, 0);
    });
    EXPECT_EQ(count(2907), 1);
    EXPECT_EQ(count(1600), 1);
}

}  // namespace
}  // namespace pelox::test
