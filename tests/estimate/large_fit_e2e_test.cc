// A factor model of 546 parameters (240 variables, twelve factors of weak
// to strong indicators) fitted by the automatic technique, the quasi-Newton
// one, whose matrix starts from the expected information: it reaches the
// minimum that Newton-Raphson steps on the exact Hessian find to a tight
// criterion, in few iterations; and its iterations take no fresh memory,
// so that the page faults of a run do not grow with them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kFactors = 12;
constexpr int kPerFactor = 20;
constexpr int kVars = kFactors * kPerFactor;
constexpr int kRows = 3000;
constexpr int kParameters = 2 * kVars - kFactors + kFactors * (kFactors + 1) / 2;
// Standardized loadings uniform on [0.3, 0.9]; factors correlated 0.2.
constexpr double kLoadingLow = 0.3, kLoadingWidth = 0.6;
constexpr double kFactorCorrelation = 0.2;

// The secant matrix renewed after the first step converges in 3 iterations
// on these data (it took 9 when it kept the start's information); the
// bound leaves room for the last bits of another processor's arithmetic.
constexpr int kMostIterations = 5;
// Both runs stop at their gradient criteria; F agrees to about the square
// of the gradient left over the curvature, far below this.
constexpr double kMinimumRel = 1e-8;
// One more iteration of the quasi-Newton technique may fault in a few
// pages of small vectors, never a matrix of the parameters' order
// (546 x 546 doubles are 582 pages): before the matrices were kept, each
// iteration faulted in some 2,900.
constexpr long kMostFaultGrowth = 300;

// A reproducible stream of uniform and normal numbers (a 64-bit linear
// congruential generator and Box-Muller).
class Numbers {
  public:
    double uniform() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
    }
    double normal() {
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

  private:
    uint64_t state_ = 2025;
};

void write_data(const std::string& name) {
    Numbers rng;
    std::vector<double> loading(kVars), noise(kVars);
    for (int j = 0; j < kVars; ++j) {
        loading[j] = kLoadingLow + kLoadingWidth * rng.uniform();
        noise[j] = std::sqrt(1.0 - loading[j] * loading[j]);
    }
    std::ofstream out(scratch_dir() / (name + ".csv"));
    for (int j = 0; j < kVars; ++j) out << (j > 0 ? ",x" : "x") << j + 1;
    out << "\n";
    std::vector<double> f(kFactors);
    char cell[32];
    for (int r = 0; r < kRows; ++r) {
        const double common = rng.normal();
        for (double& fk : f)
            fk = std::sqrt(kFactorCorrelation) * common +
                 std::sqrt(1.0 - kFactorCorrelation) * rng.normal();
        for (int j = 0; j < kVars; ++j) {
            const double x = loading[j] * f[j / kPerFactor] + noise[j] * rng.normal();
            std::snprintf(cell, sizeof cell, "%s%.6g", j > 0 ? "," : "", x);
            out << cell;
        }
        out << "\n";
    }
}

std::string program(const std::string& data, const std::string& options) {
    std::string s = "proc pelox data=" + data + " method=ml " + options + ";\n   var x1-x" +
                    std::to_string(kVars) + ";\n   path\n";
    for (int k = 0; k < kFactors; ++k) {
        const int first = k * kPerFactor + 1, last = first + kPerFactor - 1;
        s += "      f" + std::to_string(k + 1) + " ===> x" + std::to_string(first) + "-x" +
             std::to_string(last) + " = 1.0 l" + std::to_string(first + 1) + "-l" +
             std::to_string(last) + (k + 1 < kFactors ? ",\n" : ";\n");
    }
    return s + "run;\n";
}

PeloxRun run_large(const std::string& options) {
    const std::string prog = write_program("large546.pelox", program("large546", options));
    return run_pelox("--option THREADS=OFF --work " + scratch_dir().string() + " " + prog);
}

// A value of the IterStop table by its label ("Iterations", ...).
double stop_value(const PeloxRun& r, const std::string& label) {
    const nlohmann::json* t = table(r, "IterStop");
    if (t == nullptr) return NAN;
    for (const auto& row : (*t)["rows"])
        if (row[0] == label) return std::stod(row[1].get<std::string>());
    return NAN;
}

// Minor page faults of the pelox runs that ended since the last call.
long child_page_faults() {
    static long seen = 0;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const long faults = usage.ru_minflt - seen;
    seen = usage.ru_minflt;
    return faults;
}

class LargeFit : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { write_data("large546"); }
};

TEST_F(LargeFit, QuasiNewtonReachesTheMinimumInFewIterations) {
    const PeloxRun r = run_large("");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK");
    const nlohmann::json* problem = table(r, "ProblemDescription");
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ((*problem)["rows"][0][1], "QUANEW");
    EXPECT_EQ((*problem)["rows"][2][1], std::to_string(kParameters));
    EXPECT_LE(stop_value(r, "Iterations"), kMostIterations) << r.log;

    // The Newton reference is the heavier run; the small form leaves it out.
    if (small_form()) return;
    const PeloxRun newton = run_large("technique=nrridg gconv=1e-15");
    ASSERT_EQ(newton.exit_code, 0) << newton.log;
    const double f = fit_value(r, 201), f_newton = fit_value(newton, 201);
    EXPECT_NEAR(f, f_newton, kMinimumRel * f_newton);
}

TEST_F(LargeFit, PageFaultsDoNotGrowWithTheIterations) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory apart";
#endif
    // Both runs stop short of the minimum, at their iteration limits.
    child_page_faults();
    const PeloxRun one = run_large("maxiter=1");
    const long faults_one = child_page_faults();
    const PeloxRun two = run_large("maxiter=2");
    const long faults_two = child_page_faults();
    ASSERT_TRUE(one.json.is_object()) << one.log;
    ASSERT_TRUE(two.json.is_object()) << two.log;
    ASSERT_EQ(stop_value(one, "Iterations"), 1);
    ASSERT_EQ(stop_value(two, "Iterations"), 2);
    EXPECT_LE(faults_two - faults_one, kMostFaultGrowth)
        << faults_one << " page faults after one iteration, " << faults_two << " after two";
}

}  // namespace
}  // namespace pelox::test
