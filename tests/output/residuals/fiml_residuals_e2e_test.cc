// The residuals of a full-information maximum likelihood fit, run through
// the pelox program: the saturated model's moments take the place of the
// sample moments, and the standardized forms follow the maximum likelihood
// rule with the model-implied moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/output/residuals/residual_folders.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

const std::string kThreeFactor =
    "var x1-x9; path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6, "
    "speed ===> x7-x9 = 1.0 l8 l9;";
const std::string kTight = "nloptions absgconv=1e-12 gconv=1e-14 fconv=1e-16;";

PeloxRun run_program(const std::string& name, const std::string& text) {
    return run_pelox("--work " + scratch_dir().string() + " --lib hs=" +
                     source_path("examples/data") + " " + write_program(name + ".pelox", text));
}

// A printed matrix by its row and column labels.
struct Matrix {
    std::vector<std::string> rows, cols;
    std::vector<std::vector<double>> v;
    double at(const std::string& r, const std::string& c) const {
        size_t i = 0, j = 0;
        while (i < rows.size() && rows[i] != r) ++i;
        while (j < cols.size() && cols[j] != c) ++j;
        return i < rows.size() && j < cols.size() ? v[i][j] : NAN;
    }
};

Matrix printed(const PeloxRun& r, const std::string& name) {
    Matrix m;
    const nlohmann::json* o = matrix_output(r, name);
    if (o == nullptr) return m;
    for (const auto& l : (*o)["row_labels"]) m.rows.push_back(l.get<std::string>());
    for (const auto& l : (*o)["col_labels"]) m.cols.push_back(l.get<std::string>());
    for (const auto& row : *matrix_layer(*o, "")) {
        m.v.emplace_back();
        for (const auto& x : row) m.v.back().push_back(x.is_number() ? x.get<double>() : NAN);
    }
    if (m.rows.empty() && m.v.size() == 1) m.rows.push_back("");
    return m;
}

const std::vector<std::string> kNine = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};

