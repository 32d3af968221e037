// Numeric cells as text: bit-exact round trips of numbers and every missing
// value, the codes a CSV cell may hold, and the order of BY values.
#include "host/data/value_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/missing.h"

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
