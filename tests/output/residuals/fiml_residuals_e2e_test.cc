// The residuals of a full-information maximum likelihood fit, run through
// the pelox program: the saturated model's moments take the place of the
// sample moments, and the standardized forms follow the maximum likelihood
// rule with the model-implied moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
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

Matrix printed_matrix(const nlohmann::json& o) {
    Matrix m;
    for (const auto& l : o["row_labels"]) m.rows.push_back(l.get<std::string>());
    for (const auto& l : o["col_labels"]) m.cols.push_back(l.get<std::string>());
    for (const auto& row : *matrix_layer(o, "")) {
        m.v.emplace_back();
        for (const auto& x : row) m.v.back().push_back(x.is_number() ? x.get<double>() : NAN);
    }
    if (m.rows.empty() && m.v.size() == 1) m.rows.push_back("");
    return m;
}

Matrix printed(const PeloxRun& r, const std::string& name) {
    const nlohmann::json* o = matrix_output(r, name);
    return o == nullptr ? Matrix{} : printed_matrix(*o);
}

// Every group's matrix of this name, in the order printed.
std::vector<Matrix> printed_by_group(const PeloxRun& r, const std::string& name) {
    std::vector<Matrix> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "matrix" && o["name"] == name) out.push_back(printed_matrix(o));
    return out;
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

// A CSV file with each column k multiplied by scale(k) and moved by
// shift(k), empty cells left empty.
void write_changed_csv(const std::string& from, const std::string& to,
                       const std::function<double(int)>& scale,
                       const std::function<double(int)>& shift) {
    std::ifstream in(from);
    std::ofstream out(to);
    std::string line;
    std::getline(in, line);
    out << line << "\n";
    out.precision(17);
    while (std::getline(in, line)) {
        std::stringstream cells(line);
        std::string cell;
        for (int k = 0; std::getline(cells, cell, ','); ++k) {
            if (k > 0) out << ",";
            if (!cell.empty()) out << std::stod(cell) * scale(k) + shift(k);
        }
        if (!line.empty() && line.back() == ',') out << ",";
        out << "\n";
    }
}

// lavaan 0.6.14's residuals(fit, type = "standardized") of the same fits
// (missing = "ml", default settings, largest gradient element 2e-7), each
// group's lower triangle row by row, then its means.
const std::vector<double> kSurveyLavaan = {
    -0.038497, -0.549535, 0.120915,  -0.759568, 1.438067,  0.136270,  1.543057,
    -1.240384, -0.531335, -0.036965, 0.549080,  1.555263,  0.981349,  0.605815,
    0.205275,  -0.588699, 0.696765,  0.703200,  -0.008646, -1.799682, 0.156395,
    -0.709015, -0.974103, -2.019228, -0.671504, 0.357060,  1.589081,  -0.023180,
    -0.672047, 0.788472,  -0.844565, 0.104500,  -1.404789, 0.395597,  -0.503188};
const std::vector<double> kHalvesLavaan[2] = {
    {0.572404,  -0.512839, -0.023404, -0.504912, 1.483109,  -0.619585, 2.219832,  -1.390212,
     -2.096262, -0.206843, 0.836777,  -0.587444, -3.402949, 2.130280,  2.424780,  1.845894,
     -0.084335, -1.642000, -1.534775, 0.551468,  -1.407020, -1.737058, -2.789956, -1.826232,
     2.203934,  0.125675,  0.938582,  0.132516,  -0.620023, -0.415065, -0.160124, -1.103559,
     -1.286223, -0.153372, 0.378621,  -0.629006, 3.019599,  2.051193,  2.921652,  -0.431330,
     0.098819,  0.426546,  0.427526,  -0.306199, 0.365522,  -0.448183, 0.281941,  0.0,
     3.374454,  -0.378648, 0.0,       0.0,       0.0,       0.220967},
    {-0.651546, -1.233799, 0.122556,  -0.147187, 1.633083,  0.959594,  -0.236102, 0.823762,
     0.549250,  0.090497,  -1.025150, -1.026933, -0.356215, -1.212226, -1.509375, -0.074620,
     0.509958,  1.700522,  1.994360,  0.210194,  2.602571,  -2.398874, -1.254673, -2.144950,
     0.395176,  0.985990,  0.415435,  -0.236627, 0.178019,  -0.448620, -0.052348, -2.540839,
     -0.375260, -1.527757, 1.728590,  0.494400,  2.995737,  0.431403,  1.880123,  1.791690,
     2.766420,  1.288644,  -1.653248, -1.170385, -0.275962, -0.722836, -0.736071, 0.0,
     -0.652062, -2.867171, 0.0,       0.0,       0.0,       -1.451282}};

