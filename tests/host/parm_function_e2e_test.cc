// The additional-parameter, parametric-function and simultaneous-test
// tables of a program with PARAMETERS, TESTFUNC and SIMTESTS statements,
// checked against delta-method values formed here from the estimates and
// their covariance matrix (written to the OUTEST= data set).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// t values from delta-method standard errors, against the estimate over the standard error formed
// here.
constexpr double kStatisticTol = 1e-6;
// p values of those statistics.
constexpr double kPValueTol = 1e-8;
// Simultaneous test statistics against f' V^-1 f formed here, relative.
constexpr double kChiSquareRel = 1e-7;
// Published chi-squares, written with five decimals.
constexpr double kPrintedChiSquare = 5e-6;

constexpr double kTol = 1e-9;

const char* kChain = R"(
   path
      x1 ===> x4 = b41,
      x4 ===> x5 = b54,
      x5 ===> x9 = b95,
      x1 ===> x9 = b91;
   parameters ind;
   ind = b41*b54*b95;
   i15 = b41*b54;
   i49 = b54*b95;
   testfunc ind;
   simtests joint = [i15 i49];
run;
)";

PeloxRun run_program_parm_function(const std::string& options, const std::string& body) {
    const std::string program = write_program(
        "parm_function.pelox",
        "proc pelox data=hs.holzinger_swineford_1939 method=ml " + options + ";" + body);
    return run_pelox("--work " + scratch_dir().string() +
                     " --lib hs=" + source_path("examples/data") + " " + program);
}

// Estimates (PARMS row) and covariance (COV rows) of b41, b54, b95, b91
// from the OUTEST= data set.
struct Estimates {
    std::array<double, 4> b{};
    std::array<std::array<double, 4>, 4> cov{};
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string cell_parm_function;
    while (std::getline(ss, cell_parm_function, ',')) out.push_back(cell_parm_function);
    return out;
}

Estimates read_estimates() {
    Estimates e;
    std::ifstream in(scratch_dir() / "est.csv");
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> head = split(line);
    std::map<std::string, int> at;
    for (size_t k = 0; k < head.size(); ++k) at[head[k]] = static_cast<int>(k);
    const std::array<const char*, 4> names{"b41", "b54", "b95", "b91"};
    while (std::getline(in, line)) {
        const std::vector<std::string> c = split(line);
        if (c.size() < head.size()) continue;
        if (c[0] == "PARMS") {
            for (int j = 0; j < 4; ++j) e.b[j] = std::stod(c[at[names[j]]]);
        } else if (c[0] == "COV") {
            for (int i = 0; i < 4; ++i) {
                if (c[1] != names[i]) continue;
                for (int j = 0; j < 4; ++j) e.cov[i][j] = std::stod(c[at[names[j]]]);
            }
        }
    }
    return e;
}

double quad(const Estimates& e, const std::array<double, 4>& g, const std::array<double, 4>& h) {
    double s = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) s += g[i] * e.cov[i][j] * h[j];
    return s;
}

double number(const nlohmann::json& t, size_t row, const char* name) {
    const int c = column(t, name);
    EXPECT_GE(c, 0) << name;
    if (c < 0 || !t["rows"][row][c].is_number()) return NAN;
    return t["rows"][row][c].get<double>();
}

std::string text_parm_function(const nlohmann::json& t, size_t row, const char* name) {
    const int c = column(t, name);
    EXPECT_GE(c, 0) << name;
    return c < 0 ? "" : t["rows"][row][c].get<std::string>();
}

// A cell of a table by column name; a missing value is null.
nlohmann::json cell_parm_function(const nlohmann::json& t, size_t row, const char* name) {
    const int c = column(t, name);
    EXPECT_GE(c, 0) << name;
    return c < 0 ? nlohmann::json("no column") : t["rows"][row][c];
}

double two_sided_p(double t) { return std::erfc(std::fabs(t) / std::sqrt(2.0)); }

