// Parameters that reach nothing: a latent variable whose only loading a
// programming statement computes as 0 leaves its variance (and its
// covariances) out of every implied moment.  Such a parameter stays where it
// started, is named in warning 8291, has no standard error, t or p value,
// shows in the LinDep table and does not count in the degrees of freedom:
// the fit equals that of the model written without the latent variable.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test::unreached {
namespace {

constexpr int kUnreachedParameter = 8291;
constexpr int kFitChiSquare = 203, kFitDf = 204, kFitParameters = 105;
// The chi-squares of a model and of the same model written without the
// latent variable: one minimum, met by both at GCONV=1e-12.
constexpr double kSameChiSquareRel = 1e-7;

// Runs a program on the example data in the scratch directory, where its
// estimates data sets are written.
PeloxRun run_program(const std::string& file, const std::string& text) {
    const std::filesystem::path dir = scratch_dir();
    for (const char* data : {"holzinger_swineford_1939", "holzinger_swineford_first_half",
                             "holzinger_swineford_second_half", "holzinger_swineford_missing"}) {
        const std::string csv = std::string(data) + ".csv";
        std::filesystem::copy_file(source_path("examples/data/" + csv), dir / csv,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    return run_pelox("--work " + dir.string() + " " + write_program(file, text));
}

// The names warning 8291 gives in a step.
std::multiset<std::string> unreached_names(const PeloxRun& r, size_t step) {
    std::multiset<std::string> names;
    for (const auto& m : step_messages(r, step, kUnreachedParameter)) {
        EXPECT_EQ(m["severity"], "warning") << m;
        names.insert(m["args"][0].get<std::string>());
    }
    return names;
}

// The first matrix output of a step with this name and label.
const nlohmann::json* labelled_matrix(const PeloxRun& r, size_t step, const std::string& name,
                                      const std::string& label) {
    for (const auto& o : r.json["steps"][step]["output"]["objects"])
        if (o.value("name", "") == name && o.value("label", "") == label) return &o;
    return nullptr;
}

// The rows of the LinDep table of a step: parameter and combination.
std::map<std::string, std::string> lindep_rows(const PeloxRun& r, size_t step) {
    std::map<std::string, std::string> rows;
    const nlohmann::json* t = table(r, "LinDep", step);
    if (t == nullptr) return rows;
    for (const auto& row : (*t)["rows"])
        rows[row[column(*t, "Parameter")]] = row[column(*t, "Combination")];
    return rows;
}

const char* const kCosan =
    "   cosan var=x1-x9, L(3,GEN) * P(3,SYM) + U(9,DIA);\n"
    "   matrix P [1,1] = p1-p3, [2,1] = c21;\n   matrix U [1,1] = u1-u9;\n";

// The COSAN model of the third latent variable's only loading computed as
// 0 (the second form), beside the model without that variable.
TEST(UnreachedParameters, CosanLoadingComputedAsZero) {
    const PeloxRun r = run_program(
        "cosan_zero.pelox",
        "proc pelox data=holzinger_swineford_1939 method=ml gconv=1e-12;\n" + std::string(kCosan) +
            "   matrix L [1 to 3, 1] = 1.0 l2 l3, [4 to 6, 2] = 1.0 l5 l6, [7,3] = l7;\n"
            "   l7 = 0;\nrun;\n"
            "proc pelox data=holzinger_swineford_1939 method=ml gconv=1e-12;\n"
            "   cosan var=x1-x9, L(2,GEN) * P(2,SYM) + U(9,DIA);\n"
            "   matrix P [1,1] = p1-p2, [2,1] = c21;\n   matrix U [1,1] = u1-u9;\n"
            "   matrix L [1 to 3, 1] = 1.0 l2 l3, [4 to 6, 2] = 1.0 l5 l6;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto& status = r.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_EQ(status["PELOX_SE"], "SE_OK") << r.log;
    // The information is singular in p3: the generic warning stays, and
    // 8291 says which parameter and why.
    EXPECT_EQ(status["PELOX_HESS"], "HESS_MP") << r.log;
    EXPECT_EQ(unreached_names(r, 0), std::multiset<std::string>{"p3"}) << r.log;
    EXPECT_TRUE(unreached_names(r, 1).empty()) << r.log;
    EXPECT_EQ(r.json["steps"][1]["status"]["PELOX_HESS"], "HESS_OK") << r.log;

    // One minimum, and the degrees of freedom of the model without the
    // latent variable: 45 moments, 16 parameters that enter.
    const double chisq = fit_value(r, kFitChiSquare, 1);
    EXPECT_NEAR(fit_value(r, kFitChiSquare, 0), chisq, kSameChiSquareRel * chisq);
    EXPECT_EQ(fit_value(r, kFitDf, 0), 29);
    EXPECT_EQ(fit_value(r, kFitDf, 1), 29);
    EXPECT_EQ(fit_value(r, kFitParameters, 0), 16);

    // p3 keeps its start value (its gradient and curvature are zero) and
    // has no standard error, t or p value; its neighbours keep theirs.
    const nlohmann::json* p = labelled_matrix(r, 0, "COSANMatrix", "P");
    ASSERT_NE(p, nullptr) << r.log;
    EXPECT_EQ((*matrix_layer(*p, ""))[2][2].get<double>(), 50.0);
    for (const char* layer : {"S", "T", "P"}) {
        SCOPED_TRACE(layer);
        const nlohmann::json* l = matrix_layer(*p, layer);
        ASSERT_NE(l, nullptr);
        EXPECT_TRUE((*l)[2][2].is_null()) << *l;
        EXPECT_TRUE((*l)[0][0].is_number()) << *l;
    }
    EXPECT_NE(p->dump().find("does not enter the model"), std::string::npos) << (*p)["footnotes"];
    const auto lindep = lindep_rows(r, 0);
    ASSERT_EQ(lindep.count("p3"), 1u) << r.log;
    EXPECT_EQ(lindep.at("p3"), "0");
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// A parameter with zero gradient and zero curvature gets no step from any
// second-order technique: before, a rounding-negative eigenvalue sent
// LEVMAR and TRUREG along it (p3 ended at -318 from 50) and NRRIDG ridged
// for ever (no convergence in 200 iterations).
TEST(UnreachedParameters, TechniquesLeaveTheParameterAtItsStart) {
    std::string prog;
    for (const char* tech : {"LEVMAR", "TRUREG", "NRRIDG", "NEWRAP"})
        prog += "proc pelox data=holzinger_swineford_1939 method=ml tech=" + std::string(tech) +
                ";\n" + kCosan +
                "   matrix L [1 to 3, 1] = 1.0 l2 l3, [4 to 6, 2] = 1.0 l5 l6, [7,3] = l7;\n"
                "   l7 = 0;\nrun;\n";
    const PeloxRun r = run_program("cosan_techniques.pelox", prog);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t step = 0; step < 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        const nlohmann::json* p = labelled_matrix(r, step, "COSANMatrix", "P");
        ASSERT_NE(p, nullptr) << r.log;
        EXPECT_EQ((*matrix_layer(*p, ""))[2][2].get<double>(), 50.0);
        EXPECT_EQ(fit_value(r, kFitDf, step), 29);
    }
}

// The same in PATH and LINEQS, and under FIML: a factor whose loadings
// are computed as 0.  Its variance and its covariances with the other
// factors reach nothing; the fit is that of the model written without the
// factor (in LINEQS, where x7-x9 then have their error variances alone).
TEST(UnreachedParameters, PathAndLineqsFactorLoadingComputedAsZero) {
    const char* const kReference =
        "   lineqs x1 = 1.0 f1 + e1, x2 = l2 f1 + e2, x3 = l3 f1 + e3,\n"
        "          x4 = 1.0 f2 + e4, x5 = l5 f2 + e5, x6 = l6 f2 + e6,\n"
        "          x7 = e7, x8 = e8, x9 = e9;\n";
    const char* const kPath =
        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = l7 l8 l9;\n   pvar speed = ps;\n"
        "   pcov speed visual = c1, speed textual = c2;\n   l7 = 0; l8 = 0; l9 = 0;\n";
    const struct {
        const char* name;
        const char* data;
        const char* method;
        const char* model;
        std::multiset<std::string> unreached;
    } cases[] = {
        {"path", "holzinger_swineford_1939", "ml", kPath, {"ps", "c1", "c2"}},
        {"lineqs",
         "holzinger_swineford_1939",
         "ml",
         "   lineqs x1 = 1.0 f1 + e1, x2 = l2 f1 + e2, x3 = l3 f1 + e3,\n"
         "          x4 = 1.0 f2 + e4, x5 = l5 f2 + e5, x6 = l6 f2 + e6,\n"
         "          x7 = l7 f3 + e7, x8 = e8, x9 = e9;\n"
         "   variance f3 = vf3;\n   cov f3 f1 = c1, f3 f2 = c2;\n   l7 = 0;\n",
         {"vf3", "c1", "c2"}},
        {"fiml", "holzinger_swineford_missing", "fiml", kPath, {"ps", "c1", "c2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = "proc pelox data=" + std::string(c.data) + " method=" + c.method +
                                 " gconv=1e-12 outest=est_" + c.name + ";\n";
        const PeloxRun r =
            run_program(std::string("unreached_") + c.name + ".pelox",
                        head + c.model + "run;\n" + "proc pelox data=" + c.data +
                            " method=" + c.method + " gconv=1e-12;\n" + kReference + "run;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_EQ(unreached_names(r, 0), c.unreached) << r.log;
        EXPECT_TRUE(unreached_names(r, 1).empty()) << r.log;
        const double chisq = fit_value(r, kFitChiSquare, 1);
        EXPECT_NEAR(fit_value(r, kFitChiSquare, 0), chisq, kSameChiSquareRel * chisq);
        EXPECT_EQ(fit_value(r, kFitDf, 0), fit_value(r, kFitDf, 1));
        EXPECT_EQ(fit_value(r, kFitParameters, 0), fit_value(r, kFitParameters, 1));
        // The estimates data set: no standard error for them, one for the rest.
        const auto rows = read_written_set(std::string("est_") + c.name);
        bool stderr_row = false;
        for (const WrittenRow& row : rows) {
            if (row.text.at("_TYPE_") != "STDERR") continue;
            stderr_row = true;
            for (const std::string& name : c.unreached) EXPECT_TRUE(std::isnan(row.num(name)));
            EXPECT_GT(row.num("l2"), 0.0);
        }
        EXPECT_TRUE(stderr_row) << r.log;
        const auto lindep = lindep_rows(r, 0);
        for (const std::string& name : c.unreached) EXPECT_EQ(lindep.count(name), 1u) << name;
    }
}

// A zero column is judged over all groups and under the constraints: a
// parameter one group uses is not unreached for the other; one a held
// LINCON row ties to a parameter that enters is as identified as that one
// (the row counts in the degrees of freedom); one held between equal
// bounds is accounted for by its bound.  An ordinary model names nothing.
TEST(UnreachedParameters, GroupsConstraintsAndOrdinaryModels) {
    const std::string cosan_zero =
        std::string(kCosan) +
        "   matrix L [1 to 3, 1] = 1.0 l2 l3, [4 to 6, 2] = 1.0 l5 l6, [7,3] = l7;\n   l7 = 0;\n";
    const PeloxRun r =
        run_program("unreached_cases.pelox",
                    // Two groups, each with parameters of its own.
                    "proc pelox method=ml;\n"
                    "   group 1 / data=holzinger_swineford_first_half;\n"
                    "   group 2 / data=holzinger_swineford_second_half;\n"
                    "   model 1 / group=1;\n      path f ===> x1-x3 = 1.0 a2 a3;\n"
                    "   model 2 / group=2;\n      path f ===> x1-x3 = 1.0 b2 b3;\nrun;\n"
                    // p3 tied to p1 by a LINCON row.
                    "proc pelox data=holzinger_swineford_1939 method=ml;\n" +
                        cosan_zero + "   lincon p3 = p1;\nrun;\n" +
                        // The ordinary three-factor model.
                        "proc pelox data=holzinger_swineford_1939 method=ml;\n"
                        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
                        "        speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t step = 0; step < 3; ++step) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_TRUE(unreached_names(r, step).empty()) << r.log;
    }
    // Two saturated one-factor models: 0 df each.
    EXPECT_EQ(fit_value(r, kFitDf, 0), 0);
    EXPECT_EQ(fit_value(r, kFitParameters, 0), 12);
    // 17 parameters, one row: 45 - 16.
    EXPECT_EQ(fit_value(r, kFitDf, 1), 29);
    EXPECT_EQ(fit_value(r, kFitDf, 2), 24);
}

// What depends on a parameter that reaches nothing is as undetermined as
// the parameter: a dependent parameter, a PARAMETERS function, a TESTFUNC
// function and a SIMTESTS test of G's variance pg have no standard error,
// t, p or limits (once 2.5e-16, t 6.8e15, p < .0001, a chi-square of
// 4.8e31), and their tables say why; a function of the parameters that
// enter keeps its delta-method statistics (d3 = 2 l2: twice l2's standard
// error), and so does a test of such functions alone.
TEST(UnreachedParameters, FunctionsOfTheParameterHaveNoStatisticsEither) {
    const PeloxRun r =
        run_program("unreached_functions.pelox",
                    "proc pelox data=holzinger_swineford_1939 method=ml gconv=1e-12 ci;\n"
                    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
                    "        speed ===> x7-x9 = 1.0 l8 l9, G ===> x9 = lg;\n"
                    "   pvar G = pg;\n   pcov G visual = 0.0, G textual = 0.0, G speed = 0.0;\n"
                    "   lg = 0*l2;\n"
                    "   parameters d1 d2 d3;\n   d1 = 2*pg;\n   d2 = pg + l2;\n   d3 = 2*l2;\n"
                    "   testfunc d1 d2 d3;\n   simtests both = [d1 d2] known = [d3 l3];\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_EQ(unreached_names(r, 0), std::multiset<std::string>{"pg"}) << r.log;
    const std::set<std::string> undetermined = {"pg", "d1", "d2"};
    const auto footnoted = [](const nlohmann::json& t) {
        return t.contains("footnotes") &&
               t["footnotes"].dump().find("every function of one") != std::string::npos;
    };

    // The additional parameters and the parametric functions.
    const auto l2_se = by_parameter(r, {"PATHList"}, "StdErr");
    ASSERT_EQ(l2_se.count("l2"), 1u) << r.log;
    for (const char* name : {"AddParms", "ParmFunc"}) {
        SCOPED_TRACE(name);
        const nlohmann::json* t = table(r, name);
        ASSERT_NE(t, nullptr) << r.log;
        EXPECT_TRUE(footnoted(*t)) << (*t)["footnotes"];
        const int key = column(*t, std::string(name) == "AddParms" ? "Parameter" : "ParmFunc");
        int seen = 0;
        for (const auto& row : (*t)["rows"]) {
            const std::string item = row[key];
            SCOPED_TRACE(item);
            ++seen;
            for (const char* c : {"StdErr", "tValue", "Probt", "LowerCL", "UpperCL"}) {
                const nlohmann::json& cell = row[column(*t, c)];
                EXPECT_EQ(cell.is_null(), undetermined.count(item) == 1) << c << " " << cell;
            }
            if (item == "d3") {
                EXPECT_NEAR(row[column(*t, "StdErr")].get<double>(), 2.0 * l2_se.at("l2"),
                            tol::kOutputRelation * l2_se.at("l2"));
            }
        }
        EXPECT_EQ(seen, 3);
    }

    // The simultaneous tests: none for the test of d1 and d2 or its
    // functions; the other is computed.
    const nlohmann::json* t = table(r, "SimTest");
    ASSERT_NE(t, nullptr) << r.log;
    EXPECT_TRUE(footnoted(*t)) << (*t)["footnotes"];
    const int test = column(*t, "SimTest"), chisq = column(*t, "ChiSq"), p = column(*t, "pValue");
    int rows = 0;
    for (const auto& row : (*t)["rows"]) {
        SCOPED_TRACE(row.dump());
        ++rows;
        const bool both = row[test] == "both";
        EXPECT_EQ(row[chisq].is_null(), both);
        EXPECT_EQ(row[p].is_null(), both);
        if (!both) {
            EXPECT_GT(row[chisq].get<double>(), 0.0);
        }
    }
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

}  // namespace
}  // namespace pelox::test::unreached