// On complete data FIML is maximum likelihood with divisor N, and its
// saturated moments are the sample moments: the raw and normalized
// residuals are those of METHOD=ML, VARDEF=N, and the saturated means leave
// no mean residual.
TEST(FimlResiduals, CompleteDataMatchMaximumLikelihood) {
    const PeloxRun fiml =
        run_program("fiml_complete",
                    "proc pelox data=hs.holzinger_swineford_1939 method=fiml vardef=n "
                    "residual=norm;\n" +
                        kThreeFactor + "\n" + kTight + "\nrun;\n");
    const PeloxRun ml =
        run_program("ml_complete",
                    "proc pelox data=hs.holzinger_swineford_1939 method=ml vardef=n "
                    "residual=norm;\n" +
                        kThreeFactor + "\n" + kTight + "\nrun;\n");
    ASSERT_EQ(fiml.exit_code, 0) << fiml.log;
    ASSERT_EQ(ml.exit_code, 0) << ml.log;
    EXPECT_EQ(fiml.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(residual_folders(fiml), (std::set<std::string>{"Raw", "Normalized"}));
    for (const char* name : {"RawRes", "NormRes"}) {
        const Matrix f = printed(fiml, name), m = printed(ml, name);
        ASSERT_EQ(f.rows.size(), 10u) << name << "\n" << fiml.log;
        EXPECT_EQ(f.rows.back(), "_MEAN_");
        ASSERT_EQ(m.rows.size(), 9u) << name;
        const double tol = std::string(name) == "RawRes" ? 1e-8 : 1e-6;
        for (const auto& a : kNine) {
            for (const auto& b : kNine)
                EXPECT_NEAR(f.at(a, b), m.at(a, b), tol) << name << " " << a << " " << b;
            EXPECT_NEAR(f.at("_MEAN_", a), 0.0, tol) << name << " " << a;
        }
    }
}

// The OUTSTAT= rows of one type, by _NAME_ and column.
std::map<std::string, std::map<std::string, double>> stat_rows(const std::string& member,
                                                               const std::string& type) {
    std::ifstream in(scratch_dir() / (member + ".csv"));
    std::string line;
    std::vector<std::string> header;
    std::map<std::string, std::map<std::string, double>> out;
    auto split = [](const std::string& s) {
        std::vector<std::string> cells;
        std::stringstream ss(s);
        std::string cell;
        while (std::getline(ss, cell, ',')) cells.push_back(cell);
        return cells;
    };
    if (!std::getline(in, line)) return out;
    header = split(line);
    while (std::getline(in, line)) {
        const auto cells = split(line);
        if (cells.size() < 2 || cells[0] != type) continue;
        for (size_t k = 2; k < cells.size() && k < header.size(); ++k)
            out[cells[1]][header[k]] = cells[k] == "." ? NAN : std::stod(cells[k]);
    }
    return out;
}

// The example's incomplete data: x3, x6, x7 and x8 are never missing, so
// their saturated moments are their sample moments over all 301
// observations (divisor N) and the raw residuals of that block are those
// less the printed predicted moments.  OUTSTAT= holds the printed matrices.
TEST(FimlResiduals, IncompleteDataAgainstTheSaturatedMoments) {
    std::ifstream in(source_path("examples/fiml_missing_data.pelox"));
    std::stringstream text;
    text << in.rdbuf();
    std::string prog = text.str();
    const std::string proc = "data=holzinger_swineford_missing method=fiml gconv=1e-12;";
    const size_t at = prog.find(proc);
    ASSERT_NE(at, std::string::npos);
    prog.replace(at, proc.size(),
                 "data=hs.holzinger_swineford_missing method=fiml gconv=1e-12 residual=norm pcorr "
                 "outstat=fiml_stat;");
    const PeloxRun r = run_program("fiml_example", prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(residual_folders(r), (std::set<std::string>{"Raw", "Normalized"}));

    const PeloxRun sample =
        run_program("fiml_complete_block",
                    "proc pelox data=hs.holzinger_swineford_missing method=ml vardef=n "
                    "pcorr meanstr;\nvar x3 x6 x7 x8; path f ===> x3 x6 x7 x8;\nrun;\n");
    ASSERT_EQ(sample.exit_code, 0) << sample.log;
    const Matrix s = printed(sample, "InCov"), s_mean = printed(sample, "InMean");
    ASSERT_EQ(s.rows.size(), 4u) << sample.log;

    const Matrix raw = printed(r, "RawRes"), norm = printed(r, "NormRes");
    const Matrix pred = printed(r, "PredCov"), pred_mean = printed(r, "PredMean");
    ASSERT_EQ(raw.rows.size(), 10u) << r.log;
    ASSERT_EQ(norm.rows.size(), 10u);
    ASSERT_EQ(pred.rows.size(), 9u);
    // The saturated fit converges to about 1e-9 in its moments.
    constexpr double kTol = 1e-7;
    const std::vector<std::string> block = {"x3", "x6", "x7", "x8"};
    for (const auto& a : block) {
        for (const auto& b : block)
            EXPECT_NEAR(raw.at(a, b), s.at(a, b) - pred.at(a, b), kTol) << a << " " << b;
        EXPECT_NEAR(raw.at("_MEAN_", a), s_mean.at("", a) - pred_mean.at("", a), kTol) << a;
    }
    // Normalized residuals of the block divide by the root of the
    // normal-theory variance (s_ii s_jj + s_ij^2) / N of the predicted
    // moments, N = 301 (FIML divides by N by default, and N counts the
    // incomplete observations too).  Moments of variables with missing
    // values carry less information, so their variances are larger and
    // their normalized residuals smaller than that rule would make them.
    const double n = 301.0;
    auto in_block = [&block](const std::string& v) {
        return std::find(block.begin(), block.end(), v) != block.end();
    };
    bool some_smaller = false;
    for (const auto& a : kNine) {
        for (const auto& b : kNine) {
            const double v = (pred.at(a, a) * pred.at(b, b) + pred.at(a, b) * pred.at(a, b)) / n;
            const double complete_rule = raw.at(a, b) / std::sqrt(v);
            if (in_block(a) && in_block(b)) {
                EXPECT_NEAR(norm.at(a, b), complete_rule, tol::kConvergedEstimates)
                    << a << " " << b;
            } else {
                EXPECT_LE(std::fabs(norm.at(a, b)), std::fabs(complete_rule) + 1e-9)
                    << a << " " << b;
                some_smaller =
                    some_smaller || std::fabs(norm.at(a, b)) < 0.99 * std::fabs(complete_rule);
            }
        }
        const double mean_rule = raw.at("_MEAN_", a) / std::sqrt(pred.at(a, a) / n);
        if (in_block(a)) {
            EXPECT_NEAR(norm.at("_MEAN_", a), mean_rule, tol::kConvergedEstimates) << a;
        }
    }
    EXPECT_TRUE(some_smaller);

    const auto res = stat_rows("fiml_stat", "MAXRES");
    const auto nres = stat_rows("fiml_stat", "MAXNRES");
    ASSERT_EQ(res.size(), 10u) << r.log;
    ASSERT_EQ(nres.size(), 10u);
    for (const auto& a : kNine) {
        for (const auto& b : kNine) {
            EXPECT_NEAR(res.at(a).at(b), raw.at(a, b), tol::kMatrixChain) << a << " " << b;
            EXPECT_NEAR(nres.at(a).at(b), norm.at(a, b), tol::kMatrixChain) << a << " " << b;
        }
        EXPECT_NEAR(res.at("_Mean_").at(a), raw.at("_MEAN_", a), tol::kMatrixChain);
    }
}

// Which forms a FIML fit gets: by default the asymptotically standardized
// residuals; asked for, or without standard errors, the variance-standardized
// ones, which divide by the saturated variances (predicted plus raw
// residual).
TEST(FimlResiduals, FormsOfTheStandardizedResiduals) {
    struct Case {
        const char* name;
        const char* options;
        std::set<std::string> folders;
        int message;
    };
    const Case cases[] = {
        {"fiml_default", "residual", {"Raw", "AsymptoticallyStandardized"}, 0},
        {"fiml_varstand", "residual=varstand pcorr", {"Raw", "VarianceStandardized"}, 0},
        {"fiml_nose", "residual=asystand nose", {"Raw", "VarianceStandardized"}, 2196},
    };
    for (const Case& c : cases) {
        const PeloxRun r = run_program(
            c.name, std::string("proc pelox data=hs.holzinger_swineford_missing method=fiml ") +
                        c.options + ";\n" + kThreeFactor + "\n" + kTight + "\nrun;\n");
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.log;
        EXPECT_NE(r.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << c.name;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(residual_folders(r), c.folders) << c.name << "\n" << r.log;
        if (c.message != 0) {
            EXPECT_EQ(messages(r, c.message).size(), 1u) << c.name;
        }
        if (matrix_output(r, "PredCov") == nullptr) continue;
        const Matrix raw = printed(r, "RawRes"), std = printed(r, "VarStdRes");
        const Matrix pred = printed(r, "PredCov");
        ASSERT_EQ(std.rows.size(), 10u) << r.log;
        for (const auto& a : kNine) {
            for (const auto& b : kNine) {
                const double v = (pred.at(a, a) + raw.at(a, a)) * (pred.at(b, b) + raw.at(b, b));
                EXPECT_NEAR(std.at(a, b), raw.at(a, b) / std::sqrt(v), tol::kOutputRelation)
                    << a << " " << b;
            }
        }
    }
}

// Two variables never observed together leave their covariance without
// information: the standardized forms are left out with a warning, the raw
// residuals stay and the step still ends without a problem.
TEST(FimlResiduals, PairNeverObservedTogether) {
    std::ofstream csv(scratch_dir() / "fiml_no_pair.csv");
    csv << "x1,x2,x3\n";
    for (int i = 0; i < 60; ++i) {
        const double a = std::sin(1.3 * i), b = std::cos(0.7 * i + 0.4);
        const double c = a + b + 0.5 * std::sin(2.9 * i + 1.0);
        if (i % 2 != 0)
            csv << a << ",," << c << "\n";
        else
            csv << "," << b << "," << c << "\n";
    }
    csv.close();
    const PeloxRun r = run_program("fiml_no_pair",
                                   "proc pelox data=fiml_no_pair method=fiml residual;\n"
                                   "path x1 ===> x3, x2 ===> x3;\nrun;\n");
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_NE(r.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto m = messages(r, 2199);
    ASSERT_EQ(m.size(), 1u) << r.log;
    EXPECT_NE(m[0]["text"].get<std::string>().find("asymptotically standardized"),
              std::string::npos);
    EXPECT_EQ(residual_folders(r), (std::set<std::string>{"Raw"}));
}

}  // namespace
}  // namespace pelox::test
