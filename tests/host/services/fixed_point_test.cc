// Fixed-point digits the short way: whatever write_short_fixed writes is
// what printf's "%.*f" writes for the same value and decimals.
#include "host/services/fixed_point.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "host/step/host.h"
#include "host/step/step_runner.h"

namespace pelox::host {
namespace {

std::string printf_fixed(double v, int decimals) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The short text, or "(general)" when the short way declines.
std::string short_fixed(double v, int decimals) {
    char buf[kShortFixedBytes];
    const char* end = write_short_fixed(v, decimals, buf);
    return end == nullptr ? "(general)" : std::string(buf, static_cast<size_t>(end - buf));
}

void expect_printf_or_declined(double v, int decimals) {
    const std::string s = short_fixed(v, decimals);
    if (s != "(general)") {
        ASSERT_EQ(s, printf_fixed(v, decimals)) << v << " " << decimals;
    }
}

TEST(ShortFixed, WritesWhatPrintfWrites) {
    const double cases[] = {0.0,    -0.0,     0.5,        1.5,     2.5,      -2.5,     0.125,
                            0.375,  -0.00004, 0.00005,    0.00015, 4.99e-5,  123456.5, 1e-300,
                            5e-324, 0.61,     1.0 / 3.0,  -7.25,   99.99995, 1e12,     3.9e15,
                            4.1e15, 1e300,    -1234.5678, 0.045,   1e-13,    9.5,      10.5};
    for (const double v : cases) {
        for (int d = 0; d <= kShortFixedMaxDecimals; ++d) expect_printf_or_declined(v, d);
    }
    std::mt19937_64 gen(77);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const double v = mantissa(gen) * std::pow(10.0, static_cast<int>(gen() % 34) - 17);
        // Decimal halves (0.12345 at four decimals) sit a hair off a tie.
        const int d = static_cast<int>(gen() % (kShortFixedMaxDecimals + 1));
        const int64_t whole = static_cast<int64_t>(gen() % 20000001) - 10000000;
        const double half = (static_cast<double>(whole) * 10.0 + 5.0) / std::pow(10.0, d + 1);
        for (int k = 0; k <= kShortFixedMaxDecimals; ++k) expect_printf_or_declined(v, k);
        expect_printf_or_declined(half, d);
    }
}

TEST(ShortFixed, DeclinesWhatItCannotRoundSurely) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double v : {inf, -inf, nan, 1e16, -5e15}) EXPECT_EQ(short_fixed(v, 2), "(general)");
    // Exact ties in binary are left to printf's ties to even.
    EXPECT_EQ(short_fixed(0.5, 0), "(general)");
    EXPECT_EQ(short_fixed(0.125, 2), "(general)");
    EXPECT_EQ(short_fixed(1.0, -1), "(general)");
    EXPECT_EQ(short_fixed(1.0, kShortFixedMaxDecimals + 1), "(general)");
    // The numbers of a listing go the short way.
    EXPECT_EQ(short_fixed(0.61234567, 4), "0.6123");
    EXPECT_EQ(short_fixed(-85.02211, 4), "-85.0221");
    EXPECT_EQ(short_fixed(-0.00001, 4), "-0.0000");
    EXPECT_EQ(short_fixed(301.0, 0), "301");
}

// The short way runs inside steps, which trap overflow and invalid
// operations: values it declines must not raise either on the way.
int g_declined = 0;
void write_extremes_step() {
    const double values[] = {1e305,
                             -1.7e308,
                             4e15,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             std::bit_cast<double>(0xFFFFD10000000000ull)};
    char buf[kShortFixedBytes];
    for (const double v : values) {
        for (int d = 0; d <= kShortFixedMaxDecimals; ++d)
            g_declined += write_short_fixed(v, d, buf) == nullptr ? 1 : 0;
    }
}

TEST(ShortFixed, DeclinesExtremesWithoutTrappingAStep) {
    Host host;
    StepRunner runner(host);
    g_declined = 0;
    const StepResult r = runner.run(&write_extremes_step, true);
    EXPECT_EQ(r.rc, 0) << r.fault;
    EXPECT_EQ(g_declined, 7 * (kShortFixedMaxDecimals + 1));
}

}  // namespace
}  // namespace pelox::host
