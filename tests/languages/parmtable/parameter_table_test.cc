// The parameter-table phase: numbering, start values, the names of the
// PARAMETERS, test, BOUNDS and LINCON statements, and the counts of
// published models.
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/data/missing.h"
#include "languages/parmtable/parameter_registration.h"
#include "tests/languages/parmtable/parmtable_fixture.h"

using namespace pelox::languages;
using pelox::core::release_all_pools;

namespace pelox::test {
namespace {

using Names = std::vector<std::string>;
using ParameterTableTest = ParmTableTest;

TEST_F(ParameterTableTest, ChainNumbersPathParametersThenDefaults) {
    raw_data_set("chain", {"x1", "y1", "y2"});
    run_table_ok("proc pelox data=chain; path x1 ===> y1, y1 ===> y2; run;", [](PROCSTATE* ps) {
        EXPECT_EQ(parameter_names(ps), (Names{"_Parm1", "_Parm2", "_Add1", "_Add2", "_Add3"}));
        EXPECT_EQ(ps->indep_parm_count, 5);
        // Every entry of the record now holds its parameter's index.
        const PATHSPEC* s = path_of(ps);
        EXPECT_EQ(s->path_parm[0].index, 0);
        EXPECT_EQ(s->path_parm[1].index, 1);
        EXPECT_EQ(s->def_var_endo.parms[1].index, 4);
        for (int i = 0; i < ps->parm_count; ++i) EXPECT_EQ(ps->parm_names[i].index, i);
    });
}

TEST_F(ParameterTableTest, StartValuesFirstGivenWins) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    struct Case {
        const char* statements;
        double start;  // of a; NaN: missing
    } cases[] = {
        {"path x1 ===> y1 = a, x1 ===> y2 = a (0.5);", 0.5},
        {"path x1 ===> y1 = a (0.5), x1 ===> y2 = a (0.7);", 0.5},
        {"path x1 ===> y1 = a; parameters a = 0.25;", 0.25},
        {"path x1 ===> y1 = a (0.3); parameters a;", 0.3},
        {"path x1 ===> y1 = a; parameters a;", NAN},
    };
    for (const Case& c : cases) {
        run_table_ok(std::string("proc pelox data=abc; ") + c.statements + " run;",
                     [&](PROCSTATE* ps) {
                         ASSERT_EQ(str(ps->parm_names[0]), "a") << c.statements;
                         const double v = ps->parm_values[0];
                         if (std::isnan(c.start)) {
                             EXPECT_TRUE(is_missing(v)) << c.statements;
                         } else {
                             EXPECT_EQ(v, c.start) << c.statements;
                         }
                     });
    }
}

// Names of different stored lengths that are equal without trailing
// blanks are one parameter, and each entry reads the first name's text.
TEST_F(ParameterTableTest, RegistrationMatchesTrimmedNames) {
    bare_procstate();
    PARMLIST list{};
    NAMEREF first{"ab", 2, PARM_NAMED};
    NAMEREF second{"AB  ", 4, PARM_NAMED};
    NAMEREF other{"abc", 3, PARM_NAMED};
    EXPECT_EQ(register_named_parameter(&list, &first, missing_value(), REG_MODEL_ENTRY), 0);
    EXPECT_EQ(register_named_parameter(&list, &other, 1.5, REG_MODEL_ENTRY), 1);
    EXPECT_EQ(register_named_parameter(&list, &second, 2.0, REG_MODEL_ENTRY), REG_KNOWN);
    EXPECT_EQ(second.index, 0);
    EXPECT_EQ(second.name, first.name);
    EXPECT_EQ(second.length, 2);
    EXPECT_EQ(parm_node_at(&list, 0)->start, 2.0);
    EXPECT_EQ(parm_node_at(&list, 1)->start, 1.5);
    // A PARAMETERS name without a start value changes no start value, and a
    // name no model has is no parameter without programming statements.
    NAMEREF again{"abc", 3, -9};
    EXPECT_EQ(register_named_parameter(&list, &again, 9.0, REG_PARAMETERS_NO_START), REG_KNOWN);
    EXPECT_EQ(parm_node_at(&list, 1)->start, 1.5);
    NAMEREF unknown{"zz", 2, -11};
    EXPECT_EQ(register_named_parameter(&list, &unknown, 1.0, REG_PARAMETERS_START),
              REG_NO_PARAMETER);
    EXPECT_EQ(list.next_index, 2);
    EXPECT_EQ(list.indep_count, 2);
    release_all_pools();
}

TEST_F(ParameterTableTest, SharedNameAcrossModelsIsOneParameter) {
    raw_data_set("raw", {"x1", "y1", "y2"});
    run_table_ok(
        "proc pelox data=raw; group 1; group 2;"
        " model 1 / groups=1; path x1 ===> y1 = b;"
        " model 2 / groups=2; path x1 ===> y1 = b, y1 ===> y2 = c; run;",
        [](PROCSTATE* ps) {
            int named_b = 0;
            for (const std::string& n : parameter_names(ps)) named_b += n == "b";
            EXPECT_EQ(named_b, 1);
            EXPECT_EQ(str(ps->parm_names[0]), "b");
            EXPECT_EQ(parm_entries(ram_form(ps, 0)->gamma),
                      (std::vector<std::vector<int>>{{0, 0, 0}}));
            EXPECT_EQ(parm_entries(ram_form(ps, 1)->gamma),
                      (std::vector<std::vector<int>>{{0, 0, 0}}));
        });
    // A REFMODEL copy is built in its referenced model's language; it shares
    // the parameters unless they are renamed.
    const std::string models =
        "proc pelox data=raw; group 1; group 2; model 1 / groups=1; path x1 ===> y1 = b;";
    run_table_ok(models + " model 2 / groups=2; refmodel 1; run;", [](PROCSTATE* ps) {
        EXPECT_EQ(parm_entries(ram_form(ps, 1)->gamma), (std::vector<std::vector<int>>{{0, 0, 0}}));
        EXPECT_EQ(ps->parm_count, 5);  // b and each model's own two default variances
    });
    run_table_ok(models + " model 2 / groups=2; refmodel 1 / allnewparms; run;", [](PROCSTATE* ps) {
        const int k = ram_form(ps, 1)->gamma.parm_entries[0].parm;
        EXPECT_EQ(str(ps->parm_names[k]), "b_mdl2");
        EXPECT_EQ(ps->parm_count, 6);
    });
}

TEST_F(ParameterTableTest, StatementNamesResolveOrAreReported) {
    raw_data_set("abc", {"x1", "y1"});
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1 = a; parameters zz = 1; testfunc a tf;"
        " simtests t1 = [a st]; bounds 0 <= a; run;",
        [](PROCSTATE* ps) {
            EXPECT_EQ(ps->parm_count, 3);  // a and the two default variances
            ASSERT_EQ(ps->parameters_count, 1);
            EXPECT_EQ(ps->parameters_names[0].index, -20);
            EXPECT_EQ(ps->parameters_map[0], 0);  // its own position
            EXPECT_EQ(ps->testfunc_names[0].index, -1);
            EXPECT_EQ(ps->testfunc_map[0], 0);
            EXPECT_EQ(ps->testfunc_names[1].index, -30);
            EXPECT_EQ(ps->testfunc_map[1], -10000);
            EXPECT_EQ(ps->simtests_map[0], 0);
            EXPECT_EQ(ps->simtests_map[1], -10000);
            EXPECT_EQ(ps->bounds->names[0].index, 0);
        });
    EXPECT_EQ(args(2128), (Names{"zz"}));
    EXPECT_EQ(args(2245), (Names{"tf"}));
    EXPECT_EQ(args(2246), (Names{"st", "t1"}));
    // An NLINCON name that is nothing stops the step: its constraint cannot
    // be applied, and a fit without it would pass for a constrained one.
    const host::StepResult r =
        run_table("proc pelox data=abc; path x1 ===> y1 = a; nlincon nl >= 0; run;");
    EXPECT_EQ(r.rc, 2000);
    EXPECT_FALSE(table_done_);
    EXPECT_EQ(args(2244), (Names{"nl"}));
}