TEST(ParmFunctionTables, DeltaMethodAndWaldTestsOfTheChain) {
    const PeloxRun r = run_program_parm_function("outest=est", kChain);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const Estimates e = read_estimates();
    const double b41 = e.b[0], b54 = e.b[1], b95 = e.b[2];
    const double z = 1.959963984540054;

    // ind = b41 b54 b95: the gradient is the products of the other two.
    const std::array<double, 4> g_ind{b54 * b95, b41 * b95, b41 * b54, 0.0};
    const double ind = b41 * b54 * b95;
    const double se_ind = std::sqrt(quad(e, g_ind, g_ind));
    for (const char* name : {"AddParms", "ParmFunc"}) {
        const nlohmann::json* t = table(r, name);
        ASSERT_NE(t, nullptr) << name;
        ASSERT_EQ((*t)["rows"].size(), 1u);
        EXPECT_NEAR(number(*t, 0, "Estimate"), ind, kTol);
        EXPECT_NEAR(number(*t, 0, "StdErr"), se_ind, kTol);
        EXPECT_NEAR(number(*t, 0, "tValue"), ind / se_ind, kStatisticTol);
        EXPECT_NEAR(number(*t, 0, "Probt"), two_sided_p(ind / se_ind), kPValueTol);
        EXPECT_NEAR(number(*t, 0, "LowerCL"), ind - z * se_ind, kTol);
        EXPECT_NEAR(number(*t, 0, "UpperCL"), ind + z * se_ind, kTol);
        // Published values of this model.
        EXPECT_NEAR(number(*t, 0, "Estimate"), 0.029187, tol::kPrinted6);
        EXPECT_NEAR(number(*t, 0, "StdErr"), 0.013697, tol::kPrinted6);
    }
    const nlohmann::json* add = table(r, "AddParms");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(number(*add, 0, "SpecType"), -2.0);
    EXPECT_EQ(text_parm_function(*add, 0, "Parameter"), "ind");
    EXPECT_EQ(text_parm_function(*table(r, "ParmFunc"), 0, "ParmFunc"), "ind");

    // The joint Wald test of i15 = b41 b54 and i49 = b54 b95.
    const std::array<double, 4> g15{b54, b41, 0.0, 0.0}, g49{0.0, b95, b54, 0.0};
    const double f15 = b41 * b54, f49 = b54 * b95;
    const double v11 = quad(e, g15, g15), v22 = quad(e, g49, g49), v12 = quad(e, g15, g49);
    const double det = v11 * v22 - v12 * v12;
    const double w = (f15 * f15 * v22 - 2.0 * f15 * f49 * v12 + f49 * f49 * v11) / det;
    const nlohmann::json* sim = table(r, "SimTest");
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ((*sim)["rows"].size(), 3u);
    EXPECT_EQ(text_parm_function(*sim, 0, "SimTest"), "joint");
    EXPECT_EQ(text_parm_function(*sim, 0, "ParmFunc"), "");
    EXPECT_TRUE(cell_parm_function(*sim, 0, "FuncVal").is_null());
    EXPECT_EQ(number(*sim, 0, "Df"), 2.0);
    EXPECT_NEAR(number(*sim, 0, "ChiSq"), w, kChiSquareRel * w);
    EXPECT_NEAR(number(*sim, 0, "ChiSq"), 46.368179, kPrintedChiSquare);
    // The upper tail of chi-square with 2 df is exp(-w / 2).
    EXPECT_NEAR(number(*sim, 0, "pValue"), std::exp(-w / 2.0), kStatisticTol * std::exp(-w / 2.0));
    EXPECT_TRUE(cell_parm_function(*sim, 0, "LowerCL").is_null());
    const std::array<double, 2> f{f15, f49}, v{v11, v22};
    const std::array<double, 2> published{42.497494, 5.010857};
    for (size_t k = 0; k < 2; ++k) {
        const size_t row = k + 1;
        EXPECT_EQ(text_parm_function(*sim, row, "SimTest"), "joint");
        EXPECT_EQ(text_parm_function(*sim, row, "ParmFunc"), k == 0 ? "i15" : "i49");
        EXPECT_NEAR(number(*sim, row, "FuncVal"), f[k], kTol);
        EXPECT_EQ(number(*sim, row, "Df"), 1.0);
        const double chisq = f[k] * f[k] / v[k];
        EXPECT_NEAR(number(*sim, row, "ChiSq"), chisq, kChiSquareRel * chisq);
        EXPECT_NEAR(number(*sim, row, "ChiSq"), published[k], kPrintedChiSquare);
        EXPECT_NEAR(number(*sim, row, "pValue"), std::erfc(std::sqrt(chisq / 2.0)), kPValueTol);
        EXPECT_NEAR(number(*sim, row, "LowerCL"), f[k] - z * std::sqrt(v[k]), kTol);
        EXPECT_NEAR(number(*sim, row, "UpperCL"), f[k] + z * std::sqrt(v[k]), kTol);
    }
}

