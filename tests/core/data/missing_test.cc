// The NaN-coded missing values: bit patterns, kinds and the NaN test.
#include "core/data/missing.h"

#include <gtest/gtest.h>

#include <bit>

using namespace pelox::core;

namespace pelox::test {
namespace {

TEST(MissingValues, BitPatternsAndKinds) {
    EXPECT_EQ(std::bit_cast<uint64_t>(missing_value()), 0xFFFFD10000000000ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(make_missing_underscore()), 0xFFFFD20000000000ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(make_missing_i()), 0xFFFFB60000000000ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(make_missing_m()), 0xFFFFB20000000000ull);
    EXPECT_EQ(missing_letter_bits('A'), 0xFFFFBE0000000000ull);
    EXPECT_EQ(missing_letter_bits('Z'), 0xFFFFA50000000000ull);

    EXPECT_EQ(decode_missing_kind(1.5), 0);
    EXPECT_EQ(decode_missing_kind(-0.0), 0);
    EXPECT_EQ(decode_missing_kind(make_missing_underscore()), 1);
    EXPECT_EQ(decode_missing_kind(missing_value()), 2);
    EXPECT_EQ(decode_missing_kind(missing_letter('A')), 3);
    EXPECT_EQ(decode_missing_kind(make_missing_i()), 3 + ('I' - 'A'));
    EXPECT_EQ(decode_missing_kind(missing_letter('Z')), 28);

    EXPECT_EQ(is_missing(missing_value()), 1);
    EXPECT_EQ(is_missing(1e308), 0);
    const double v[] = {1.0, 2.0, missing_value()};
    EXPECT_EQ(has_nan(v, 2), 0);
    EXPECT_EQ(has_nan(v, 3), 1);
}

}  // namespace
}  // namespace pelox::test