// lavaan's at the estimates of a fit converged to a gradient of 1e-9 (the
// first 300 rows of a simulated two-factor CFA, 10% of the values missing
// completely at random): the same fit left at lavaan's default convergence
// (largest gradient element 4.6e-7) moves the means' z values by up to
// 7.4e-4, for the residual of a mean is the difference of two estimates
// that nearly agree (its standard error is 1e-3 of the variable's
// deviation), and every intercept's last digits count in it.
const std::vector<double> kCfa300Lavaan = {
    0.170738,  -0.220666, -0.113213, 0.167557,  -0.142512, -0.042599, 0.078271,  -0.031741,
    -0.039026, -0.041862, -1.019828, 0.208687,  -0.339694, -0.457891, -0.338763, 0.091789,
    1.279361,  0.077771,  -0.622378, 1.143330,  -0.038237, -0.378238, -0.728284, -0.135638,
    -0.011320, 0.642522,  -1.739142, 0.206457,  0.400504,  -0.641893, -0.768758, -0.258267,
    0.242786,  0.442098,  0.923265,  0.061662,  1.249110,  1.318736,  0.751974,  1.256679,
    -0.838037, -0.076783, -0.210580, -0.865182, 0.253515,  -0.745462, -0.702012, 0.381013,
    0.122633,  0.950006,  0.901679,  -0.976609, -0.461666, -0.495549};

