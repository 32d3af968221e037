// Numeric cells as text: bit-exact round trips of numbers and every missing
// value, the codes a CSV cell may hold, and the order of BY values.
#include "host/data/value_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/data/missing.h"

namespace pelox::host::data {
namespace {

uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

// Every special missing value: ._, ., .A to .Z.
std::vector<uint64_t> all_missing_bits() {
    std::vector<uint64_t> v = {kMissingUnderscoreBits, kMissingOrdinaryBits};
    for (char c = 'A'; c <= 'Z'; ++c) v.push_back(missing_letter_bits(c));
    return v;
}

TEST(ValueCodec, NumbersRoundTripBitForBit) {
    const double values[] = {0.1,
                             1e-300,
                             -0.0,
                             0.0,
                             1.0 / 3.0,
                             -2.5e307,
                             4.9406564584124654e-324,
                             std::numeric_limits<double>::max(),
                             123456789.123456789};
    for (double v : values) {
        const std::string text = format_numeric_cell(v);
        double back = 0.0;
        ASSERT_TRUE(parse_numeric_cell(text, &back)) << text;
        EXPECT_EQ(bits(back), bits(v)) << text;
    }
    EXPECT_EQ(format_numeric_cell(-0.0), "-0");
    EXPECT_EQ(format_numeric_cell(0.1), "0.1");
}

// Decimal cells read as the compiler reads the same literal, bit for bit,
// whether they take the short path (up to 2^53 with at most 22 decimals) or
// not; and texts printed from pseudo-random doubles at 6 and 17 digits read
// as strtod reads them.
TEST(ValueCodec, DecimalCellsReadCorrectlyRounded) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"0.1", 0.1},
        {"-1.18852", -1.18852},
        {"3.0993271651711705", 3.0993271651711705},
        {"9007199254740992", 9007199254740992.0},
        {"9007199254740993", 9007199254740993.0},
        {"0.0000000000000000000001234", 1.234e-22},
        {"1234567890.1234567", 1234567890.1234567},
        {"007.50", 7.5},
        {"1.", 1.0},
        {".5", 0.5},
        {"-0", -0.0},
        {"12345678901234567890", 12345678901234567890.0},
    };
    for (const Case& c : cases) {
        double got = 0.0;
        ASSERT_TRUE(parse_numeric_cell(c.text, &got)) << c.text;
        EXPECT_EQ(bits(got), bits(c.value)) << c.text;
    }
    uint64_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double v = std::ldexp(static_cast<double>(state >> 11), -53) * 200.0 - 100.0;
        for (const char* format : {"%.6g", "%.17g", "%.3f"}) {
            char text[64];
            std::snprintf(text, sizeof text, format, v);
            double got = 0.0;
            ASSERT_TRUE(parse_numeric_cell(text, &got)) << text;
            EXPECT_EQ(bits(got), bits(std::strtod(text, nullptr))) << text;
        }
    }
}

// The common decimal at the start of a text: where it stops, which is the
// end of a cell read whole exactly when the next byte ends the cell, and
// null where the digits cannot form one.
TEST(ValueCodec, SimpleDecimalPrefixStopsWhereTheNumberEnds) {
    struct Case {
        std::string_view text;
        int stop;  // -1: null
        double value;
    };
    const Case cases[] = {
        {"12.5,3", 4, 12.5},
        {"-0\n", 2, -0.0},
        {"1e5", 1, 1.0},
        {"7 ", 1, 7.0},
        {".5\r\n", 2, 0.5},
        {"0.1234567890123456x", 18, 0.1234567890123456},
        {"", -1, 0.0},
        {"-", -1, 0.0},
        {".", -1, 0.0},
        {"-.,", -1, 0.0},
        {"abc", -1, 0.0},
        {"12345678901234567890,", -1, 0.0},
        {"9007199254740993\n", -1, 0.0},
    };
    for (const Case& c : cases) {
        double got = 42.0;
        const char* stop =
            read_simple_decimal_prefix(c.text.data(), c.text.data() + c.text.size(), &got);
        if (c.stop < 0) {
            EXPECT_EQ(stop, nullptr) << c.text;
            EXPECT_EQ(got, 42.0) << c.text;
            continue;
        }
        ASSERT_NE(stop, nullptr) << c.text;
        EXPECT_EQ(stop - c.text.data(), c.stop) << c.text;
        EXPECT_EQ(bits(got), bits(c.value)) << c.text;
    }
    double got = 42.0;
    EXPECT_FALSE(read_simple_decimal(std::string_view(), &got));
    EXPECT_FALSE(read_simple_decimal("1e5", &got));
    EXPECT_EQ(got, 42.0);
}

