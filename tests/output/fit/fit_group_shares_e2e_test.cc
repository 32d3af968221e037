// Each group's share of the chi-square in the group fit table: under FIML
// the group's chi-square against its saturated fit, (n_g + m_g)(F_g -
// F_sat,g), over the model's, as under ML n_g F_g over the model's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// Index codes of the fit tables.
constexpr int kCompleteObservations = 101, kIncompleteObservations = 102;
constexpr int kSaturatedFunction = 108, kFitFunction = 201, kModelChiSquare = 203;
constexpr int kShareOfChiSquare = 206;

// Copies the rows [first, last) of an example data set (after its header)
// into member `name` of the scratch library.
void write_rows(const std::string& source, const std::string& name, int first, int last) {
    std::ifstream in(source_path("examples/data/" + source + ".csv"));
    std::ofstream out(scratch_dir() / (name + ".csv"));
    std::string line;
    std::getline(in, line);
    out << line << "\n";
    for (int row = 0; std::getline(in, line); ++row)
        if (row >= first && row < last) out << line << "\n";
}

// A group column of a step's GroupFit table by IndexCode.
std::map<int, double> group_fit(const PeloxRun& r, size_t step, const std::string& group) {
    std::map<int, double> out;
    const nlohmann::json* t = table(r, "GroupFit", step);
    if (t == nullptr) return out;
    const int code = column(*t, "IndexCode"), value = column(*t, group);
    for (const auto& row : (*t)["rows"])
        if (row[value].is_number()) out[row[code].get<int>()] = row[value].get<double>();
    return out;
}

std::string two_groups(const std::string& options, const std::string& first,
                       const std::string& second) {
    return "proc pelox " + options + " gconv=1e-12;\n   group 1 / data=" + first +
           ";\n   group 2 / data=" + second +
           ";\n   model 1 / group=1 2;\n"
           "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
           "        speed ===> x7-x9 = 1.0 l8 l9;\n   nloptions absgconv=1e-12;\nrun;\n";
}

// Two halves of the data with missing values under FIML: each group's share
// is its chi-square against its saturated fit over the model's, and the
// shares add to 100.  On complete data FIML fits as ML with VARDEF=N and
// the model's means, and the groups' shares are ML's (a group's share moves
// with the estimates to first order: both fits converge far inside it).
TEST(FitGroupShares, FimlGroupsShareTheChiSquareAsMlGroupsDo) {
    write_rows("holzinger_swineford_missing", "hsm_first", 0, 150);
    write_rows("holzinger_swineford_missing", "hsm_second", 150, 301);
    write_rows("holzinger_swineford_1939", "hs_first", 0, 150);
    write_rows("holzinger_swineford_1939", "hs_second", 150, 301);
    const PeloxRun r = run_pelox(
        "--work " + scratch_dir().string() + " " +
        write_program("group_shares.pelox",
                      two_groups("method=fiml", "hsm_first", "hsm_second") +
                          two_groups("method=fiml", "hs_first", "hs_second") +
                          two_groups("method=ml vardef=n meanstr", "hs_first", "hs_second")));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t step = 0; step < 3; ++step)
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_OK") << r.log;

    const double chisq = fit_value(r, kModelChiSquare, 0);
    double total = 0.0;
    for (const char* group : {"Group 1", "Group 2"}) {
        SCOPED_TRACE(group);
        const auto g = group_fit(r, 0, group);
        ASSERT_EQ(g.count(kShareOfChiSquare), 1u) << r.log;
        ASSERT_GT(g.at(kIncompleteObservations), 0.0);
        const double own = (g.at(kCompleteObservations) + g.at(kIncompleteObservations)) *
                           (g.at(kFitFunction) - g.at(kSaturatedFunction));
        const double share = g.at(kShareOfChiSquare);
        EXPECT_NEAR(share, 100.0 * own / chisq, tol::kOutputRelation * 100.0);
        total += share;
    }
    EXPECT_NEAR(total, 100.0, tol::kOutputRelation * 100.0);
    for (const char* group : {"Group 1", "Group 2"}) {
        SCOPED_TRACE(group);
        const auto fiml = group_fit(r, 1, group), ml = group_fit(r, 2, group);
        ASSERT_EQ(fiml.count(kShareOfChiSquare) + ml.count(kShareOfChiSquare), 2u) << r.log;
        EXPECT_NEAR(fiml.at(kShareOfChiSquare), ml.at(kShareOfChiSquare), tol::kSameFit * 100.0);
    }
}

}  // namespace
}  // namespace pelox::test
