// FIML case data through both group data passes: available-case moments of
// groups with fewer than two complete observations, the checks for
// variables never observed or constant, the pair counts, the step's total N
// and the group's output folder.  Expected values are computed here from
// the data directly.
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/output/output_folders.h"
#include "data/fiml_available_cases.h"
#include "host/output/output_system.h"
#include "host/output/render.h"
#include "test_util.h"
#include "tests/data/fp_traps_on.h"
#include "tests/data/moments_fixture.h"

using pelox::core::open_output_manager;
using pelox::core::release_output_manager;
using namespace pelox::data;
using pelox::frame::describe_group_data;

namespace pelox::test {
namespace {

// Available-case sums over a handful of observations: a few epsilons.
constexpr double kFimlCaseDataSumTol = 1e-14;

using Row = std::vector<double>;  // NaN marks a missing cell

std::string csv_of(const std::vector<std::string>& header, const std::vector<Row>& rows) {
    std::string s;
    for (size_t k = 0; k < header.size(); ++k) s += (k ? "," : "") + header[k];
    s += "\n";
    for (const Row& r : rows) {
        for (size_t k = 0; k < r.size(); ++k) {
            s += k ? "," : "";
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.17g", r[k]);
            s += std::isnan(r[k]) ? std::string(".") : std::string(buf);
        }
        s += "\n";
    }
    return s;
}

class FimlCaseData : public MomentsTest {
  protected:
    void SetUp() override {
        MomentsTest::SetUp();
        ps_ptr->method = METHOD_FIML;
        vardef("N");
    }
    std::vector<std::string> args_of(int number) {
        std::vector<std::string> out;
        for (const auto& m : host_.log().messages())
            if (m.catalogue == 352 && m.number == number)
                out.push_back(m.args.size() > 1 ? m.args[1] : "");
        return out;
    }
};

constexpr double kNa = NAN;

TEST_F(FimlCaseData, OneCompleteObservationGivesAvailableCaseMoments) {
    // a, b, c, frequency.  One complete observation (it joins the sums),
    // a frequency of 2, an empty row and a row with a bad frequency.
    const std::vector<Row> rows = {{1, 2, 3, 1},       {2, kNa, 1, 2},  {4, 1, kNa, 1},
                                   {kNa, 3, 2, 1},     {3, 5, kNa, 1},  {kNa, kNa, 4, 1},
                                   {kNa, kNa, kNa, 1}, {5, kNa, 6, 0.5}};
    write_file("pw.csv", csv_of({"a", "b", "c", "f"}, rows));
    group("pw", {{"a", 1}, {"b", 2}, {"c", 3}}, {}, 4);
    {
        FpTrapsOn traps;
        ASSERT_EQ(run_passes(), 0);
    }
    // The observations that count: a valid frequency and some value present.
    std::vector<Row> used;
    for (const Row& r : rows) {
        const bool any = !std::isnan(r[0]) || !std::isnan(r[1]) || !std::isnan(r[2]);
        if (any && r[3] >= 1.0) used.push_back(r);
    }
    auto present = [](const Row& r, int i) { return !std::isnan(r[i]); };
    auto sum = [&](int i, int j, auto term) {
        double s = 0.0;
        for (const Row& r : used)
            if (present(r, i) && present(r, j)) s += std::floor(r[3]) * term(r);
        return s;
    };
    double mean[3], sd[3];
    for (int i = 0; i < 3; ++i) {
        const double n = sum(i, i, [](const Row&) { return 1.0; });
        mean[i] = sum(i, i, [&](const Row& r) { return r[i]; }) / n;
        sd[i] = std::sqrt(
            sum(i, i, [&](const Row& r) { return (r[i] - mean[i]) * (r[i] - mean[i]); }) / n);
    }
    const auto got = cov();
    const auto mu = means();
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(rel_diff(mu[i], mean[i]), kFimlCaseDataSumTol) << i;
        // The pairwise matrix of these data is not positive definite; the
        // silent automatic ridge only raises the variances.
        EXPECT_GT(got[i * (i + 3) / 2], sd[i] * sd[i]);
        for (int j = 0; j < i; ++j) {
            const double cij =
                sum(i, j, [&](const Row& r) { return (r[i] - mean[i]) * (r[j] - mean[j]); });
            const double vi =
                sum(i, j, [&](const Row& r) { return (r[i] - mean[i]) * (r[i] - mean[i]); });
            const double vj =
                sum(i, j, [&](const Row& r) { return (r[j] - mean[j]) * (r[j] - mean[j]); });
            EXPECT_LT(rel_diff(got[i * (i + 1) / 2 + j], cij / std::sqrt(vi * vj) * sd[i] * sd[j]),
                      kFimlCaseDataSumTol);
            // The single complete observation is in the counts already; N is not added again.
            EXPECT_EQ(g_.pair_counts[i * (i + 1) / 2 + j],
                      sum(i, j, [](const Row&) { return 1.0; }));
        }
    }
    // Positive definite after the ridge: leading minors positive.
    const double m2 = got[0] * got[2] - got[1] * got[1];
    const double m3 = got[0] * (got[2] * got[5] - got[4] * got[4]) -
                      got[1] * (got[1] * got[5] - got[4] * got[3]) +
                      got[3] * (got[1] * got[4] - got[2] * got[3]);
    EXPECT_GT(m2, 0.0);
    EXPECT_GT(m3, 0.0);
    EXPECT_EQ(logged(352, 2021), 0);
    // N = 1 complete observation plus the 6 frequencies of the incomplete ones.
    EXPECT_EQ(ps_ptr->total_nobs, 7.0);
}

TEST_F(FimlCaseData, PairCountsAddTheCompleteObservationsAndTotalNStartsPerByGroup) {
    write_file("pc.csv", "a,b\n1,2\n2,1\n3,5\n4,.\n.,7\n.,8\n");
    group("pc", {{"a", 1}, {"b", 2}});
    FpTrapsOn traps;
    for (int by = 0; by < 2; ++by) {
        ASSERT_EQ(run_passes(), 0);
        // Incomplete: a once, b twice; N = 3 complete in every element.
        EXPECT_EQ(g_.pair_counts[0], 4.0);
        EXPECT_EQ(g_.pair_counts[1], 3.0);
        EXPECT_EQ(g_.pair_counts[2], 5.0);
        EXPECT_EQ(ps_ptr->total_nobs, 6.0) << by;
    }
}

TEST_F(FimlCaseData, PairCountsStayExactAfterThePairwiseMoments) {
    // 49 is the first count whose reciprocal does not invert back exactly.
    std::string csv = "a,b,c\n";
    for (int k = 0; k < 49; ++k)
        csv += std::to_string(k % 5) + "," + std::to_string(k % 7) + ",.\n";
    for (int k = 0; k < 3; ++k) csv += ".,.," + std::to_string(k) + "\n";
    write_file("p49.csv", csv);
    group("p49", {{"a", 1}, {"b", 2}, {"c", 3}});
    FpTrapsOn traps;
    ASSERT_EQ(run_passes(), 0);
    EXPECT_EQ(g_.pair_counts[0], 49.0);
    EXPECT_EQ(g_.pair_counts[1], 49.0);
    EXPECT_EQ(g_.pair_counts[2], 49.0);
    EXPECT_EQ(g_.pair_counts[5], 3.0);
    EXPECT_EQ(g_.pair_counts[3], 0.0);
    // Never together: zero covariance.
    EXPECT_EQ(cov()[3], 0.0);
}

TEST_F(FimlCaseData, VariablesNeverObservedOrConstantAreReported) {
    struct Case {
        const char* name;
        int method;
        const char* csv;
        int result;
        int message;  // 0: none of 1704, 1705, 1707
    };
    const Case cases[] = {
        {"neverobs", METHOD_FIML, "a,b,c\n1,2,.\n2,.,.\n.,3,.\n", 1, 1705},
        {"constinc", METHOD_FIML, "a,b,c\n1,.,5\n2,3,.\n.,4,5\n3,.,5\n", 0, 1704},
        {"constall", METHOD_FIML, "a,b,c\n1,2,5\n2,4,5\n3,.,5\n.,1,5\n", 0, 1704},
        {"constdiff", METHOD_FIML, "a,b,c\n1,2,5\n2,4,5\n3,.,6\n.,1,6\n", 0, 0},
        // Spread is judged against the variable's own size, whatever its units.
        {"tinyvaries", METHOD_FIML, "a,b,c\n1,2,5e-7\n2,4,6e-7\n3,.,4e-7\n.,1,7e-7\n", 0, 0},
        {"largeconst", METHOD_FIML,
         "a,b,c\n1,2,123456789.25\n2,4,123456789.25\n3,.,123456789.25\n.,1,123456789.25\n", 0,
         1704},
        {"onlycomp", METHOD_FIML, "a,b,c\n1,2,5\n2,4,5\n3,.,.\n.,1,.\n", 0, 1704},
        {"lsone", METHOD_LSFIML, "a,b,c\n1,2,3\n2,.,1\n.,3,2\n4,1,.\n", 1, 1707},
        {"fimlone", METHOD_FIML, "a,b,c\n1,2,3\n2,.,1\n.,3,2\n4,1,.\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ps_ptr->method = c.method;
        write_file(std::string(c.name) + ".csv", c.csv);
        group(c.name, {{"a", 1}, {"b", 2}, {"c", 3}});
        const int before[3] = {logged(352, 1704), logged(352, 1705), logged(352, 1707)};
        {
            FpTrapsOn traps;
            ASSERT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 0);
            EXPECT_EQ(describe_group_data(current_procstate(), &g_, {GroupUse::fitted, true}),
                      c.result);
        }
        const int after[3] = {logged(352, 1704), logged(352, 1705), logged(352, 1707)};
        const int numbers[3] = {1704, 1705, 1707};
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(after[k] - before[k], numbers[k] == c.message ? 1 : 0) << numbers[k];
        if (c.message == 1704 || c.message == 1705) {
            EXPECT_EQ(args_of(c.message).back(), "c");
        }
    }
}

TEST_F(FimlCaseData, NeverObservedVariablesAreNamedByTheCountCheck) {
    write_file("nv.csv", "a,b,c\n1,2,.\n2,.,.\n.,3,.\n");
    group("nv", {{"a", 1}, {"b", 2}, {"c", 3}});
    FpTrapsOn traps;
    ASSERT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 0);
    EXPECT_EQ(check_zero_variances(&g_), 1);
    EXPECT_EQ(pairwise_moments(&g_), 1);
    EXPECT_EQ(args_of(1701), (std::vector<std::string>{"c", "c"}));
}