TEST(ValueCodec, EveryMissingValueRoundTripsBitForBit) {
    for (uint64_t b : all_missing_bits()) {
        const std::string text = format_numeric_cell(std::bit_cast<double>(b));
        double back = 0.0;
        ASSERT_TRUE(parse_numeric_cell(text, &back)) << text;
        EXPECT_EQ(bits(back), b) << text;
    }
}

TEST(ValueCodec, CellCodesMapToTheirBitPatterns) {
    struct Case {
        const char* text;
        uint64_t want;
    };
    const Case cases[] = {
        {".A", missing_letter_bits('A')},
        {".a", missing_letter_bits('A')},
        {".Z", missing_letter_bits('Z')},
        {"._", kMissingUnderscoreBits},
        {".", kMissingOrdinaryBits},
        {"", kMissingOrdinaryBits},
        {"  ", kMissingOrdinaryBits},
        {" .B ", missing_letter_bits('B')},
        {"+2", bits(2.0)},
        {"-1e-300", bits(-1e-300)},
    };
    for (const Case& c : cases) {
        double d = 0.0;
        ASSERT_TRUE(parse_numeric_cell(c.text, &d)) << "'" << c.text << "'";
        EXPECT_EQ(bits(d), c.want) << "'" << c.text << "'";
    }
    // ".A" is the exact pattern of the convention: sign set, exponent all
    // ones, byte 5 = 0xFF - 'A', low 40 bits zero.
    EXPECT_EQ(missing_letter_bits('A'), 0xFFFFBE0000000000ull);
}

TEST(ValueCodec, TextsThatAreNotNumbers) {
    for (const char* t :
         {"inf", "nan", "-inf", "1e400", "1.5e", "abc", "1,5", ".AB", "..", "+-1", "0x10", "++1"}) {
        double d = 0.0;
        EXPECT_FALSE(parse_numeric_cell(t, &d)) << t;
    }
}

TEST(ValueCodec, ForeignNaNsAndInfinitiesAreWrittenAsOrdinaryMissing) {
    EXPECT_EQ(format_numeric_cell(std::numeric_limits<double>::infinity()), ".");
    EXPECT_EQ(format_numeric_cell(std::numeric_limits<double>::quiet_NaN()), ".");
    EXPECT_EQ(missing_code(std::bit_cast<double>(missing_letter_bits('Q'))), 'Q');
}

TEST(ValueCodec, ByOrderPutsMissingFirstInCodeOrder) {
    const double order[] = {std::bit_cast<double>(kMissingUnderscoreBits),
                            std::bit_cast<double>(kMissingOrdinaryBits),
                            std::bit_cast<double>(missing_letter_bits('A')),
                            std::bit_cast<double>(missing_letter_bits('Z')),
                            -1e300,
                            -1.0,
                            0.0,
                            2.0};
    const int n = sizeof order / sizeof order[0];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int c = compare_numeric_values(order[i], order[j]);
            EXPECT_EQ(c < 0, i < j) << i << " " << j;
            EXPECT_EQ(c == 0, i == j) << i << " " << j;
        }
    }
    EXPECT_EQ(compare_numeric_values(0.0, -0.0), 0);
}

// Cells that are written as numbers but are not finite doubles, and the
// spellings of missing values from other tools.
TEST(ValueCodec, CellKinds) {
    struct Case {
        const char* text;
        CellKind kind;
        uint64_t want;  // the bits read, for kNumber
    };
    const Case cases[] = {
        {"1e-400", CellKind::kNumber, bits(0.0)},
        {"-1e-400", CellKind::kNumber, bits(-0.0)},
        {"0.000001e-399", CellKind::kNumber, bits(0.0)},
        {"NA", CellKind::kNumber, kMissingOrdinaryBits},
        {" na ", CellKind::kNumber, kMissingOrdinaryBits},
        {"1e400", CellKind::kNotFinite, 0},
        {"-1e400", CellKind::kNotFinite, 0},
        {"100000e305", CellKind::kNotFinite, 0},
        {"Inf", CellKind::kNotFinite, 0},
        {"-Inf", CellKind::kNotFinite, 0},
        {"+infinity", CellKind::kNotFinite, 0},
        {"NaN", CellKind::kNotFinite, 0},
        {"abc", CellKind::kNotNumber, 0},
        {"NAN1", CellKind::kNotNumber, 0},
        {"1e", CellKind::kNotNumber, 0},
    };
    for (const Case& c : cases) {
        double d = 1.0;
        EXPECT_EQ(classify_numeric_cell(c.text, &d), c.kind) << c.text;
        if (c.kind == CellKind::kNumber) {
            EXPECT_EQ(bits(d), c.want) << c.text;
        }
    }
}

}  // namespace
}  // namespace pelox::host::data