TEST(ParmFunctionTables, WithoutStandardErrorsOnlyNamesAndValues) {
    const PeloxRun r = run_program_parm_function("nose", kChain);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* add = table(r, "AddParms");
    const nlohmann::json* pf = table(r, "ParmFunc");
    const nlohmann::json* sim = table(r, "SimTest");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(pf, nullptr);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(column(*add, "StdErr"), -1);
    EXPECT_EQ(column(*pf, "StdErr"), -1);
    EXPECT_EQ(column(*pf, "tValue"), -1);
    EXPECT_EQ(column(*sim, "Df"), -1);
    EXPECT_EQ(column(*sim, "ChiSq"), -1);
    EXPECT_NEAR(number(*pf, 0, "Estimate"), 0.029187, tol::kPrinted6);
    EXPECT_NEAR(number(*add, 0, "Estimate"), 0.029187, tol::kPrinted6);
    EXPECT_TRUE(cell_parm_function(*sim, 0, "FuncVal").is_null());
    EXPECT_NEAR(number(*sim, 1, "FuncVal"), 0.302057, tol::kPrinted6);
    EXPECT_EQ(step_messages(r, 0, 2104).size(), 1u);
}

// The note that counts the programming statements reads "1 programming
// statement" for one, "3 programming statements" for the chain's three.
TEST(ParmFunctionTables, ProgrammingStatementsAreCounted) {
    constexpr int kProgramStatements = 2041, kProgramStatement = 9111;
    const PeloxRun three = run_program_parm_function("nose", kChain);
    ASSERT_EQ(three.exit_code, 0) << three.log;
    const auto counted = step_messages(three, 0, kProgramStatements);
    ASSERT_EQ(counted.size(), 1u) << three.log;
    EXPECT_EQ(counted[0]["args"], nlohmann::json::array({3}));
    EXPECT_TRUE(step_messages(three, 0, kProgramStatement).empty());
    const PeloxRun one = run_program_parm_function(
        "nose", "path x1 ===> x4 = b41, x4 ===> x5 = b54;\nparameters ind;\nind = b41*b54;\nrun;");
    ASSERT_EQ(one.exit_code, 0) << one.log;
    EXPECT_EQ(step_messages(one, 0, kProgramStatement).size(), 1u) << one.log;
    EXPECT_TRUE(step_messages(one, 0, kProgramStatements).empty());
}

TEST(ParmFunctionTables, SingularAndEmptyTests) {
    const PeloxRun r = run_program_parm_function("", R"(
   path
      x1 ===> x4 = b41,
      x4 ===> x5 = b54,
      x5 ===> x9 = b95,
      x1 ===> x9 = b91;
   i15 = b41*b54;
   twice = 2*i15;
   k = 3;
   simtests sing = [i15 twice] none = [k];
run;
)");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* sim = table(r, "SimTest");
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ((*sim)["rows"].size(), 5u);
    // Two functions proportional to each other: no Wald test, a warning.
    EXPECT_EQ(number(*sim, 0, "Df"), 0.0);
    EXPECT_TRUE(cell_parm_function(*sim, 0, "ChiSq").is_null());
    EXPECT_TRUE(cell_parm_function(*sim, 0, "pValue").is_null());
    const auto warned = step_messages(r, 0, 2091);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0]["args"][0], "sing");
    // Its function rows are still written, each its own 1-df test.
    EXPECT_NEAR(number(*sim, 1, "ChiSq"), number(*sim, 2, "ChiSq"), kPValueTol);
    // A constant has no variance: the test has nothing to test.
    EXPECT_EQ(text_parm_function(*sim, 3, "SimTest"), "none");
    EXPECT_EQ(number(*sim, 3, "Df"), 0.0);
    EXPECT_TRUE(cell_parm_function(*sim, 3, "ChiSq").is_null());
    EXPECT_TRUE(cell_parm_function(*sim, 3, "pValue").is_null());
    EXPECT_EQ(number(*sim, 4, "FuncVal"), 3.0);
    EXPECT_EQ(number(*sim, 4, "Df"), 0.0);
    EXPECT_TRUE(cell_parm_function(*sim, 4, "ChiSq").is_null());
    EXPECT_TRUE(cell_parm_function(*sim, 4, "pValue").is_null());
}

