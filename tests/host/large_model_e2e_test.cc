// A factor model of 24 variables fitted end to end to data whose sample
// covariance matrix is exactly the model's: the estimates are the values the
// data were made from and the chi-square is zero (a closed form at any
// size); a character column found only in the last row does not disturb
// the numeric ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kFactors = 4;
constexpr int kPerFactor = 6;
constexpr int kVars = kFactors * kPerFactor;
constexpr int kRows = 400;
// The data hold the model's covariances to 17 digits and a perfect fit ends
// with quadratic steps: the estimates come out to this relative size.
constexpr double kEstimateRel = 1e-6;
constexpr double kChiSquareAbs = 1e-6;

using Matrix = std::vector<std::vector<double>>;

// Lower Cholesky factor of a positive-definite matrix.
Matrix cholesky(const Matrix& a) {
    const size_t n = a.size();
    Matrix l(n, std::vector<double>(n, 0.0));
    for (size_t j = 0; j < n; ++j) {
        double d = a[j][j];
        for (size_t k = 0; k < j; ++k) d -= l[j][k] * l[j][k];
        l[j][j] = std::sqrt(d);
        for (size_t i = j + 1; i < n; ++i) {
            double s = a[i][j];
            for (size_t k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
            l[i][j] = s / l[j][j];
        }
    }
    return l;
}

struct Population {
    std::vector<double> loading, error;  // per variable
    Matrix phi;                          // factor covariances
    Matrix sigma;
};

Population population() {
    Population m;
    for (int j = 0; j < kVars; ++j) {
        m.loading.push_back(j % kPerFactor == 0 ? 1.0 : 0.6 + 0.05 * (j % kPerFactor));
        m.error.push_back(0.3 + 0.01 * j);
    }
    m.phi.assign(kFactors, std::vector<double>(kFactors, 0.0));
    for (int a = 0; a < kFactors; ++a)
        for (int b = 0; b < kFactors; ++b) m.phi[a][b] = a == b ? 1.0 + 0.1 * a : 0.3;
    m.sigma.assign(kVars, std::vector<double>(kVars, 0.0));
    for (int i = 0; i < kVars; ++i)
        for (int j = 0; j < kVars; ++j)
            m.sigma[i][j] = m.loading[i] * m.phi[i / kPerFactor][j / kPerFactor] * m.loading[j] +
                            (i == j ? m.error[i] : 0.0);
    return m;
}

// Rows whose covariance matrix (divisor N - 1) is exactly sigma: centred
// pseudo-random rows, whitened by their own Cholesky factor, then coloured
// by sigma's.  The last column is a note, empty except in the last row.
void write_data(const std::string& name, const Matrix& sigma) {
    uint64_t state = 2024;
    Matrix z(kRows, std::vector<double>(kVars));
    for (auto& row : z)
        for (double& v : row) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            v = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        }
    for (int j = 0; j < kVars; ++j) {
        double mean = 0.0;
        for (const auto& row : z) mean += row[j] / kRows;
        for (auto& row : z) row[j] -= mean;
    }
    Matrix s(kVars, std::vector<double>(kVars, 0.0));
    for (const auto& row : z)
        for (int i = 0; i < kVars; ++i)
            for (int j = 0; j < kVars; ++j) s[i][j] += row[i] * row[j] / (kRows - 1);
    const Matrix lz = cholesky(s), ls = cholesky(sigma);
    std::ofstream out(scratch_dir() / (name + ".csv"));
    out.precision(17);
    for (int j = 0; j < kVars; ++j) out << "x" << j + 1 << ",";
    out << "note\n";
    for (int r = 0; r < kRows; ++r) {
        // w = Lz^-1 z (forward substitution), x = Ls w + 10.
        std::vector<double> w(kVars), x(kVars, 10.0);
        for (int i = 0; i < kVars; ++i) {
            double v = z[r][i];
            for (int k = 0; k < i; ++k) v -= lz[i][k] * w[k];
            w[i] = v / lz[i][i];
        }
        for (int i = 0; i < kVars; ++i)
            for (int k = 0; k <= i; ++k) x[i] += ls[i][k] * w[k];
        for (double v : x) out << v << ",";
        out << (r == kRows - 1 ? "last row" : "") << "\n";
    }
}

std::string path_statement() {
    std::string s = "   path\n";
    for (int f = 0; f < kFactors; ++f) {
        const int first = f * kPerFactor + 1, last = first + kPerFactor - 1;
        s += "      f" + std::to_string(f + 1) + " ===> x" + std::to_string(first) + "-x" +
             std::to_string(last) + " = 1.0 l" + std::to_string(first + 1) + "-l" +
             std::to_string(last) + (f + 1 < kFactors ? ",\n" : ";\n");
    }
    return s;
}

TEST(LargeModelE2e, PerfectFitReturnsThePopulationValues) {
    const Population m = population();
    write_data("perfect24", m.sigma);
    const std::string prog = write_program(
        "perfect24.pelox",
        "proc pelox data=perfect24 method=ml;\n   var x1-x24;\n" + path_statement() + "   pvar " +
            [] {
                std::string s;
                for (int j = 1; j <= kVars; ++j)
                    s += (j > 1 ? ", x" : "x") + std::to_string(j) + " = e" + std::to_string(j);
                return s;
            }() +
            ";\nrun;\n");
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_NEAR(fit_value(r, 203), 0.0, kChiSquareAbs);
    const std::map<std::string, double> est =
        by_parameter(r, {"PATHList", "PATHVarParms", "PATHCovVars"}, "Estimate");
    for (int j = 0; j < kVars; ++j) {
        if (j % kPerFactor != 0) {
            const std::string l = "l" + std::to_string(j + 1);
            ASSERT_EQ(est.count(l), 1u) << l;
            EXPECT_NEAR(est.at(l), m.loading[j], kEstimateRel * m.loading[j]) << l;
        }
        const std::string e = "e" + std::to_string(j + 1);
        ASSERT_EQ(est.count(e), 1u) << e;
        EXPECT_NEAR(est.at(e), m.error[j], kEstimateRel * m.error[j]) << e;
    }
}

// The note column turns character only in its last row: naming it among the
// variables is refused as for any character column.
TEST(LargeModelE2e, ColumnFoundCharacterInItsLastRowIsCharacter) {
    write_data("late_note", population().sigma);
    const std::string prog =
        write_program("late_note.pelox",
                      "proc pelox data=late_note method=ml;\n   var x1-x23 note;\n"
                      "   path f1 ===> x1-x6 = 1.0 l2-l6;\nrun;\n");
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " + prog);
    EXPECT_EQ(r.exit_code, 1) << r.log;
    const std::vector<nlohmann::json> refused = messages(r, 1458);
    ASSERT_EQ(refused.size(), 1u) << r.log;
    EXPECT_EQ(refused[0]["args"][2], "note");
}

}  // namespace
}  // namespace pelox::test
