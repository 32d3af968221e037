// The round tick rule: ticks of 1, 2, 2.5 or 5 × 10^k enclosing the data,
// labelled with the digits the step needs, across magnitudes and signs.
#include "host/output/axis_ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/host/output/svg_geometry.h"

namespace pelox::host::output {
namespace {

// Positions along the axis come from divisions by the binary step.
constexpr double kPlaces = 1e-12;

std::vector<std::string> labels(const AxisTicks& t) {
    std::vector<std::string> out;
    for (long long k = t.first; k <= t.last; ++k) out.push_back(t.label(k));
    return out;
}

struct TickCase {
    const char* name;
    double lo, hi;
    std::vector<std::string> expected;
};

TEST(AxisTicks, RoundTicksEncloseTheData) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TickCase cases[] = {
        {"fractions", 0.0224, 0.33, {"0", "0.1", "0.2", "0.3", "0.4"}},
        {"across_zero", -0.243, 0.175, {"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2"}},
        {"negative", -7.3, -2.1, {"-8", "-6", "-4", "-2"}},
        {"two_and_a_half", 0.0, 11.0, {"0", "2.5", "5", "7.5", "10", "12.5"}},
        {"hundredths", 0.02, 0.21, {"0", "0.05", "0.1", "0.15", "0.2", "0.25"}},
        // 0.3 / 0.1 falls a rounding short of 3: the ends stay on the data.
        {"data_on_ticks", 0.3, 0.6, {"0.3", "0.4", "0.5", "0.6"}},
        {"hundreds", 120.0, 980.0, {"0", "200", "400", "600", "800", "1000"}},
        {"tiny_span",
         1000.0001,
         1000.0003,
         {"1000.0001", "1000.00015", "1000.0002", "1000.00025", "1000.0003"}},
        {"millions", 123456.0, 987654.0, {"0", "2e5", "4e5", "6e5", "8e5", "1e6"}},
        {"huge", -3e15, 8e15, {"-5e15", "-2.5e15", "0", "2.5e15", "5e15", "7.5e15", "1e16"}},
        {"tiny", 1.234e-5, 5e-5, {"1e-5", "2e-5", "3e-5", "4e-5", "5e-5"}},
        {"single_value", 5.0, 5.0, {"4.4", "4.6", "4.8", "5", "5.2", "5.4", "5.6"}},
        {"zero", 0.0, 0.0, {"-0.6", "-0.4", "-0.2", "0", "0.2", "0.4", "0.6"}},
        {"span_lost_in_magnitude", 1.0, 1.0 + 1e-12, {"0.9", "0.95", "1", "1.05", "1.1"}},
        {"beyond_the_largest_axis", -1e308, 1e308, {"-1e300", "-5e299", "0", "5e299", "1e300"}},
        {"not_a_number", nan, 1.0, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
        {"reversed", 2.0, 1.0, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AxisTicks t = round_ticks(c.lo, c.hi, 5);
        EXPECT_EQ(labels(t), c.expected);
        if (std::isfinite(c.lo) && c.lo <= c.hi && std::fabs(c.hi) < 1e300) {
            EXPECT_LE(t.value(t.first), c.lo);
            EXPECT_GE(t.value(t.last), c.hi);
        }
        EXPECT_NEAR(t.fraction(t.value(t.first)), 0.0, kPlaces);
        EXPECT_NEAR(t.fraction(t.value(t.last)), 1.0, kPlaces);
    }
}

// Ranges over many magnitudes and offsets: the axis holds the data with
// three to seven intervals, every label is a round tick that reads back as
// the tick's value.
TEST(AxisTicks, EveryRangeGetsRoundEnclosingTicks) {
    for (int p = -9; p <= 12; p += 3) {
        for (double offset : {-7.3, -1.0, 0.0, 0.37, 2.0, 45.0}) {
            for (double span : {0.013, 0.5, 1.0, 3.7, 9.99}) {
                const double scale = std::pow(10.0, p);
                const double lo = offset * scale, hi = lo + span * scale;
                SCOPED_TRACE(std::to_string(lo) + " to " + std::to_string(hi));
                const AxisTicks t = round_ticks(lo, hi, 5);
                EXPECT_LE(t.value(t.first), lo);
                EXPECT_GE(t.value(t.last), hi);
                EXPECT_GE(t.intervals(), 3);
                EXPECT_LE(t.intervals(), 7);
                const std::vector<std::string> text = labels(t);
                EXPECT_EQ(test::tick_faults(text), std::vector<std::string>{});
                for (long long k = t.first; k <= t.last; ++k) {
                    const double v = t.value(k);
                    EXPECT_NEAR(std::stod(t.label(k)), v, kPlaces * std::fabs(v)) << t.label(k);
                }
            }
        }
    }
}

// The check the chart tests read drawn ticks with: it refuses the labels
// the charts once had, and others that are not round ticks.
TEST(AxisTicks, TickCheckRefusesLabelsThatAreNotRoundTicks) {
    const std::vector<std::vector<std::string>> refused = {
        {"0", "0.0661", "0.132", "0.198"},  // fractions of the range
        {"-0.188", "0.738", "1.66"},
        {"0.05", "0.1", "0.1500000001"},  // digits the step does not need
        {"0.10", "0.20", "0.30"},         // a trailing zero
        {"-0", "1", "2"},                 // negative zero
        {"0", "3", "6"},                  // a step of 3
        {"1", "2", "4"},                  // uneven
        {"0.5"}};                         // a single tick
    for (const auto& text : refused) EXPECT_FALSE(test::tick_faults(text).empty()) << text[0];
    EXPECT_TRUE(test::tick_faults({"-2.5e15", "0", "2.5e15"}).empty());
}

TEST(AxisTicks, RoundStepsAndTheirDivisors) {
    struct StepCase {
        double raw, expected;
    };
    for (const StepCase& c :
         {StepCase{1.0, 1.0}, StepCase{1.0000001, 2.0}, StepCase{0.21, 0.25}, StepCase{0.3, 0.5},
          StepCase{700.0, 1000.0}, StepCase{1e-7, 1e-7}, StepCase{2.5e12, 2.5e12}})
        EXPECT_DOUBLE_EQ(round_step_at_least(c.raw).value(), c.expected) << c.raw;
    // The steps that go into 2.5 a whole number of times: not 1 or 0.2.
    std::vector<double> divisors;
    for (const RoundStep& s : round_divisors(round_step_at_least(2.5), 0))
        divisors.push_back(s.value());
    EXPECT_EQ(divisors, (std::vector<double>{2.5, 0.5, 0.25, 0.1, 0.05, 0.02, 0.01}));
    EXPECT_EQ(whole_times(RoundStep{5, -1}, RoundStep{25, -2}), 2);
    EXPECT_EQ(whole_times(RoundStep{5, 0}, RoundStep{2, 0}), 0);
}

}  // namespace
}  // namespace pelox::host::output