TEST(ParmFunctionTables, AdditionalParametersOfEveryKindInListOrSpecificationOrder) {
    const std::string body = R"(
   path
      x1 ===> x4 = b41,
      x4 ===> x5 = b54,
      x5 ===> x9 = b95,
      x1 ===> x9 = b91;
   parameters q ind b54 k;
   ind = b41*b54*b95;
   k = 2;
run;
)";
    const PeloxRun listed = run_program_parm_function("outest=est", body);
    ASSERT_EQ(listed.exit_code, 0) << listed.log;
    const Estimates e = read_estimates();
    const nlohmann::json* t = table(listed, "AddParms");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ((*t)["rows"].size(), 4u);
    const std::array<const char*, 4> names{"q", "ind", "b54", "k"};
    const std::array<double, 4> types{-20, -2, -1, -20};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(text_parm_function(*t, k, "Parameter"), names[k]);
        EXPECT_EQ(number(*t, k, "SpecType"), types[k]);
    }
    // A model parameter: its own estimate and standard error.
    EXPECT_NEAR(number(*t, 2, "Estimate"), e.b[1], kTol);
    EXPECT_NEAR(number(*t, 2, "StdErr"), std::sqrt(e.cov[1][1]), kTol);
    // A quantity that depends on no parameter is a constant: as a fixed
    // value, no standard error, t or p value or limit.
    EXPECT_EQ(number(*t, 3, "Estimate"), 2.0);
    EXPECT_TRUE(cell_parm_function(*t, 3, "StdErr").is_null());
    EXPECT_TRUE(cell_parm_function(*t, 3, "tValue").is_null());
    EXPECT_TRUE(cell_parm_function(*t, 3, "Probt").is_null());
    EXPECT_TRUE(cell_parm_function(*t, 3, "LowerCL").is_null());
    EXPECT_TRUE(cell_parm_function(*t, 3, "UpperCL").is_null());

    // Ordered specifications: independent parameters, then dependent ones
    // and computed functions, then the other quantities, each in list order.
    const PeloxRun ordered = run_program_parm_function("orderspec", body);
    ASSERT_EQ(ordered.exit_code, 0) << ordered.log;
    const nlohmann::json* o = table(ordered, "AddParms");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ((*o)["rows"].size(), 4u);
    const std::array<const char*, 4> grouped{"b54", "ind", "q", "k"};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(text_parm_function(*o, k, "Parameter"), grouped[k]);
}

TEST(ParmFunctionTables, DependentParameterCarriesItsDerivative) {
    const PeloxRun r = run_program_parm_function("", R"(
   path
      x1 ===> x4 = b41,
      x4 ===> x5 = b54,
      x5 ===> x9 = b95,
      x1 ===> x9 = b91;
   parameters t;
   b91 = 3*t;
   testfunc b91 t;
   simtests s = [b91 t];
run;
)");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* add = table(r, "AddParms");
    const nlohmann::json* pf = table(r, "ParmFunc");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(pf, nullptr);
    EXPECT_EQ(number(*add, 0, "SpecType"), -1.0);
    const double t = number(*add, 0, "Estimate"), se = number(*add, 0, "StdErr");
    ASSERT_EQ((*pf)["rows"].size(), 2u);
    // b91 = 3 t: value and standard error three times those of t, the same
    // t value.
    EXPECT_NEAR(number(*pf, 0, "Estimate"), 3.0 * t, kTol);
    EXPECT_NEAR(number(*pf, 0, "StdErr"), 3.0 * se, kTol);
    EXPECT_NEAR(number(*pf, 0, "tValue"), number(*pf, 1, "tValue"), kPValueTol);
    EXPECT_NEAR(number(*pf, 1, "StdErr"), se, kTol);
    // The two functions are proportional: their joint test is singular.
    const nlohmann::json* sim = table(r, "SimTest");
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(number(*sim, 0, "Df"), 0.0);
    EXPECT_EQ(step_messages(r, 0, 2091).size(), 1u);
    EXPECT_NEAR(number(*sim, 1, "ChiSq"), (t / se) * (t / se), kStatisticTol);
}

}  // namespace
}  // namespace pelox::test
