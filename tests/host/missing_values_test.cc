// The NaN-coded missing values that the host and the module share: every
// code's bit pattern, its test, and its round trip through the cell text and
// the renderers' code.
#include "host/missing_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "host/data/value_codec.h"
#include "host/output/document.h"

namespace {

struct Code {
    std::string text;  // as written in a data-set cell
    // Held as an integer because a NaN never compares equal, even to itself; the tests bit_cast it
    // to a double where they need one.
    uint64_t bits;
};

// ".", "._" and ".A" .. ".Z" with their patterns.
std::vector<Code> every_code() {
    std::vector<Code> codes = {{".", kMissingOrdinaryBits}, {"._", kMissingUnderscoreBits}};
    // Stepping a char from A to Z relies on the letters being contiguous, as they are in ASCII.
    for (char c = 'A'; c <= 'Z'; ++c)
        codes.push_back({std::string(".") + c, missing_letter_bits(c)});
    return codes;
}

TEST(MissingValues, PatternsOfTheNamedCodes) {
    EXPECT_EQ(kMissingOrdinaryBits, 0xFFFFD10000000000ull);
    EXPECT_EQ(kMissingUnderscoreBits, 0xFFFFD20000000000ull);
    EXPECT_EQ(kMissingIBits, missing_letter_bits('I'));
    EXPECT_EQ(kMissingMBits, missing_letter_bits('M'));
    // The code byte falls as the letter rises: A has 0xBE and Z, 25 letters on, has 0xA5, which is
    // 25 less.
    EXPECT_EQ(missing_letter_bits('A'), 0xFFFFBE0000000000ull);
    EXPECT_EQ(missing_letter_bits('Z'), 0xFFFFA50000000000ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(missing_value()), kMissingOrdinaryBits);
    EXPECT_EQ(kMissingOrdinaryCode, 0xD1u);
    EXPECT_EQ(kMissingUnderscoreCode, 0xD2u);
}

TEST(MissingValues, EveryCodeIsMissingAndKeepsItsCodeByte) {
    for (const Code& c : every_code()) {
        const double x = std::bit_cast<double>(c.bits);
        EXPECT_TRUE(is_missing(x)) << c.text;
        // Bits 40 to 47 hold the code: 0xFFFFD10000000000 shifted right by 40 is 0xFFFFD1, and the
        // mask leaves 0xD1.
        EXPECT_EQ(missing_code_byte(x), (c.bits >> 40) & 0xFF) << c.text;
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        EXPECT_EQ(std::bit_cast<uint64_t>(missing_letter(c)), missing_letter_bits(c)) << c;
        EXPECT_EQ(missing_code_letter(missing_code_byte(missing_letter(c))), c) << c;
    }
    // Zero is the answer for a code that has no letter.
    EXPECT_EQ(missing_code_letter(kMissingOrdinaryCode), 0);
    EXPECT_EQ(missing_code_letter(kMissingUnderscoreCode), 0);
    EXPECT_FALSE(is_missing(0.0));
    // A large negative number has the sign bit set, as the missing patterns do, so the sign alone
    // must not decide.
    EXPECT_FALSE(is_missing(-1.5e300));
}

TEST(MissingValues, EveryCodeRoundTripsThroughTheCellText) {
    for (const Code& c : every_code()) {
        // Starts as a number that is not missing, so a parse that leaves it untouched fails the
        // comparison of bits.
        double x = 0.0;
        ASSERT_TRUE(pelox::host::data::parse_numeric_cell(c.text, &x)) << c.text;
        EXPECT_EQ(std::bit_cast<uint64_t>(x), c.bits) << c.text;
        EXPECT_EQ(pelox::host::data::format_numeric_cell(x), c.text) << c.text;
    }
}

TEST(MissingValues, EveryCodeKeepsItsCodeInTheRenderers) {
    for (const Code& c : every_code()) {
        EXPECT_EQ(pelox::host::output::missing_code(std::bit_cast<double>(c.bits)), c.text)
            << c.text;
    }
}

}  // namespace
