// Listing numbers: the digits are those the C library's printf gives for the
// same value (round to nearest, ties to even), fixed or in E form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "host/output/document.h"
#include "host/output/svg_parts.h"

namespace pelox::test {
namespace {

using pelox::host::output::format_number;
using pelox::host::output::rtrim;

// What the listing showed when it formatted through printf.
std::string printf_form(double x, int decimals) {
    if (decimals < 0) decimals = 4;
    if (decimals > 12) decimals = 12;
    char buf[512];
    const double a = std::fabs(x);
    if (x != 0.0 && (a >= 1e10 || a < 0.5 * std::pow(10.0, -decimals))) {
        std::snprintf(buf, sizeof buf, "%.*E", decimals > 0 ? decimals : 4, x);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    if (buf[0] == '-' && std::strtod(buf, nullptr) == 0.0) return buf + 1;
    return buf;
}

TEST(FormatNumber, AgreesWithPrintfOnEdgesAndTies) {
    const double cases[] = {0.0,     -0.0,      0.5,      1.5,           2.5,      -2.5,
                            0.125,   0.375,     -0.00004, 0.00005,       0.00015,  5e-5,
                            4.99e-5, 9.99995e9, 1e10,     -1e10,         123456.5, 1e-300,
                            5e-324,  1.7e308,   -0.00005, 85.0221147211, 0.61,     1.0 / 3.0};
    for (const double x : cases) {
        for (int d = -1; d <= 14; ++d)
            EXPECT_EQ(format_number(x, d), printf_form(x, d)) << x << " " << d;
    }
}

TEST(FormatNumber, AgreesWithPrintfOnRandomValues) {
    std::mt19937_64 gen(20261215);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const double x = mantissa(gen) * std::pow(10.0, static_cast<int>(gen() % 30) - 15);
        // Values on a grid of halves of a power of two are exact ties.
        const double tie = static_cast<double>(static_cast<int64_t>(gen() % 200001) - 100000) /
                           static_cast<double>(1 << (gen() % 14));
        for (int d = 0; d <= 12; ++d) {
            ASSERT_EQ(format_number(x, d), printf_form(x, d)) << x << " " << d;
            ASSERT_EQ(format_number(tie, d), printf_form(tie, d)) << tie << " " << d;
        }
    }
}

// Decimal halves (1.23445 at four decimals) are no exact ties in binary:
// they sit a hair above or below one, where the rounding of the scaled
// number decides; so do numbers at the largest scaled magnitudes.
TEST(FormatNumber, AgreesWithPrintfNearDecimalHalvesAndLargeScaledValues) {
    std::mt19937_64 gen(4242);
    for (int d = 0; d <= 12; ++d) {
        for (int i = 0; i < 2000; ++i) {
            const int64_t whole = static_cast<int64_t>(gen() % 2000001) - 1000000;
            const double half = (static_cast<double>(whole) * 10.0 + 5.0) / std::pow(10.0, d + 1);
            ASSERT_EQ(format_number(half, d), printf_form(half, d)) << half << " " << d;
            const double large = std::ldexp(static_cast<double>(gen() >> 11), -(d * 3 + 1));
            ASSERT_EQ(format_number(large, d), printf_form(large, d)) << large << " " << d;
            ASSERT_EQ(format_number(-large, d), printf_form(-large, d)) << large << " " << d;
        }
    }
}

TEST(Rtrim, DropsTrailingBlanksAndNulsOnly) {
    EXPECT_EQ(rtrim(std::string_view("ab  \0\0 ", 7)), "ab");
    EXPECT_EQ(rtrim(std::string_view(" a\0b ", 5)), std::string(" a\0b", 4));
    EXPECT_EQ(rtrim("    "), "");
    EXPECT_EQ(rtrim(""), "");
    // Long runs of padding, and texts whose last bytes only look like it.
    const std::string text = "label" + std::string(40, ' ') + std::string(3, '\0');
    EXPECT_EQ(rtrim(text), "label");
    EXPECT_EQ(rtrim(std::string(37, ' ') + "x" + std::string(17, ' ')), std::string(37, ' ') + "x");
    EXPECT_EQ(rtrim(std::string_view("abc \0\xa0", 6)), std::string("abc \0\xa0", 6));
    EXPECT_EQ(rtrim("abcdefgh@@@@@@@@"), "abcdefgh@@@@@@@@");
}

// A coordinate or number of an SVG is the whole printf text, however many
// digits it has.
TEST(SvgNumber, IsWrittenWhole) {
    char expected[512];
    std::snprintf(expected, sizeof expected, "%.1f", -3e60);
    EXPECT_EQ(pelox::host::output::svg::px(-3e60), expected);
    EXPECT_EQ(pelox::host::output::svg::number(1e300, "%.4f").size(), 301u + 5u);
}

}  // namespace
}  // namespace pelox::test
