// Ranking of case distances against the definitions: bounded lists, ranks,
// departure counts, percentile regions and critical values.
#include "output/diagnostics/case_ranking.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "core/data/missing.h"
#include "output/diagnostics/case_diagnostic_tables.h"

using pelox::core::WorkVector;
using namespace pelox::output;

namespace {

// The critical values come from the normal and chi-square quantile searches, which stop near 1e-9.
constexpr double kQuantileTol = 1e-8;

TEST(CaseRanking, KeepsTheLargestByMagnitudeEarlierCasesFirst) {
    const double values[] = {1.0, -3.0, 2.0, 3.0, 0.5, -2.0};
    double kept[4], second[4];
    int32_t cases[4];
    int count = 0;
    for (int k = 0; k < 6; ++k)
        keep_largest_by_magnitude(&count, 4, kept, second, cases, values[k], 10.0 * k, nullptr, 0.0,
                                  k + 1);
    ASSERT_EQ(count, 4);
    // |-3| of case 2 and |3| of case 4 tie: the earlier case stays ahead;
    // likewise 2 (case 3) before -2 (case 6).
    EXPECT_EQ(std::vector<int32_t>(cases, cases + 4), (std::vector<int32_t>{2, 4, 3, 6}));
    EXPECT_EQ(std::vector<double>(kept, kept + 4), (std::vector<double>{-3.0, 3.0, 2.0, -2.0}));
    EXPECT_EQ(second[0], 10.0);
    EXPECT_EQ(second[3], 50.0);
}

// The ranks by their definition: 1 plus the number of non-missing distances
// that are smaller, or equal and later.
std::vector<int32_t> ranks_by_definition(const std::vector<double>& d) {
    std::vector<int32_t> r(d.size(), -1);
    for (size_t i = 0; i < d.size(); ++i) {
        if (is_missing(d[i])) continue;
        int rank = 1;
        for (size_t j = 0; j < d.size(); ++j)
            if (j != i && !is_missing(d[j]) && (d[j] < d[i] || (d[j] == d[i] && j > i))) ++rank;
        r[i] = rank;
    }
    return r;
}

std::vector<int32_t> ranks_of(const std::vector<double>& d) {
    const WorkVector<int32_t> r = rank_distances(d.data(), static_cast<int64_t>(d.size()));
    return std::vector<int32_t>(r.begin(), r.end());
}

TEST(CaseRanking, RanksMatchTheirDefinitionWithTiesAndMissingValues) {
    const std::vector<double> small = {2.0, 1.0, missing_value(), 2.0, 0.0};
    EXPECT_EQ(ranks_of(small), (std::vector<int32_t>{4, 2, -1, 3, 1}));
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> level(0, 9);
    std::vector<double> d(500);
    for (double& x : d) {
        const int v = level(gen);
        x = v == 0 ? missing_value() : v * 0.25;
    }
    EXPECT_EQ(ranks_of(d), ranks_by_definition(d));
}

TEST(CaseRanking, DepartureCountsAndRegions) {
    const struct {
        double n;
        int k;
    } counts[] = {{24, 2}, {25, 3}, {95, 10}, {1000000, 10}, {4, 0}};
    for (const auto& c : counts) EXPECT_EQ(departure_count(c.n), c.k) << c.n;
    const struct {
        double p;
        int region;
    } regions[] = {{0.01, 1}, {0.05, 2}, {0.2, 3}, {0.35, 4}, {0.7, 5}, {0.92, 6}, {0.95, 7}};
    for (const auto& r : regions) EXPECT_EQ(percentile_region(r.p), r.region) << r.p;
}

TEST(CaseRanking, CriticalValues) {
    // The normal 0.995 quantile, and the chi-square 0.99 quantile with 2 df
    // (-2 ln 0.01).
    EXPECT_NEAR(case_critical_value(0.01, 1), 2.5758293035489, kQuantileTol);
    EXPECT_NEAR(case_critical_value(0.01, 2), std::sqrt(-2.0 * std::log(0.01)), kQuantileTol);
    const double none = std::numeric_limits<double>::max();
    EXPECT_EQ(case_critical_value(0.0, 1), none);
    // Alpha 1: the quantile of probability 0, so every case is flagged.
    EXPECT_EQ(case_critical_value(1.0, 1), 0.0);
    EXPECT_EQ(case_critical_value(0.01, 0), none);
}

}  // namespace