// No prefix matching: a BOUNDS or LINCON name must be a whole parameter
// name; every unknown name is reported before the step stops.
TEST_F(ParameterTableTest, UnknownBoundsAndLinconNamesStopTheStep) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    struct Case {
        const char* statements;
        Names first_args;
        int messages;
    } cases[] = {
        {"bounds 0 <= a;", {"a", "BOUNDS"}, 1},
        {"bounds 0 <= a zz ab;", {"a", "BOUNDS"}, 2},
        {"lincon ab + a = 1;", {"a", "LINCON"}, 1},
    };
    for (const Case& c : cases) {
        const host::StepResult r =
            run_table(std::string("proc pelox data=abc; path x1 ===> y1 = ab, y1 ===> y2 = b; ") +
                      c.statements + " run;");
        EXPECT_EQ(r.rc, 2000) << c.statements;
        EXPECT_FALSE(table_done_) << c.statements;
        EXPECT_EQ(count(2160), c.messages) << c.statements << "\n" << log_text();
        EXPECT_EQ(args(2160), c.first_args) << c.statements;
    }
}

TEST_F(ParameterTableTest, LinconTermsTakeParameterIndices) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1 = a, y1 ===> y2 = b; lincon b + 2 a = 1, a >= b; "
        "run;",
        [](PROCSTATE* ps) {
            const LINCONREC* lc = ps->lincon;
            ASSERT_NE(lc, nullptr);
            ASSERT_EQ(lc->term_ends[1], 4);
            EXPECT_EQ(lc->terms[0].index, 1);
            EXPECT_EQ(lc->terms[1].index, 0);
            EXPECT_EQ(lc->terms[2].index, 0);
            EXPECT_EQ(lc->terms[3].index, 1);
        });
    EXPECT_EQ(count(2160), 0);
}

