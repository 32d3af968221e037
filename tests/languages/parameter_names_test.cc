// Generated parameter names, RENAMEPARM tables, REFMODEL references and
// merges, and the renaming of copied parameters.
#include "languages/parameter_names.h"

#include "tests/frame/model_setup_fixture.h"

namespace pelox::test {
namespace {

using Names = std::vector<std::string>;
using ParameterNamesTest = ModelSetupTest;

TEST_F(ParameterNamesTest, GeneratedNamesShareOneDigitWidthPerPrefix) {
    raw_data_set("abcd", {"A", "B", "C", "D"});
    run_ok("proc pelox data=abcd; path A ===> B C D; run;", [](PROCSTATE* ps) {
        EXPECT_EQ(names(path_of(ps)->path_parm, 3), (Names{"_Parm1", "_Parm2", "_Parm3"}));
    });
    // Twelve unnamed parameters: every name has two digits; prefix requests
    // count per prefix.
    run_ok(
        "proc pelox data=abcd; path A ===> B C D, B ===> C D, C ===> D, <==> A B C D, A <==> B, A "
        "<==> C,"
        " A <==> D = b__; pcov B C = v__, B D = v__; run;",
        [](PROCSTATE* ps) {
            const PATHSPEC* s = path_of(ps);
            EXPECT_EQ(str(s->path_parm[0]), "_Parm01");
            EXPECT_EQ(str(s->path_parm[9]), "_Parm10");
            EXPECT_EQ(str(s->path_parm[11]), "_Parm12");
            EXPECT_EQ(str(s->path_parm[12]), "b1");
            EXPECT_EQ(names(s->pcov.parms, 2), (Names{"v1", "v2"}));
        });
}

TEST_F(ParameterNamesTest, RenameparmTables) {
    raw_data_set("ab", {"A", "B", "C"});
    const std::string base =
        "proc pelox data=ab; model 1; path A ===> B = a, B ===> C = b, A ===> C = c;"
        " model 2; refmodel 1; ";
    // Fewer new names than old names: the last one is copied (one parameter).
    run_ok(base + "renameparm a b c = x; run;", [](PROCSTATE* ps) {
        const PATHSPEC* s = path_of(ps, 1);
        EXPECT_EQ(names(s->path_parm, 3), (Names{"x", "x", "x"}));
    });
    EXPECT_EQ(count(1539), 1);
    EXPECT_EQ(args(1539), (Names{"Model 2:", "a", "x", "2"}));
    // Patterns: longest first, the exact name before any pattern, values.
    run_ok(base + "renameparm b = y (0.3), a__ = new__, __ = __z, c = 0.5; run;",
           [](PROCSTATE* ps) {
               const PATHSPEC* s = path_of(ps, 1);
               EXPECT_EQ(names(s->path_parm, 3), (Names{"newa", "y", ""}));
               EXPECT_EQ(s->path_parm[1].index, PARM_NAMED_START);
               EXPECT_EQ(s->path_value[1], 0.3);
               EXPECT_EQ(s->path_parm[2].index, PARM_FIXED);
               EXPECT_EQ(s->path_value[2], 0.5);
           });
    const host::StepResult r = run(base + "renameparm a = .; run;");
    EXPECT_EQ(r.rc, 2000);
    EXPECT_EQ(count(1547), 1);
    run(base + "renameparm a = x, a = y; run;");
    EXPECT_EQ(count(2543), 1);
}

TEST_F(ParameterNamesTest, ReferenceChainsMergeInOrderAndCyclesAreReported) {
    raw_data_set("ab", {"A", "B", "C"});
    // Model 3 refers to model 2, which refers to model 1: model 2 is merged
    // first, and model 3 sees its merged specification.
    run_ok(
        "proc pelox data=ab; model 3; refmodel 2; path A ===> C = c3;"
        " model 2; refmodel 1; pvar B = v2; model 1; path A ===> B = a, B ===> C = b; run;",
        [](PROCSTATE* ps) {
            ASSERT_EQ(ps->refmodel_count, 2);
            EXPECT_EQ(std::vector<int>(ps->reference_order, ps->reference_order + 2),
                      (std::vector<int>{1, 0}));
            EXPECT_EQ(ps->models[0].referenced_language, LANG_PATH);
            const PATHSPEC* s = path_of(ps, 0);
            EXPECT_EQ(names(s->path_parm, s->npath), (Names{"a", "b", "c3"}));
            EXPECT_EQ(names(s->pvar.parms, s->npvar), Names{"v2"});
            EXPECT_TRUE(ps->models[0].linked);
            EXPECT_FALSE(ps->models[1].linked);
        });
    EXPECT_EQ(count(1583), 0);
    struct Case {
        const char* statements;
        int message;
        int times;
    } cases[] = {
        {"model 1; refmodel 2; model 2; refmodel 1; model 3; path A ===> B;", 1582, 2},
        {"model 2; refmodel 2; model 3; path A ===> B;", 1598, 1},
        {"model 2; refmodel 5; model 3; refmodel 2;", 1584, 1},
        {"model 2; refmodel 3;", 1586, 1},
        {"group 1; group 2; model 2 / groups=1; path A ===> B; model 2 / groups=2; path A ===> B;",
         1540, 1},
    };
    for (const Case& c : cases) {
        const host::StepResult r =
            run(std::string("proc pelox data=ab; ") + c.statements + " run;");
        EXPECT_EQ(r.rc, 2000) << c.statements;
        EXPECT_EQ(count(c.message), c.times) << c.statements << "\n" << log_text();
    }
    run("proc pelox data=ab; model 2; refmodel 5; model 3; refmodel 2; run;");
    EXPECT_EQ(args(1584), (Names{"Model 2:", "5"}));
}

TEST_F(ParameterNamesTest, MergeReplacesDeletesAndRenames) {
    raw_data_set("abc", {"A", "B", "C"});
    const std::string base =
        "proc pelox data=abc; model 1 / groups=1; path A ===> B = a, B ===> C = b, A ===> C = c, "
        "<==> B = vb;"
        " group 1; group 2 / data=abc; model 2 / groups=2; refmodel 1 / allnewparms; ";
    run_ok(base + "path C <=== A = .; pvar B = w; run;", [](PROCSTATE* ps) {
        ASSERT_EQ(ps->refmodel_count, 1);
        EXPECT_EQ(ps->reference_order[0], 1);
        const PATHSPEC* s = path_of(ps, 1);
        // The path A ===> C is deleted; the PATH variance of B takes the PVAR
        // specification in place; the other copies get the suffix _mdl2.
        ASSERT_EQ(s->npath, 3);
        EXPECT_EQ(names(s->path_parm, 3), (Names{"a_mdl2", "b_mdl2", "w"}));
        EXPECT_EQ(s->path_code[2], 5);
        EXPECT_EQ(s->npvar, 0);
        EXPECT_NE(ps->models[1].own_language_record, nullptr);
        // The merged model is classified and gets its own defaults.
        EXPECT_EQ(s->nobs_endo, 2);
    });
    run(base + "path B ===> A = .; run;");
    EXPECT_EQ(count(2281), 1);
    const host::StepResult r = run(base + "path A ===> B = x, B <=== A = y; run;");
    EXPECT_EQ(r.rc, 2000);
    EXPECT_EQ(count(2283), 1);
}

// A prefix or suffix longer than the cap was copied with a negative length
// into a composed name; it is now cut to 12 characters with message 1545.
TEST_F(ParameterNamesTest, LongRefmodelAffixIsCappedAndNamesStayWithin32) {
    raw_data_set("ab", {"A", "B"});
    const std::string prefix(20, 'p');
    const std::string program =
        "proc pelox data=ab; model 1 / groups=1; path A ===> B = abcdefghijabcdefghijabcdefghij;"
        " group 1; group 2 / data=ab; model 2 / groups=2; refmodel 1 / parm_prefix=" +
        prefix + "; run;";
    run_ok(program, [&](PROCSTATE* ps) {
        EXPECT_EQ(ps->models[1].affix_length, 12);
        const NAMEREF& p = path_of(ps, 1)->path_parm[0];
        EXPECT_EQ(str(p), std::string(12, 'p') + "abcdefghijabcdefghij");
        EXPECT_EQ(p.length, 32);
    });
    EXPECT_EQ(count(1545), 1);
    EXPECT_EQ(count(1538), 1);
    // Prefix and suffix together: the suffix wins.
    run_ok(
        "proc pelox data=ab; model 1 / groups=1; path A ===> B = b; group 1; group 2 / data=ab;"
        " model 2 / groups=2; refmodel 1 / parm_prefix=p_ parm_suffix=_s; run;",
        [](PROCSTATE* ps) { EXPECT_EQ(str(path_of(ps, 1)->path_parm[0]), "b_s"); });
    EXPECT_EQ(count(1527), 1);
}

}  // namespace
}  // namespace pelox::test
