// Element-wise kernels: searches, strided copies and the scaling kernels.
#include "numeric/vector_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "numeric/missing_value.h"
#include "tests/numeric/numeric_test_support.h"

using namespace pelox::numeric;

namespace pelox {
namespace {

// Checks the vector kernels on small arrays whose results can be worked out by hand. The tests
// share only this NaN and cover searches, strided copies, and scaling, products and sums; expected
// values are compared exactly, since the inputs give exactly representable results.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(VectorKernels, MaxSearchesPickFirstOfEqualMaxima) {
    struct Case {
        std::vector<double> x;
        int n, inc, max_index, max_abs_index;
    };
    const Case cases[] = {
        {{3, 7, 7, 1}, 4, 1, 1, 1},     {{-2, -5}, 2, 1, 0, 1}, {{1, -9, 9}, 3, 1, 2, 1},
        {{1, 0, -4, 0, 4}, 3, 2, 0, 1}, {{5}, 1, 1, 0, 0},      {{5}, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // find_max_index takes no stride, so max_index in the stride-2 case is a filler that is
        // not compared.
        if (c.inc == 1) {
            EXPECT_EQ(find_max_index(c.x.data(), c.n), c.max_index);
        }
        // The index counts visited elements, not array slots: stride 2 over {1, 0, -4, 0, 4}
        // visits 1, -4, 4, and the first magnitude 4 gives 1, not 2. An empty search gives 0.
        EXPECT_EQ(find_max_abs_index(c.n, c.x.data(), c.inc), c.max_abs_index);
    }
    const double x[5] = {1, 0, -4, 0, 4};
    EXPECT_EQ(compute_max_abs_strided(x, 2, 3), 4.0);
    EXPECT_EQ(compute_max_abs_strided(x, 2, 1), 1.0);
    EXPECT_EQ(compute_max_abs_strided(nullptr, 2, 0), 0.0);  // x not read
}

TEST(VectorKernels, SearchesCompareQuietlyWithTrapsOn) {
    test::FpSignalRecorder recorder;
    // Ordered comparisons such as < raise the invalid flag even for a quiet NaN, so a search using
    // them would trap here.
    const double x[4] = {1.0, ordinary_missing(), 6.0, kNaN};
    int i1 = -1, i2 = -1;
    double m = 0;
    EXPECT_EQ(recorder.run_expecting_trap([&] {
        i1 = find_max_index(x, 4);
        i2 = find_max_abs_index(4, x, 1);
        m = compute_max_abs_strided(x, 1, 4);
    }),
              0);
    EXPECT_EQ(i1, 2);
    EXPECT_EQ(i2, 2);
    EXPECT_EQ(m, 6.0);
}

TEST(VectorKernels, GatherScatterRoundTripKeepsPayloads) {
    std::vector<double> src(9);
    for (int i = 0; i < 9; ++i) src[i] = i + 0.5;
    src[3] = ordinary_missing();
    src[6] = std::bit_cast<double>(uint64_t{0xFFFFC20000000000});  // another special missing
    double packed[3];
    gather_strided(packed, src.data(), 3, 3);
    std::vector<double> back(9, 0.0);
    scatter_strided(back.data(), 3, packed, 3);
    for (int i = 0; i < 9; i += 3) {
        // Bits are compared because NaN never equals itself and == could not show a lost payload.
        EXPECT_EQ(std::bit_cast<uint64_t>(back[i]), std::bit_cast<uint64_t>(src[i]));
    }
    EXPECT_EQ(back[1], 0.0);  // positions between the strides untouched
}

TEST(VectorKernels, ScalingProductsAndSums) {
    double x[6] = {1, 2, 3, 4, 5, 6};
    scale_vector(3, 2.0, x, 2);
    // Three elements at stride 2 are slots 0, 2 and 4; the odd slots keep their values.
    const double want[6] = {2, 2, 6, 4, 10, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(x[i], want[i]);

    double y[3] = {1, 2, 3}, z[3];
    scale_vector_into(z, y, 3, -1.5);
    EXPECT_EQ(y[0], 1.0);  // distinct output leaves x alone
    EXPECT_EQ(z[2], -4.5);
    scale_vector_into(y, y, 3, -1.5);  // in place
    EXPECT_EQ(y[2], -4.5);

    double p[3];
    multiply_vectors_elementwise(p, z, y, 3);
    // Both factors are -3 by now, as y was scaled in place.
    EXPECT_EQ(p[1], 9.0);
    add_scalar_to_vector(p, p, 3, 1.0);
    EXPECT_EQ(p[1], 10.0);

    std::vector<double> v(37);
    for (int i = 0; i < 37; ++i) v[i] = i;
    // 0 + 1 + ... + 36 = 36 * 37 / 2.
    EXPECT_EQ(sum_vector(v.data(), 37), 666.0);
    EXPECT_EQ(sum_vector(v.data(), 0), 0.0);
    EXPECT_EQ(sum_vector(v.data(), -1), 0.0);
}

}  // namespace
}  // namespace pelox