TEST_F(ParameterTableTest, MoreParametersThanMomentsIsNoted) {
    raw_data_set("xy", {"x", "y"});
    // Two free loadings, the factor variance and two error variances: five
    // parameters for three moments.
    run_table_ok("proc pelox data=xy; path f ===> x y; run;", [](PROCSTATE* ps) {
        EXPECT_EQ(ps->indep_parm_count, 5);
        EXPECT_EQ(count_step_moments(ps), 3);
    });
    EXPECT_EQ(args(2162), (Names{"5", "3"}));
    // An equality constraint takes one parameter away, and the warning says so;
    // without one it speaks of no constraints.
    run_table_ok("proc pelox data=xy; path f ===> x y = a b; lincon a = b; run;",
                 [](PROCSTATE*) {});
    EXPECT_EQ(args(2164), (Names{"4", "3", "1"}));
    EXPECT_EQ(count(2162), 0);
    run_table_ok("proc pelox data=xy; path x ===> y; run;", [](PROCSTATE*) {});
    EXPECT_EQ(count(2162), 0);
}

// Bollen's (1989) political democracy model and Holzinger and Swineford's
// (1939) three-factor model.
TEST_F(ParameterTableTest, PublishedModelsCountParametersAndMoments) {
    raw_data_set("democracy", {"x1", "x2", "x3", "y1", "y2", "y3", "y4", "y5", "y6", "y7", "y8"});
    run_table_ok(
        "proc pelox data=democracy;"
        " path ind60 ===> x1 = 1, ind60 ===> x2 x3,"
        "  dem60 ===> y1 = 1, dem60 ===> y2 y3 y4,"
        "  dem65 ===> y5 = 1, dem65 ===> y6 y7 y8,"
        "  ind60 ===> dem60 dem65, dem60 ===> dem65,"
        "  y1 <==> y5, y2 <==> y4, y2 <==> y6, y3 <==> y7, y4 <==> y8, y6 <==> y8;"
        " run;",
        [](PROCSTATE* ps) {
            EXPECT_EQ(ps->indep_parm_count, 31);
            EXPECT_EQ(ps->parm_count, 31);
            EXPECT_EQ(count_step_moments(ps), 66);
            EXPECT_EQ(ps->models[0].parm_use.in_use, 31);
        });

    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::stringstream csv;
    csv << in.rdbuf();
    data_set("hs", csv.str());
    run_table_ok(
        "proc pelox data=hs;"
        " path visual ===> x1 = 1, visual ===> x2 x3, textual ===> x4 = 1, textual ===> x5 x6,"
        "  speed ===> x7 = 1, speed ===> x8 x9;"
        " run;",
        [](PROCSTATE* ps) {
            EXPECT_EQ(ps->indep_parm_count, 21);
            EXPECT_EQ(count_step_moments(ps), 45);
        });
    run_table_ok("proc pelox data=hs; path x1 ===> x4, x4 ===> x2; run;",
                 [](PROCSTATE* ps) { EXPECT_EQ(ps->indep_parm_count, 5); });
}

TEST_F(ParameterTableTest, StepWithoutParameters) {
    raw_data_set("xy", {"x", "y"});
    run_table_ok("proc pelox data=xy; path x ===> y = 1; pvar x y = 1 1; run;", [](PROCSTATE* ps) {
        EXPECT_EQ(ps->parm_count, 0);
        EXPECT_EQ(ps->indep_parm_count, 0);
        EXPECT_EQ(ps->parm_names, nullptr);
        EXPECT_EQ(ps->parm_values, nullptr);
        EXPECT_EQ(ps->models[0].parm_use.in_use, 0);
        EXPECT_EQ(fixed_entries(ram_form(ps)->gamma), (std::vector<std::vector<int>>{{0, 0}}));
        EXPECT_EQ(ram_form(ps)->no_b, 1);
    });
}

}  // namespace
}  // namespace pelox::test