// Under FIML with incomplete data the residual is the saturated (EM) moment
// less the model's, and its variance that of the saturated estimate less
// the model's part: every element of the asymptotically standardized
// matrix, means and the elements a complete-data fit reproduces exactly
// among them, is lavaan's, in one group (a survey's items on a 1-7 scale,
// 8% of the answers missing) and in two with loadings equal across them
// (the halves of the tests with gaps), to the digits lavaan's default
// convergence leaves; and to the six decimals lavaan printed at estimates
// converged as pelox's are (a two-factor CFA with 10% missing; at lavaan's
// own default convergence its means' z values were up to 2e-3 away).  In other units (a unit for
// each variable, and origins moved) the standardized residuals stay, the raw ones move with the
// units, and the averages and the ranking read the matrix printed.
TEST(FimlResiduals, AsymptoticallyStandardizedAgainstLavaan) {
    const std::string halves_model =
        "path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6, "
        "speed ===> x7-x9 = 1.0 l8 l9;\n";
    struct Case {
        const char* name;
        std::vector<std::string> files;  // the data, one file per group
        std::string program;             // with data names d1, d2
        std::vector<const std::vector<double>*> lavaan;
        std::vector<std::string> vars;
        // How near lavaan's numbers are to the fit's: their convergence
        // and their printed digits.
        double tolerance;
    };
    const std::string survey = source_path("tests/output/residuals/data/survey_items.csv");
    const std::string hsm = source_path("examples/data/holzinger_swineford_missing.csv");
    const Case cases[] = {
        {"survey",
         {survey},
         "proc pelox data=d1 method=fiml residual;\n"
         "path qual ===> q1-q4 = 1.0 lq2 lq3 lq4, trust ===> t1-t3 = 1.0 lt2 lt3;\n",
         {&kSurveyLavaan},
         {"q1", "q2", "q3", "q4", "t1", "t2", "t3"},
         2e-4},
        {"halves",
         {hsm, hsm},
         "proc pelox method=fiml residual;\ngroup 1 / data=d1;\ngroup 2 / data=d2;\n"
         "model 1 / group=1;\n" +
             halves_model + "model 2 / group=2;\n" + halves_model,
         {&kHalvesLavaan[0], &kHalvesLavaan[1]},
         kNine,
         2e-4},
        {"cfa300",
         {source_path("tests/output/residuals/data/cfa_mcar300.csv")},
         "proc pelox data=d1 method=fiml residual;\n"
         "path f1 ===> y1-y3 = 1.0 l2 l3, f2 ===> y4-y9 = 1.0 l5-l9;\n",
         {&kCfa300Lavaan},
         {"y1", "y2", "y3", "y4", "y5", "y6", "y7", "y8", "y9"},
         2e-6},
    };
    struct Units {
        const char* name;
        std::function<double(int)> scale, shift;
    };
    const Units units[] = {
        {"own", [](int) { return 1.0; }, [](int) { return 0.0; }},
        {"mixed",
         [](int k) {
             const double f[9] = {0.0073, 41000.0, 0.25, 8.0, 0.0073, 1.0, 41000.0, 3.0, 0.5};
             return f[k];
         },
         [](int k) { return k % 3 == 0 ? 1e4 : (k % 3 == 1 ? -250.0 : 0.0); }},
    };
    for (const Case& c : cases) {
        std::vector<Matrix> own_raw;
        for (const Units& u : units) {
            const std::string tag = std::string(c.name) + "_" + u.name;
            // The halves: the first 150 observations, then the other 151.
            for (size_t f = 0; f < c.files.size(); ++f) {
                const std::string all = (scratch_dir() / (tag + "_all.csv")).string();
                write_changed_csv(c.files[f], all, u.scale, u.shift);
                std::ifstream in(all);
                std::ofstream out(scratch_dir() / (tag + "_d" + std::to_string(f + 1) + ".csv"));
                std::string line;
                std::getline(in, line);
                out << line << "\n";
                for (int row = 0; std::getline(in, line); ++row)
                    if (c.files.size() == 1 || (f == 0) == (row < 150)) out << line << "\n";
            }
            std::string prog = c.program + kTight + "\nrun;\n";
            for (const char* d : {"d1", "d2"})
                for (size_t at = prog.find(std::string("=") + d); at != std::string::npos;
                     at = prog.find(std::string("=") + d, at + 1))
                    prog.replace(at + 1, 2, tag + "_" + d);
            const PeloxRun r = run_program(tag, prog);
            ASSERT_EQ(r.exit_code, 0) << tag << "\n" << r.log;
            EXPECT_NE(r.log.find("PELOX_OPT=OPT_OK"), std::string::npos) << tag;
            const std::vector<Matrix> z = printed_by_group(r, "AsymStdRes");
            const std::vector<Matrix> raw = printed_by_group(r, "RawRes");
            ASSERT_EQ(z.size(), c.lavaan.size()) << tag << "\n" << r.log;
            ASSERT_EQ(raw.size(), c.lavaan.size()) << tag;
            for (size_t g = 0; g < z.size(); ++g) {
                const std::vector<double>& ref = *c.lavaan[g];
                size_t k = 0;
                double sum_abs = 0.0, largest = 0.0;
                for (size_t i = 0; i <= c.vars.size(); ++i) {
                    const bool mean = i == c.vars.size();
                    for (size_t j = 0; j < (mean ? c.vars.size() : i + 1); ++j, ++k) {
                        const std::string row = mean ? "_MEAN_" : c.vars[i];
                        const double v = z[g].at(row, c.vars[j]);
                        EXPECT_NEAR(v, ref[k], c.tolerance * std::max(1.0, std::fabs(ref[k])))
                            << tag << " group " << g + 1 << " " << row << " " << c.vars[j];
                        sum_abs += std::fabs(v);
                        largest = std::max(largest, std::fabs(v));
                        if (std::string(u.name) == "own") continue;
                        // Raw residuals move with the product of the units.
                        const double unit = u.scale(static_cast<int>(j)) *
                                            (mean ? 1.0 : u.scale(static_cast<int>(i)));
                        const double own = own_raw[g].at(row, c.vars[j]);
                        EXPECT_NEAR(raw[g].at(row, c.vars[j]) / unit, own,
                                    1e-6 * std::max(std::fabs(own), 1e-3))
                            << tag << " raw " << row << " " << c.vars[j];
                    }
                }
                ASSERT_EQ(k, ref.size());
                if (g > 0) continue;
                const nlohmann::json* ave = table(r, "AveAsymStdRes");
                const nlohmann::json* rank = table(r, "RankAsymStdRes");
                ASSERT_NE(ave, nullptr) << tag;
                ASSERT_NE(rank, nullptr) << tag;
                EXPECT_NEAR((*ave)["rows"][0][column(*ave, "AveResValue")].get<double>(),
                            sum_abs / static_cast<double>(k), 1e-12 * sum_abs)
                    << tag;
                EXPECT_NEAR(std::fabs((*rank)["rows"][0][column(*rank, "Residual")].get<double>()),
                            largest, 1e-12 * largest)
                    << tag;
            }
            if (std::string(u.name) == "own") own_raw = raw;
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
