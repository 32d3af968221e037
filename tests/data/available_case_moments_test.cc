// The available-case accumulator against pairwise moments computed here
// directly, pair by pair, on a small data set with missing values.
#include "data/available_case_moments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "test_util.h"
#include "tests/data/fp_traps_on.h"

using namespace pelox::data;

namespace pelox::test {
namespace {

// Sums of a handful of small numbers: a few epsilons of rounding.
constexpr double kSumTol = 1e-14;

struct Obs {
    std::vector<double> x;  // missing where absent
    double f;
};

double miss() { return missing_value(); }
bool has(const Obs& o, int i) { return !is_missing(o.x[i]); }

// p = 3; frequencies already integral and valid.
std::vector<Obs> sample() {
    return {{{1, 2, 3}, 1},      {{2, miss(), 1}, 2}, {{4, 1, miss()}, 1},
            {{miss(), 3, 2}, 1}, {{3, 5, miss()}, 1}, {{miss(), miss(), 4}, 1}};
}

void run_mode(const std::vector<Obs>& data, double* c, double* b, double* pm, double* q, int mode) {
    for (const Obs& o : data) {
        std::vector<uint8_t> present;
        for (size_t i = 0; i < o.x.size(); ++i)
            present.push_back(has(o, static_cast<int>(i)) ? 1 : 0);
        accumulate_observation(c, b, pm, q, o.f, o.x.data(), present.data(),
                               static_cast<int>(o.x.size()), mode);
    }
}

TEST(AvailableCaseMoments, PairwiseCovariancesMatchTheirDefinition) {
    FpTrapsOn traps;
    const auto data = sample();
    constexpr int p = 3, n = 6;
    std::vector<double> counts(n, 0.0), recip(n), b(p, 0.0), pm(p * p, 0.0), q(n, 0.0);
    run_mode(data, counts.data(), nullptr, nullptr, nullptr, CASESUM_COUNTS);
    reciprocal_counts(counts.data(), recip.data(), n);
    run_mode(data, recip.data(), b.data(), nullptr, nullptr, CASESUM_MEANS);
    run_mode(data, recip.data(), b.data(), pm.data(), q.data(), CASESUM_CROSS);
    finish_pairwise_covariances(pm.data(), q.data(), p);

    // Direct definitions: available-case means and standard deviations over
    // the observations where a variable is present; the correlation of a
    // pair over the observations where both are present.
    auto sum_over = [&](int i, int j, auto term) {
        double s = 0.0;
        for (const Obs& o : data)
            if (has(o, i) && has(o, j)) s += o.f * term(o);
        return s;
    };
    std::vector<double> mean(p), sd(p);
    for (int i = 0; i < p; ++i) {
        const double ni = sum_over(i, i, [](const Obs&) { return 1.0; });
        EXPECT_EQ(counts[i * (i + 3) / 2], ni);
        mean[i] = sum_over(i, i, [&](const Obs& o) { return o.x[i]; }) / ni;
        sd[i] = std::sqrt(
            sum_over(i, i, [&](const Obs& o) { return (o.x[i] - mean[i]) * (o.x[i] - mean[i]); }) /
            ni);
        EXPECT_LT(rel_diff(b[i], mean[i]), kSumTol) << i;
        EXPECT_LT(rel_diff(q[i * (i + 3) / 2], sd[i] * sd[i]), kSumTol) << i;
    }
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < i; ++j) {
            auto d = [&](const Obs& o, int k) { return o.x[k] - mean[k]; };
            const double cij = sum_over(i, j, [&](const Obs& o) { return d(o, i) * d(o, j); });
            const double vi = sum_over(i, j, [&](const Obs& o) { return d(o, i) * d(o, i); });
            const double vj = sum_over(i, j, [&](const Obs& o) { return d(o, j) * d(o, j); });
            const double want = cij / std::sqrt(vi * vj) * sd[i] * sd[j];
            EXPECT_LT(rel_diff(q[i * (i + 1) / 2 + j], want), kSumTol) << i << "," << j;
            EXPECT_EQ(counts[i * (i + 1) / 2 + j], sum_over(i, j, [](const Obs&) { return 1.0; }));
        }
    }
}

TEST(AvailableCaseMoments, APairNeverObservedTogetherHasZeroCovariance) {
    FpTrapsOn traps;
    // a and b never share an observation.
    const std::vector<Obs> data = {
        {{1, miss()}, 1}, {{3, miss()}, 1}, {{miss(), 5}, 1}, {{miss(), 9}, 1}};
    std::vector<double> counts(3, 0.0), recip(3), b(2, 0.0), pm(4, 0.0), q(3, 0.0);
    run_mode(data, counts.data(), nullptr, nullptr, nullptr, CASESUM_COUNTS);
    reciprocal_counts(counts.data(), recip.data(), 3);
    EXPECT_TRUE(is_missing(recip[1]));
    run_mode(data, recip.data(), b.data(), nullptr, nullptr, CASESUM_MEANS);
    run_mode(data, recip.data(), b.data(), pm.data(), q.data(), CASESUM_CROSS);
    finish_pairwise_covariances(pm.data(), q.data(), 2);
    EXPECT_EQ(q[1], 0.0);
    EXPECT_EQ(pm[1], 0.01);
    EXPECT_EQ(pm[2], 0.01);
    EXPECT_DOUBLE_EQ(q[0], 1.0);  // values 1, 3 about 2
    EXPECT_DOUBLE_EQ(q[2], 4.0);  // values 5, 9 about 7
}

TEST(AvailableCaseMoments, ConstancyPassFlagsOnlyRealDifferences) {
    struct Case {
        std::vector<double> values;  // one variable; missing where absent
        double first, flag;          // flag missing: never observed
    };
    const Case cases[] = {
        {{2.0, 2.0 + 1e-13, 2.0}, 2.0, 0.0},  // within the tolerance: constant
        {{2.0, 2.0 + 1e-9}, 2.0, 1.0},
        // The same values in units 1e-14 of theirs: the tolerance is
        // relative to the values, not an absolute 1e-12.
        {{2e-14, 2e-14 * (1.0 + 5e-14), 2e-14}, 2e-14, 0.0},
        {{2e-14, 2e-14 * (1.0 + 5e-10)}, 2e-14, 1.0},
        {{2e-14, 3e-14}, 2e-14, 1.0},
        {{miss(), 7.0, 7.0, 8.0}, 7.0, 1.0},
        {{miss(), miss()}, miss(), miss()},
    };
    FpTrapsOn traps;
    for (const Case& c : cases) {
        double b = miss(), flag = miss();
        for (double v : c.values) {
            const uint8_t present = is_missing(v) ? 0 : 1;
            accumulate_observation(nullptr, &b, &flag, nullptr, 1.0, &v, &present, 1,
                                   CASESUM_CONSTANCY);
        }
        if (is_missing(c.flag)) {
            EXPECT_TRUE(is_missing(flag));
            EXPECT_TRUE(is_missing(b));
        } else {
            EXPECT_EQ(flag, c.flag) << c.values.size();
            EXPECT_EQ(b, c.first);
        }
    }
}

TEST(AvailableCaseMoments, EveryModeHasAName) {
    for (int m : {CASESUM_COUNTS, CASESUM_MEANS, CASESUM_CROSS, CASESUM_CONSTANCY})
        EXPECT_STRNE(case_sum_mode_name(m), "unknown");
    EXPECT_STREQ(case_sum_mode_name(9), "unknown");
}

}  // namespace
}  // namespace pelox::test