TEST_F(FimlCaseData, AReadFailureInACaseDataPassFailsTheGroup) {
    write_file("rf.csv", "a,b\n1,2\n2,1\n3,5\n4,.\n.,7\n");
    group("rf", {{"a", 1}, {"b", 2}});
    ASSERT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 0);
    host_.fail_service("data_read", 2);
    EXPECT_EQ(describe_group_data(current_procstate(), &g_, {GroupUse::fitted, true}), 1);
    EXPECT_TRUE(log_has("injected failure"));
}

TEST_F(FimlCaseData, AnAutomaticRidgeMakesASingularMatrixPositiveDefiniteSilently) {
    // [[1, 1], [1, 1]]: smallest eigenvalue 0, one step h = 0.001 reaches
    // the target, and the next search finds no further step.
    write_file("ar.csv", "a,b\n1,1\n");
    group("ar", {{"a", 1}, {"b", 2}});
    const double ones[3] = {1.0, 1.0, 1.0}, zeros[2] = {0.0, 0.0};
    load_group_moments(&g_, ones, zeros);
    EXPECT_EQ(auto_ridge(&g_), -1);
    const double h = 0.001;
    EXPECT_DOUBLE_EQ(cov()[0], 1.0 + h * (1.0 + 1e-8 * h));
    EXPECT_EQ(cov()[1], 1.0);
    EXPECT_EQ(logged(352, 2021), 0);
    // Smallest eigenvalue 0.2: nothing to do.
    const double pd[3] = {1.0, 0.8, 1.0};
    load_group_moments(&g_, pd, zeros);
    EXPECT_EQ(auto_ridge(&g_), 0);
    EXPECT_EQ(cov()[0], 1.0);
}

