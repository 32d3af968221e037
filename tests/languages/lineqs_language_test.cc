// The LINEQS language: classification of the variables by the first letter
// of their names and by their equations, the default parameters, the checks
// of a model's equations and statements, the merge of a REFMODEL model, and
// the build of a record filled by a model data set.
#include "languages/lineqs_language.h"

#include "core/data/missing.h"
#include "languages/language_ops.h"
#include "tests/frame/model_setup_fixture.h"

using namespace pelox::languages;

namespace pelox::test {
namespace {

using Names = std::vector<std::string>;

class LineqsLanguageTest : public ModelSetupTest {
  protected:
    static LINEQSSPEC* lineqs_of(PROCSTATE* ps, int model = 0) {
        return static_cast<LINEQSSPEC*>(ps->models[model].language_record);
    }
    static std::vector<int32_t> states(const NAMEREF* list, int n) {
        std::vector<int32_t> v;
        for (int i = 0; i < n; ++i) v.push_back(list[i].index);
        return v;
    }
};

TEST_F(LineqsLanguageTest, EquationsClassifyVariablesAndAddDefaults) {
    raw_data_set("v", {"V1", "V2", "V3"});
    // V1 = b1 F1 + F2 + E1 with F2 = c F1 + D2: F1 latent exogenous, F2
    // latent dependent (a factor that measures nothing would not be
    // identified), E1 the error of an observed and D2 the disturbance of a
    // latent dependent.
    run_ok("proc pelox data=v; var V1; lineqs V1 = b1 F1 + F2 + E1, F2 = c F1 + D2; run;",
           [](PROCSTATE* ps) {
               const LINEQSSPEC* s = lineqs_of(ps);
               ASSERT_EQ(s->neq, 2);
               EXPECT_EQ(s->dependents[0].index, LINEQS_OBS_ENDO);
               EXPECT_EQ(s->dependents[1].index, LINEQS_LAT_ENDO);
               EXPECT_EQ(states(s->equations[0].var, 3),
                         (std::vector<int32_t>{LINEQS_LAT_EXO, LINEQS_LAT_ENDO, LINEQS_ERROR}));
               EXPECT_EQ(states(s->equations[1].var, 2),
                         (std::vector<int32_t>{LINEQS_LAT_EXO, LINEQS_DISTURBANCE}));
               EXPECT_EQ(s->equations[0].parm[0].index, PARM_NAMED);
               EXPECT_EQ(names(s->endo_vars, 2), (Names{"V1", "F2"}));
               EXPECT_EQ(names(s->exo_vars, s->nexo), (Names{"F1", "E1", "D2"}));
               EXPECT_EQ((std::vector<int>{s->nobs_exo, s->nlat_exo, s->nerr, s->ndist}),
                         (std::vector<int>{0, 1, 1, 1}));
               // Every exogenous variable gets a default variance; one
               // latent exogenous variable has nobody to covary with.
               EXPECT_EQ(s->ndef_var, 3);
               EXPECT_EQ(s->ndef_cov, 0);
               EXPECT_EQ(s->ndef_intercept, 0);
               EXPECT_EQ(str(s->def_var.parms[0]), "_Add1");
               EXPECT_STREQ(lineqs_variable_state_name(s->dependents[1].index), "latent dependent");
               EXPECT_STREQ(lineqs_block_name(lineqs_block_of_kind(LINEQS_KIND_INTERCEPT)),
                            "intercepts");
               EXPECT_STREQ(lineqs_entry_kind_name(LINEQS_KIND_COVARIANCE),
                            "variance or covariance");
               // Occurrences of one factor share one name text.
               EXPECT_EQ(s->equations[0].var[0].name, s->equations[1].var[0].name);
           });
    // With a mean structure the observed dependent gets a default intercept,
    // named after the default variances.
    run_ok("proc pelox data=v meanstr; var V1; lineqs V1 = b1 F1 + E1; run;", [](PROCSTATE* ps) {
        const LINEQSSPEC* s = lineqs_of(ps);
        EXPECT_EQ(ps->models[0].mean_structure, 1);
        ASSERT_EQ(s->ndef_intercept, 1);
        EXPECT_EQ(str(s->def_intercept.variables[0]), "V1");
        EXPECT_EQ(str(s->def_intercept.parms[0]), "_Add3");
        EXPECT_EQ(s->intercept_slot[0], 0);
    });
    // An error term named D in an equation of an observed dependent is an
    // error, one named E in an equation of a factor a disturbance.
    run_ok("proc pelox data=v; var V1; lineqs V1 = F1 + D1, F1 = F2 + E2; run;", [](PROCSTATE* ps) {
        const LINEQSSPEC* s = lineqs_of(ps);
        EXPECT_EQ(s->equations[0].var[1].index, LINEQS_ERROR);
        EXPECT_EQ(s->equations[1].var[1].index, LINEQS_DISTURBANCE);
        EXPECT_EQ(names(s->exo_vars, s->nexo), (Names{"F2", "D1", "E2"}));
    });
}

TEST_F(LineqsLanguageTest, TermsKeepTheirWrittenSignsAndKinds) {
    raw_data_set("abc", {"A", "B", "C", "Y"});
    run_ok("proc pelox data=abc; lineqs Y = - b A - 0.5 B + p__ C + E1; run;", [](PROCSTATE* ps) {
        const LINEQSEQ& eq = lineqs_of(ps)->equations[0];
        ASSERT_EQ(eq.nterm, 4);
        EXPECT_EQ((std::vector<int>{eq.mark[0], eq.mark[1], eq.mark[2], eq.mark[3]}),
                  (std::vector<int>{1, 1, 2, 2}));
        // A fixed coefficient keeps its signed value.
        EXPECT_EQ(eq.parm[1].index, PARM_FIXED);
        EXPECT_EQ(eq.value[1], -0.5);
        EXPECT_TRUE(is_missing(eq.value[0]));
        // A name ending in "__" asks for generated names.
        EXPECT_EQ(str(eq.parm[2]).rfind("p", 0), 0u);
        EXPECT_NE(str(eq.parm[2]), "p__");
        EXPECT_EQ(eq.parm[3].index, PARM_UNIT);
    });
    // "Intercept" gives the equation its intercept: no default one, and the
    // model specifies means.
    run_ok("proc pelox data=abc; lineqs Y = a0 Intercept + b A + E1; run;", [](PROCSTATE* ps) {
        const LINEQSSPEC* s = lineqs_of(ps);
        EXPECT_EQ(s->equations[0].var[0].index, LINEQS_INTERCEPT);
        EXPECT_EQ(ps->models[0].mean_structure, 1);
        EXPECT_EQ(s->ndef_intercept, 0);
        EXPECT_EQ(s->ndef_mean, 1);  // the mean of A
    });
}

TEST_F(LineqsLanguageTest, InterceptsNeedCovarianceAnalysis) {
    raw_data_set("ab", {"A", "B"});
    // The eight-letter form names the intercept as well.
    run_ok("proc pelox data=ab corr; lineqs B = Intercep + A + E1; run;", [](PROCSTATE* ps) {
        EXPECT_EQ(lineqs_of(ps)->equations[0].var[0].index, LINEQS_INTERCEPT);
        EXPECT_EQ(ps->models[0].mean_structure, 0);
        EXPECT_EQ(lineqs_of(ps)->ndef_intercept, 0);
    });
    EXPECT_EQ(count(1600), 1);
}

// The admissibility checks examine the variances of the error terms and
// disturbances; the VARIANCE entries decide before the defaults.
TEST_F(LineqsLanguageTest, ErrorVariancesAreExamined) {
    raw_data_set("v", {"V1", "V2"});
    run_ok("proc pelox data=v; lineqs V1 = V2 + F1 + E1, F1 = V2 + D1; variance E1 = 0.5; run;",
           [](PROCSTATE* ps) {
               const LanguageOps* ops = language_ops(LANG_LINEQS);
               ASSERT_NE(ops, nullptr);
               const NAMEREF* list = nullptr;
               int32_t n = 0;
               ops->examined_variables(&ps->models[0], &list, &n);
               EXPECT_EQ(names(list, n), (Names{"E1", "D1"}));
               std::vector<std::string> decided;
               ops->variance_blocks(
                   &ps->models[0],
                   [](const NAMEREF* v, const NAMEREF*, const double*, int32_t count, void* c) {
                       for (int32_t i = 0; i < count; ++i)
                           static_cast<std::vector<std::string>*>(c)->push_back(str(v[i]));
                   },
                   &decided);
               EXPECT_EQ(decided, (std::vector<std::string>{"E1", "V2", "D1"}));
           });
}

TEST_F(LineqsLanguageTest, SpecificationErrors) {
    raw_data_set("v", {"V1", "V2"});
    struct Case {
        const char* statements;
        int message;
    } cases[] = {
        {"lineqs V1 = F1 + 2 E1;", 2268},
        {"lineqs V1 = F1 + e1 E1;", 2267},
        {"lineqs V1 = F1 - E1;", 2273},
        {"lineqs V1 = F1 + E1 + E2;", 2255},
        {"lineqs V1 = F1;", 2270},
        {"lineqs V1 = F1 + E1, V2 = F1 + E1;", 2269},
        {"lineqs Y9 = F1 + E1;", 2253},
        {"lineqs V1 = F1 + E1, V1 = F2 + E2;", 2252},
        {"lineqs V1 = V1 + E1;", 2254},
        {"lineqs V1 = F1 + F1 + E1;", 2256},
        {"lineqs V1 = Gamma + E1;", 2257},
        {"lineqs V1 = G1 + E1;", 8595},  // spelt like V1, which it names
        {"lineqs V1 = V2 + E1; cov V1 V2;", 2260},
        {"lineqs V1 = V2 + E1; mean V1;", 2260},
        {"lineqs V1 = V2 + E1; cov V2 V2;", 2263},
        {"lineqs V1 = F1 + E1, F1 = V2 + D1; cov V2 F1;", 2260},
        {"lineqs V1 = F1 + F2 + E1; cov F1 F2, F2 F1;", 2261},
        {"lineqs V1 = V2 + E1; cov V2 G7;", 2592},
        {"lineqs V1 = V2 + E1; variance E1, E1;", 2285},
        {"lineqs V1 = V2 + E1; variance G7;", 2286},
        {"lineqs V1 = V2 + E1; variance V1;", 2287},
        {"lineqs V1 = V2 + E1; mean V2, V2;", 2259},
        {"lineqs V1 = V2 + E1; mean E1;", 2280},
        {"lineqs V1 = .;", 2251},
    };
    for (const Case& c : cases) {
        const host::StepResult r = run(std::string("proc pelox data=v; ") + c.statements + " run;");
        EXPECT_EQ(r.rc, 2000) << c.statements << "\n" << log_text();
        EXPECT_EQ(count(c.message), 1) << c.statements << "\n" << log_text();
    }
    // The messages name the term and its equation's dependent.
    run("proc pelox data=v; lineqs V1 = F1 + 2 E1; run;");
    EXPECT_EQ(args(2268), (Names{"", "E1", "V1"}));
    // A mean of an error fixed at zero is accepted.
    run_ok("proc pelox data=v; lineqs V1 = V2 + E1; mean E1 = 0; run;", [](PROCSTATE*) {});
}

TEST_F(LineqsLanguageTest, ReferencedEquationsAreReplacedDeletedOrAppended) {
    raw_data_set("v", {"V1", "V2", "V3", "V4"});
    const char* base =
        "proc pelox data=v; model 1; lineqs V1 = a V4 + E1, V2 = b V4 + E2, V3 = c V4 + E3;";
    // V2's equation is replaced in place, V3's deleted, and V4 = ... would
    // be new; the deletion of V9 finds nothing and warns.
    run_ok(std::string(base) + " model 2; refmodel 1; lineqs V2 = b2 V1 + E2, V3 = ., V9 = .; run;",
           [](PROCSTATE* ps) {
               const LINEQSSPEC* s = lineqs_of(ps, 1);
               ASSERT_EQ(s->neq, 2);
               EXPECT_EQ(names(s->dependents, 2), (Names{"V1", "V2"}));
               EXPECT_EQ(str(s->equations[1].parm[0]), "b2");
               EXPECT_EQ(str(s->equations[0].parm[0]), "a");
           });
    EXPECT_EQ(count(2258), 1);
    const Names warned = args(2258);
    ASSERT_EQ(warned.size(), 3u);
    EXPECT_EQ(warned[1], "V9");
    // An equation of a new dependent follows the referenced ones.
    run_ok(std::string(base) + " model 2; refmodel 1; lineqs V4 = d F1 + E4; run;",
           [](PROCSTATE* ps) {
               const LINEQSSPEC* s = lineqs_of(ps, 1);
               ASSERT_EQ(s->neq, 4);
               EXPECT_EQ(str(s->dependents[3]), "V4");
           });
    // RENAMEPARM renames the parameters of the equations taken over.
    run_ok(std::string(base) + " model 2; refmodel 1; renameparm a = a2; run;", [](PROCSTATE* ps) {
        const LINEQSSPEC* s = lineqs_of(ps, 1);
        ASSERT_EQ(s->neq, 3);
        EXPECT_EQ(str(s->equations[0].parm[0]), "a2");
        EXPECT_EQ(str(lineqs_of(ps, 0)->equations[0].parm[0]), "a");
    });
    // Two own equations for one referenced dependent.
    const host::StepResult r =
        run(std::string(base) + " model 2; refmodel 1; lineqs V2 = V1 + E2, V2 = V3 + E2; run;");
    EXPECT_EQ(r.rc, 2000);
    EXPECT_EQ(count(2252), 1) << log_text();
}

// A record as the model data-set reader fills it: every term marked 2, no
// duplicate checks, and 2274 for a covariance of a variable with itself.
TEST_F(LineqsLanguageTest, RecordFromModelDataSetIsBuiltWithoutDuplicateChecks) {
    raw_data_set("v", {"V1", "V2"});
    static NAMEREF parms[2], vars[2], dependents[2], var_names[2];
    static int16_t marks[2];
    static double values[2];
    static LINEQSEQ equation;
    static LINEQSSPEC spec;
    auto fill = [](PROCSTATE* ps, bool self_covariance) {
        MODELREC* m = &ps->models[0];
        spec = LINEQSSPEC{};
        parms[0] = NAMEREF{"b", 1, PARM_NAMED};
        parms[1] = NAMEREF{nullptr, 0, PARM_UNIT};
        vars[0] = NAMEREF{"V2", 2, 0};
        vars[1] = NAMEREF{"E1", 2, 0};
        marks[0] = marks[1] = 2;
        values[0] = missing_value();
        values[1] = 1.0;
        equation = LINEQSEQ{2, parms, vars, marks, values};
        dependents[0] = NAMEREF{"V1", 2, 0};
        spec.neq = 1;
        spec.dependents = dependents;
        spec.equations = &equation;
        // The same variance twice: no duplicate check for such a record.
        var_names[0] = NAMEREF{"E1", 2, 0};
        var_names[1] = NAMEREF{"E1", 2, 0};
        allocate_varspec(&spec.variance, 2);
        for (int i = 0; i < 2; ++i) {
            spec.variance.variables[i] = var_names[i];
            spec.variance.parms[i] = NAMEREF{"v", 1, PARM_NAMED};
            spec.variance.values[i] = missing_value();
        }
        if (self_covariance) {
            spec.ncov = 1;
            allocate_pairspec(&spec.cov, 1);
            spec.cov.first[0] = spec.cov.second[0] = NAMEREF{"V2", 2, 0};
            spec.cov.parms[0] = NAMEREF{"c", 1, PARM_NAMED};
            spec.cov.values[0] = missing_value();
        }
        spec.nvar = 2;
        m->language_record = &spec;
        build_lineqs_model(m, 1);
    };
    run_ok("proc pelox data=v; lineqs V1 = V2 + E1; run;", [&](PROCSTATE* ps) {
        ps->default_parm_count = 0;
        fill(ps, false);
        EXPECT_EQ(count(2285), 0);
        EXPECT_EQ(spec.dependents[0].index, LINEQS_OBS_ENDO);
        EXPECT_EQ(names(spec.exo_vars, spec.nexo), (Names{"V2", "E1"}));
        EXPECT_EQ(spec.ndef_var, 1);  // V2 only: E1 has its VARIANCE entries
    });
    const host::StepResult r =
        run("proc pelox data=v; lineqs V1 = V2 + E1; run;", [&](PROCSTATE* ps) { fill(ps, true); });
    EXPECT_EQ(r.rc, 2000);
    EXPECT_EQ(count(2274), 1) << log_text();
    EXPECT_EQ(count(2263), 0);
}

}  // namespace
}  // namespace pelox::test
