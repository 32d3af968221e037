// Standard errors where the fit holds something the data do not: a
// parameter at an active bound or an active inequality holds the covariance
// of the estimates under the observed information (FIML's default) as
// under the expected one, so that the same model with the bound written as
// a fixed value (or the inequality as an equality) gives the same standard
// errors; and two parameters of which only the product enters the model
// are said to be not identified, whatever the information, the traps and an
// inactive bound.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test::held_se {
namespace {

constexpr int kFitChiSquare = 203, kFitActiveConstraints = 106;
constexpr int kSingularInformation = 2660;

// Two fits that meet at one minimum, each at GCONV=1e-12: the estimates
// agree to about 1e-6 of their size, and a standard error (a smooth
// function of them, through a Hessian by differences of gradients good to
// eps^(2/3)) to a few times that.
constexpr double kSameStdErrRel = 1e-5;
// lavaan prints three decimals: its z value is within half a unit of the
// last, and its own convergence adds less than as much again.
constexpr double kLavaanPrinted3 = 1e-3;

const char* const kThreeFactors =
    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n";
const char* const kTwoFactors =
    "   path F1 ===> y1-y3 = 1.0 l2 l3, F2 ===> y4-y6 = 1.0 l5 l6;\n"
    "   pcov F1 F2 = p12;\n";

// Runs a program on the example data and the Heywood data of this folder.
PeloxRun run_program(const std::string& file, const std::string& text,
                     const std::string& options = "") {
    write_changed_csv("tests/estimate/data/heywood.csv", "heywood",
                      [](int, double v) { return v; });
    write_changed_csv("examples/data/holzinger_swineford_1939.csv", "hs",
                      [](int, double v) { return v; });
    return run_pelox(options + " --work " + scratch_dir().string() + " " +
                     write_program(file, text));
}

struct Estimate {
    double value = 0.0;
    nlohmann::json stderr_, t;
};

// The estimates of a step's tables in the method's folder, by parameter
// name (a name given twice, an equality, keeps its first row).
std::map<std::string, Estimate> estimates(const PeloxRun& r, size_t step) {
    std::map<std::string, Estimate> out;
    for (const auto& o : r.json["steps"][step]["output"]["objects"]) {
        if (o.value("type", "") != "table" || !o.contains("path") || o["path"].empty()) continue;
        const std::string folder = o["path"][0];
        if (folder != "ML" && folder != "FIML") continue;
        const int name = column(o, "Parameter"), est = column(o, "Estimate"),
                  se = column(o, "StdErr"), t = column(o, "tValue");
        if (name < 0 || est < 0 || se < 0 || t < 0) continue;
        for (const auto& row : o["rows"]) {
            if (!row[name].is_string() || !row[est].is_number()) continue;
            const std::string n = row[name];
            if (n.empty() || out.count(n)) continue;
            out[n] = Estimate{row[est].get<double>(), row[se], row[t]};
        }
    }
    return out;
}

// A model fitted with a constraint that ends active (step 1) and written
// with what it holds as part of the model (step 2): one point, one
// constrained model, the same standard errors.  `held` are the parameters
// at a bound (standard error 0, no t value); `alias` maps a parameter of
// step 1 to the one of step 2 that the equality made it.
TEST(HeldStandardErrors, ActiveBoundsAndInequalitiesHoldUnderEveryInformation) {
    const struct {
        const char* name;
        const char* head;  // the PROC statement, up to the model
        std::string held_model, written_model;
        std::set<std::string> held;
        std::map<std::string, std::string> alias;
    } cases[] = {
        // Error variances bounded below at 0.45: e4-e6 end on the bound.
        {"ml_observed_bounds",
         "proc pelox data=hs method=ml information=observed gconv=1e-12",
         std::string(kThreeFactors) + "   pvar x1-x9 = e1-e9;\n   bounds e1-e9 >= 0.45;\n",
         std::string(kThreeFactors) +
             "   pvar x1-x3 = e1-e3, x4 = 0.45, x5 = 0.45, x6 = 0.45, x7-x9 = e7-e9;\n",
         {"e4", "e5", "e6"},
         {}},
        {"fiml_bounds",
         "proc pelox data=hs method=fiml gconv=1e-12",
         std::string(kThreeFactors) + "   pvar x1-x9 = e1-e9;\n   bounds e1-e9 >= 0.45;\n",
         std::string(kThreeFactors) +
             "   pvar x1-x3 = e1-e3, x4 = 0.45, x5 = 0.45, x6 = 0.45, x7-x9 = e7-e9;\n",
         {"e4", "e5", "e6"},
         {}},
        // A Heywood case under FIML with missing values: y1's error
        // variance, bounded at 0, ends there.
        {"fiml_heywood",
         "proc pelox data=heywood method=fiml gconv=1e-12",
         std::string(kTwoFactors) + "   pvar y1-y6 = th1-th6, F1 = p1, F2 = p2;\n"
                                    "   bounds 0 <= th1-th6;\n",
         std::string(kTwoFactors) + "   pvar y1 = 0, y2-y6 = th2-th6, F1 = p1, F2 = p2;\n"
                                    "   bounds 0 <= th2-th6;\n",
         {"th1"},
         {}},
        // An inequality that ends active (the free fit has l5 > l6) against
        // the equality written as one parameter name.
        {"ml_observed_inequality",
         "proc pelox data=hs method=ml information=observed gconv=1e-12",
         std::string(kThreeFactors) + "   lincon l5 <= l6;\n",
         "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l5,\n"
         "        speed ===> x7-x9 = 1.0 l8 l9;\n",
         {},
         {{"l6", "l5"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = std::string(c.head) + ";\n";
        const PeloxRun r =
            run_program(std::string("held_") + c.name + ".pelox",
                        head + c.held_model + "run;\n" + head + c.written_model + "run;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        for (size_t step : {0u, 1u}) {
            const auto& status = r.json["steps"][step]["status"];
            EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
            EXPECT_EQ(status["PELOX_SE"], "SE_OK") << r.log;
            EXPECT_EQ(status["PELOX_HESS"], "HESS_OK") << r.log;
        }
        // The observed information was used: no fallback to the expected.
        EXPECT_EQ(r.log.find("Fail to compute the standard error"), std::string::npos) << r.log;
        const double chisq = fit_value(r, kFitChiSquare, 1);
        EXPECT_NEAR(fit_value(r, kFitChiSquare, 0), chisq, tol::kSameFit * chisq);
        const auto held = estimates(r, 0), written = estimates(r, 1);
        ASSERT_FALSE(written.empty()) << r.log;
        for (const auto& [name, e] : held) {
            SCOPED_TRACE(name);
            if (c.held.count(name)) {
                EXPECT_EQ(e.stderr_, 0.0);
                EXPECT_TRUE(e.t.is_null()) << e.t;
                continue;
            }
            const auto it = written.find(c.alias.count(name) ? c.alias.at(name) : name);
            ASSERT_NE(it, written.end());
            ASSERT_TRUE(e.stderr_.is_number() && it->second.stderr_.is_number());
            const double want = it->second.stderr_.get<double>();
            EXPECT_NEAR(e.stderr_.get<double>(), want, kSameStdErrRel * want);
        }
    }
}

// lavaan with the same inequalities (e1-e9 > 0.45) and the observed
// information: the loadings of x5 and x6 have z 17.821 and 16.137 (under
// the expected information 17.677 and 15.947, as before).
TEST(HeldStandardErrors, ObservedInformationAtBoundsAgreesWithLavaan) {
    std::string program;
    for (const char* information : {"observed", "expected"})
        program +=
            "proc pelox data=hs method=ml gconv=1e-12 information=" + std::string(information) +
            ";\n" + kThreeFactors + "   pvar x1-x9 = e1-e9;\n   bounds e1-e9 >= 0.45;\nrun;\n";
    const PeloxRun r = run_program("held_lavaan.pelox", program);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const struct {
        size_t step;
        const char* parameter;
        double z;
    } lavaan[] = {{0, "l5", 17.821}, {0, "l6", 16.137}, {1, "l5", 17.677}, {1, "l6", 15.947}};
    for (const auto& l : lavaan) {
        SCOPED_TRACE(std::string(l.parameter) + " step " + std::to_string(l.step + 1));
        const auto e = estimates(r, l.step);
        ASSERT_EQ(e.count(l.parameter), 1u) << r.log;
        ASSERT_TRUE(e.at(l.parameter).t.is_number());
        EXPECT_NEAR(e.at(l.parameter).t.get<double>(), l.z, kLavaanPrinted3);
    }
}

// Only the product a*b enters the model (a loading, or an added cross
// loading): a and b are not identified.  Every form ends the same way,
// with the traps on and off, under the expected and the observed
// information, with and without a bound on b that is not active: HESS_MP
// and the warning that the information is singular, exit status 0 (a
// trapped invalid operation once stopped the step after convergence, and
// the inactive bound made the warning go).  The product loading fits as
// the three-factor model does.
TEST(HeldStandardErrors, AProductOfParametersIsNotIdentifiedInEveryForm) {
    const std::string product_loading =
        "   path vis ===> x1-x3 = 1.0 l2 l3, tex ===> x4-x6 = 1.0 l5 l6,"
        " spd ===> x7-x9 = 1.0 l8 l9;\n   parameters a(1.0) b(0.5);\n   l2 = a*b;\n";
    const std::string cross_loading =
        "   path vis ===> x1-x3 = 1.0 l2 l3, tex ===> x4-x6 = 1.0 l5 l6,"
        " spd ===> x7-x9 = 1.0 l8 l9,\n        spd ===> x1 = lx;\n"
        "   parameters a(1.0) b(0.1);\n   lx = a*b;\n";
    const std::string bound = "   bounds b >= 0;\n";
    const struct {
        const char* name;
        std::string options, model;
    } forms[] = {
        {"loading", "method=ml", product_loading},
        {"cross loading, bound", "method=ml", cross_loading + bound},
        {"loading, observed", "method=ml information=observed", product_loading},
        {"cross loading, bound, observed", "method=ml information=observed", cross_loading + bound},
        {"loading, fiml", "method=fiml", product_loading},
        {"cross loading, bound, fiml", "method=fiml", cross_loading + bound},
    };
    std::string program;
    for (const auto& f : forms)
        program += "proc pelox data=hs gconv=1e-12 " + f.options + ";\n" + f.model + "run;\n";
    program +=
        "proc pelox data=hs method=ml gconv=1e-12;\n" + std::string(kThreeFactors) + "run;\n";
    const size_t reference = std::size(forms);
    for (const char* traps : {"on", "off"}) {
        SCOPED_TRACE(std::string("traps ") + traps);
        const PeloxRun r =
            run_program("product.pelox", program, std::string("--fp-traps ") + traps);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        ASSERT_EQ(r.json["steps"].size(), reference + 1) << r.log;
        for (size_t s = 0; s < reference; ++s) {
            SCOPED_TRACE(forms[s].name);
            const auto& step = r.json["steps"][s];
            EXPECT_EQ(step["fault"], "") << r.log;
            EXPECT_EQ(step["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
            EXPECT_EQ(step["status"]["PELOX_OPT"], "OPT_OK") << r.log;
            EXPECT_EQ(step["status"]["PELOX_HESS"], "HESS_MP") << r.log;
            EXPECT_EQ(step_messages(r, s, kSingularInformation).size(), 1u) << r.log;
            EXPECT_EQ(fit_value(r, kFitActiveConstraints, s), 0.0);
        }
        const double chisq = fit_value(r, kFitChiSquare, reference);
        for (size_t s : {0u, 2u})
            EXPECT_NEAR(fit_value(r, kFitChiSquare, s), chisq, tol::kSameFit * chisq);
    }
}

}  // namespace
}  // namespace pelox::test::held_se