TEST_F(FimlCaseData, ANumberedGroupThatPrintsGetsItsOwnFolder) {
    ps_ptr->method = METHOD_ML;
    ASSERT_EQ(open_output_manager(ps_ptr), 0);
    write_file("gf.csv", "a,b\n1,2\n2,1\n3,5\n4,4\n");
    struct Case {
        int number;
        bool simple;
        bool folder;
    };
    const Case cases[] = {{2, true, true}, {0, true, false}, {3, false, false}};
    for (const Case& c : cases) {
        group("gf", {{"a", 1}, {"b", 2}});
        g_.number = c.number;
        opt_set(&node_, procopt::kSimple, c.simple);
        ASSERT_EQ(run_passes(), 0);
        EXPECT_EQ(ps_ptr->group_folder, nullptr);
    }
    std::vector<nlohmann::json> folders;
    const auto* doc = host_.output().latest_document();
    ASSERT_NE(doc, nullptr);
    const nlohmann::json json = host::output::render_json(*doc);
    for (const auto& o : json["objects"])
        if (o["type"] == "folder") folders.push_back(o);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]["name"], "Group2");
    EXPECT_EQ(folders[0]["label"], "Group 2");
    EXPECT_EQ(folders[0]["mode"], 1);
    release_output_manager(ps_ptr);
}

}  // namespace
}  // namespace pelox::test
