// Quantile search by bracketing and secant steps on the logit scale.
#include "numeric/distribution_inverter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "numeric/missing_value.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace pelox {
namespace {

// The inverter's own relative tolerance, which it reports: the probability
// of its quantile is within that of the target.
constexpr double kInverterTol = 1.053671212772351e-08;
// The search stops once its bracket is within its tolerance (about 1e-8) on the logit scale; the
// quantile is good to about ten times that.
constexpr double kQuantileRel = 1e-7;

// Shared state that the callbacks reach through r->user. The logistic callback refuses once the
// count passes fail_after, so a limit of 2 lets two evaluations through and fails the third.
struct Counter {
    int evaluations = 0;
    int fail_after = 1000;
};

int start_at_one(InvertRec* r) {
    r->start_x = 1.0;
    r->widen_factor = 1.5;
    r->narrow_factor = 0.7;
    return 0;
}

// Overwrites the slot that held the target on entry, so the target has to be read before the first
// evaluation.
int logistic(InvertRec* r) {
    auto* c = static_cast<Counter*>(r->user);
    if (++c->evaluations > c->fail_after) return 1;
    *r->value_slot = 1.0 / (1.0 + std::exp(-r->trial_x));
    return 0;
}

// For a unit exponential Q = e^(−x), so log Q is exactly −x and stays representable where Q itself
// would underflow. This callback counts but ignores fail_after.
int exponential_log_q(InvertRec* r) {
    static_cast<Counter*>(r->user)->evaluations++;
    *r->value_slot = -r->trial_x;
    return 0;
}

// The slot carries the target in and each computed value out. The record keeps bare pointers, so
// slot and counter must outlive it. Bounds are left as InvertRec sets them.
InvertRec record(int kind, double* slot, Counter* c, InvertCallback eval) {
    InvertRec r;
    r.kind = kind;
    r.mode = kInvertSecantLogX;
    r.tolerance = 1e-12;  // raised to the minimum
    r.value_tolerance = 1e-13;
    r.value_slot = slot;
    r.user = c;
    r.start = start_at_one;
    r.evaluate = eval;
    return r;
}

TEST(DistributionInverter, LogisticQuantile) {
    Counter c;
    double slot = 0.9;
    InvertRec r = record(kInvertProbability, &slot, &c, logistic);
    ASSERT_EQ(invert_distribution(&r), 0);
    EXPECT_EQ(r.status, kInvertSolved);
    EXPECT_NEAR(1.0 / (1.0 + std::exp(-r.trial_x)), 0.9, 0.9 * kInverterTol);
    EXPECT_NEAR_REL(r.trial_x, std::log(9.0), kQuantileRel);
    EXPECT_EQ(r.tolerance, kInverterTol);
}

TEST(DistributionInverter, MedianReachedByShrinking) {
    Counter c;
    double slot = 0.5;
    InvertRec r = record(kInvertProbability, &slot, &c, logistic);
    ASSERT_EQ(invert_distribution(&r), 0);
    // The root is 0, so only an absolute bound makes sense. The logistic slope there is 1/4, so a
    // probability error of 0.5 · 1.05e-8 moves x by about 2.1e-8.
    EXPECT_LT(std::fabs(r.trial_x), 4.3e-8);
    // Shrinking from 1 by 0.7 a step takes about 48 steps to fall below 4.3e-8.
    EXPECT_GT(c.evaluations, 40);
}

TEST(DistributionInverter, FarUpperTailOnLogQ) {
    Counter c;
    double slot = std::log(1e-200);
    InvertRec r = record(kInvertLogQ, &slot, &c, exponential_log_q);
    ASSERT_EQ(invert_distribution(&r), 0);
    EXPECT_NEAR_REL(r.trial_x, 200 * std::log(10.0), kQuantileRel);
    // The root is near 460.5. Widening from 1 by 1.5 passes it after 16 steps (1.5^16 ≈ 657),
    // which leaves a few evaluations for refinement.
    EXPECT_LE(c.evaluations, 25);
}

TEST(DistributionInverter, UnusableStartsAndFailures) {
    Counter c;
    double missing = ordinary_missing();
    InvertRec r = record(kInvertProbability, &missing, &c, logistic);
    EXPECT_EQ(invert_distribution(&r), 1);
    EXPECT_EQ(r.status, kInvertUnusableStart);
    EXPECT_EQ(c.evaluations, 0);

    double slot = 0.9;
    InvertRec below = record(kInvertProbability, &slot, &c, logistic);
    // The start callback proposes 1.0, which lies below this bound.
    below.lower_bound = 2.0;
    EXPECT_EQ(invert_distribution(&below), 1);
    EXPECT_EQ(below.status, kInvertUnusableStart);

    InvertRec kind = record(5, &slot, &c, logistic);
    EXPECT_EQ(invert_distribution(&kind), 1);
    InvertRec none = record(kInvertProbability, nullptr, &c, logistic);
    EXPECT_EQ(invert_distribution(&none), 1);

    Counter failing;
    // The root for 0.99 is ln 99 ≈ 4.6, too far from 1 to reach in two evaluations, so the
    // callback fails in mid-search.
    failing.fail_after = 2;
    slot = 0.99;
    InvertRec f = record(kInvertProbability, &slot, &failing, logistic);
    EXPECT_EQ(invert_distribution(&f), 1);
    EXPECT_STREQ(invert_status_name(kInvertUnusableStart), "unusable start");
}

TEST(DistributionInverter, StartAlreadyWithinTolerance) {
    Counter c;
    // Same expression as the callback at x = 1, so the first evaluation matches the target and the
    // start comes back unchanged.
    double slot = 1.0 / (1.0 + std::exp(-1.0));
    InvertRec r = record(kInvertProbability, &slot, &c, logistic);
    ASSERT_EQ(invert_distribution(&r), 0);
    EXPECT_EQ(r.trial_x, 1.0);
    EXPECT_EQ(c.evaluations, 1);
}

}  // namespace
}  // namespace pelox
