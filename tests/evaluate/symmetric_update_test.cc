// The symmetric rank-one and rank-two updates of the RAM form: whichever
// loop runs (every element, or the rows and columns of a sparse vector),
// the result is the full loop's bit for bit.
#include "evaluate/symmetric_update.h"

#include <gtest/gtest.h>

#include <vector>

#include "packed_index.h"

using pelox::evaluate::add_symmetric_rank1;
using pelox::evaluate::add_symmetric_rank2;

namespace {

using pelox::packed_index;

std::vector<double> full_rank2(const std::vector<double>& a, const std::vector<double>& b, double s,
                               const std::vector<double>& start) {
    std::vector<double> d = start;
    const int n = static_cast<int>(a.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) d[packed_index(i, j)] += s * (a[i] * b[j] + a[j] * b[i]);
    return d;
}

std::vector<double> full_rank1(const std::vector<double>& a, double s,
                               const std::vector<double>& start) {
    std::vector<double> d = start;
    const int n = static_cast<int>(a.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) d[packed_index(i, j)] += s * a[i] * a[j];
    return d;
}

// A vector of n values with nonzeros at `at` (or everywhere when empty).
std::vector<double> vec(int n, const std::vector<int>& at, double base) {
    std::vector<double> v(n, 0.0);
    for (int i = 0; i < n; ++i) {
        const double x = base + 0.37 * i - 0.011 * i * i;
        if (at.empty()) v[i] = x;
        for (int k : at)
            if (k == i) v[i] = x;
    }
    return v;
}

TEST(SymmetricUpdate, EveryLoopGivesTheFullLoopsBits) {
    constexpr int kN = 13;
    struct Case {
        const char* name;
        std::vector<int> a, b;  // nonzeros; empty: dense
    };
    const Case cases[] = {
        {"unit a, dense b", {4}, {}},       {"dense a, unit b", {}, {0}},
        {"two nonzeros in a", {2, 11}, {}}, {"both dense", {}, {}},
        {"both sparse", {1}, {12}},         {"last row only", {12}, {}},
    };
    const std::vector<double> start = vec(kN * (kN + 1) / 2, {}, -0.3);
    std::vector<int32_t> support;
    for (const Case& c : cases) {
        const std::vector<double> a = vec(kN, c.a, 0.7), b = vec(kN, c.b, -1.3);
        std::vector<double> d = start;
        add_symmetric_rank2(d.data(), a.data(), b.data(), 0.9, kN, support);
        EXPECT_EQ(d, full_rank2(a, b, 0.9, start)) << c.name;
        d = start;
        add_symmetric_rank1(d.data(), a.data(), -1.1, kN, support);
        EXPECT_EQ(d, full_rank1(a, -1.1, start)) << c.name;
    }
}

}  // namespace
