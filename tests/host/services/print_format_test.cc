// The number formats and title pieces of the host's print services.
#include "host/services/print_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/missing_values.h"
#include "tests/test_util.h"

namespace pelox::host {
namespace {

// The BEST format in twelve columns keeps at least five significant digits.
constexpr double kBestFormatRel = 1e-4;

struct CodeCase {
    double value;
    int width;
    int code;
    const char* expected;
};

TEST(PrintFormat, CodesWriteTheDocumentedForms) {
    const CodeCase cases[] = {
        {1.5, 8, 3, "   1.500"},
        {-1.5, 8, 3, "  -1.500"},
        {123456.5, 8, 3, "123456.5"},   // fewer decimals when the value needs the room
        {1.2345e12, 8, 3, "1.23E+12"},  // not even 0 decimals fit: E notation
        {3.14159265358979, 12, 99, "3.1415926536"},
        {-3.14159265358979, 12, 99, "-3.141592654"},
        {0.000123456, 12, 99, " 0.000123456"},
        {1.5e-9, 12, 99, "     1.5E-09"},  // fixed point would show under 3 digits
        {0.0, 8, 99, "       0"},
        {2.5, 8, 98, "2.500000"},
        {2.5, 8, 99, "     2.5"},
        {3e9, 12, 99, "  3000000000"},
        {1.5e-9, 12, -99, "1.500000E-09"},
        {1.5e-9, 12, 98, "1.500000E-09"},
        {1.5e-9, 12, -5, "  1.5000E-09"},
        {0.25, 6, 4, "0.2500"},
        {1e300, 4, 99, "****"},
    };
    for (const CodeCase& c : cases) {
        EXPECT_EQ(format_with_code(c.value, c.width, c.code), c.expected)
            << c.value << " width " << c.width << " code " << c.code;
        EXPECT_EQ(format_with_code(c.value, c.width, c.code).size(), static_cast<size_t>(c.width));
    }
}

TEST(PrintFormat, BestFormKeepsTheSignificantDigitsTheWidthAllows) {
    // Every value of a wide range keeps at least 4 significant digits in a
    // 12-character cell: read back, it is within a relative 1e-4.
    for (double v : {1.0 / 3.0, -2.0 / 3.0, 123.456789, 98765.4321, 1.0e-6 / 3.0, 7.0e10 / 3.0}) {
        const std::string s = format_with_code(v, 12, kFormatBest);
        EXPECT_NEAR(std::stod(s), v, std::fabs(v) * kBestFormatRel) << s;
    }
}

TEST(PrintFormat, MissingValuesGiveTheirMissingText) {
    EXPECT_EQ(format_with_code(missing_value(), 6, 99), "     .");
    EXPECT_EQ(format_missing_text(missing_value(), 3), "  .");
    EXPECT_EQ(format_missing_text(missing_letter('A'), 3), " .A");
}

// Numbers of any size in the fields the module formats into its own
// buffers: the field's width exactly, aligned by the sign of the width, and
// E notation where fixed point does not fit, read back as the value rounded
// to the last place shown.
TEST(PrintFormat, FieldsHoldNumbersOfAnySizeRoundedToWhatTheyShow) {
    const double values[] = {
        1e30,       -4.2e40, 1.36e80,  -9.99e99, 2.5e200, 1e300, -1.7976931348623157e308,
        123456.789, -0.37,   4.9e-324, -1e-300};
    const int widths[] = {7, -7, 10, -10, 0};
    const int decimals[] = {0, 2, 4, kFormatBest, -1};
    for (double v : values) {
        for (int w : widths) {
            for (int d : decimals) {
                const std::string s = format_in_field(v, w, d, 400);
                SCOPED_TRACE(::testing::Message()
                             << v << " width " << w << " decimals " << d << ": \"" << s << "\"");
                ASSERT_EQ(s.size(), static_cast<size_t>(w == 0 ? 12 : std::abs(w)));
                EXPECT_NE(w < 0 ? s.front() : s.back(), ' ');
                const size_t b = s.find_first_not_of(' ');
                const std::string text = s.substr(b, s.find_last_not_of(' ') + 1 - b);
                ASSERT_EQ(text.find('*'), std::string::npos);
                EXPECT_TRUE(test::shows_rounded(text, v));
            }
        }
    }
}

TEST(PrintFormat, FieldsNeverPassTheRoomTheCallerHas) {
    EXPECT_EQ(format_in_field(1e300, -10, 2, 6), "1E+300");
    EXPECT_EQ(format_in_field(-1e300, 10, 2, 6), "******");  // not even E notation fits
    EXPECT_EQ(format_in_field(0.5, 6, 2, 4), "0.50");
    EXPECT_EQ(format_in_field(0.5, -6, 2, 400), "0.50  ");
    EXPECT_EQ(format_in_field(missing_letter('C'), -4, 2, 400), ".C  ");
    EXPECT_EQ(format_in_field(1.5, 4, 2, 0), "");
}

TEST(PrintFormat, CodeForWidthFitsTheLargestValue) {
    EXPECT_EQ(format_code_for_width(1.5, 8), 5);    // "-1.50000"
    EXPECT_EQ(format_code_for_width(123.0, 8), 3);  // "-123.000"
    EXPECT_EQ(format_code_for_width(1.0e9, 8), kFormatBest);
    EXPECT_EQ(format_code_for_width(missing_value(), 8), kFormatBest);
    const int d = format_code_for_width(-98.7654, 10);
    EXPECT_EQ(format_with_code(-98.7654, 10, d), "-98.765400");
}

TEST(PrintFormat, HexDumpIsTheBitPatternMostSignificantFirst) {
    EXPECT_EQ(format_hex_digits(1.0), "3FF0000000000000");
    EXPECT_EQ(format_hex_digits(-2.5), "C004000000000000");
    EXPECT_EQ(format_hex_digits(0.1), "3FB999999999999A");
}

std::vector<std::string> pieces(const std::string& text, int width) {
    std::vector<std::string> out;
    int cursor = 0, start = 0, length = 0;
    while (next_text_piece(text, width, &cursor, &start, &length) == 0)
        out.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
    return out;
}

TEST(PrintFormat, TextPiecesAreCutAtBlanksWithinTheWidth) {
    EXPECT_EQ(pieces("a title that runs long", 10),
              (std::vector<std::string>{"a title", "that runs", "long"}));
    EXPECT_EQ(pieces("  abcdefghijkl", 5), (std::vector<std::string>{"abcde", "fghij", "kl"}));
    EXPECT_TRUE(pieces("   ", 5).empty());
    EXPECT_EQ(pieces("short", 40), (std::vector<std::string>{"short"}));
}

}  // namespace
}  // namespace pelox::host
