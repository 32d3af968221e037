// FIML start values when few observations are complete: the complete rows
// alone give a singular covariance matrix, and the start values must come
// from moments that see the incomplete rows too, or the runs crawl from a
// degenerate start to their iteration limit.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The chi-squares of the techniques agree to this relative size at
// GCONV=1e-12.
constexpr double kChiSquareRel = 1e-6;

constexpr int kRows = 200;
constexpr int kVariables = 12;
constexpr double kMissingShare = 0.25;

// Two factors of six indicators (loadings 0.6 to 0.85, factors correlated
// 0.3), every cell left empty with probability kMissingShare; the uniforms
// come straight from the engine, whose sequence the standard fixes.
// Returns the number of complete rows.
int write_sparse_data(const std::string& name) {
    std::mt19937 engine(1u);
    auto uniform = [&] { return (static_cast<double>(engine()) + 0.5) / 4294967296.0; };
    auto normal = [&] {
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    };
    std::ofstream out(scratch_dir() / (name + ".csv"));
    out.precision(17);
    for (int j = 0; j < kVariables; ++j) out << (j > 0 ? "," : "") << "x" << j + 1;
    out << "\n";
    int complete = 0;
    for (int i = 0; i < kRows; ++i) {
        const double common = normal();
        const double f[2] = {std::sqrt(0.3) * common + std::sqrt(0.7) * normal(),
                             std::sqrt(0.3) * common + std::sqrt(0.7) * normal()};
        bool all = true;
        for (int j = 0; j < kVariables; ++j) {
            const double loading = 0.6 + 0.05 * (j % 6);
            const double x = loading * f[j / 6] + std::sqrt(1.0 - loading * loading) * normal();
            out << (j > 0 ? "," : "");
            if (uniform() < kMissingShare) {
                all = false;
            } else {
                out << x;
            }
        }
        complete += all ? 1 : 0;
        out << "\n";
    }
    return complete;
}

// Fewer complete rows than variables (but at least two, so that their
// moments are the group's sample moments): every technique reaches the
// same maximum from the start values, which come from the available-case
// moments of all rows.
TEST(FimlStarts, FewCompleteRowsStartFromTheAvailableCaseMoments) {
    const int complete = write_sparse_data("sparse");
    ASSERT_GE(complete, 2);
    ASSERT_LT(complete, kVariables);
    const char* const techniques[] = {"nrridg", "newrap", "levmar", "quanew"};
    std::string steps;
    for (const char* technique : techniques)
        steps += std::string("proc pelox data=sparse method=fiml gconv=1e-12 technique=") +
                 technique +
                 ";\n var x1-x12;\n path f1 ===> x1-x6 = 1.0 l2-l6, f2 ===> x7-x12 = 1.0 "
                 "l8-l12;\nrun;\n";
    const PeloxRun r =
        run_pelox("--work " + scratch_dir().string() + " " + write_program("sparse.pelox", steps));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const double chi = fit_value(r, 203, 0);
    for (size_t k = 0; k < std::size(techniques); ++k) {
        EXPECT_EQ(r.json["steps"][k]["status"]["PELOX_OPT"], "OPT_OK") << techniques[k];
        EXPECT_NEAR(fit_value(r, 203, k) / chi, 1.0, kChiSquareRel) << techniques[k];
    }
}

}  // namespace
}  // namespace pelox::test
