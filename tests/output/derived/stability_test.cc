// The stability coefficient on its own: B read off a RAM form with and
// without sign bytes, and spectral radii of closed-form cycles.
#include "output/derived/stability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using pelox::output::fill_path_matrix;
using pelox::output::kUnstable;
using pelox::output::spectral_radius;
using pelox::output::stability_result_name;

namespace {

// Spectral radii come from a backward-stable eigen solver on matrices of
// norm about 1: a few hundred ulps at most.
constexpr double kRadiusTol = 1e-13;

// A RAM form whose B holds the given free entries (parameter k at entry k).
struct BForm {
    std::vector<PARMENTRY> entries;
    std::vector<uint8_t> signs;
    std::vector<FIXEDENTRY> fixed;
    RAMFORM form{};

    BForm(int32_t n, std::vector<PARMENTRY> e, std::vector<uint8_t> s, bool negated,
          std::vector<FIXEDENTRY> f = {})
        : entries(std::move(e)), signs(std::move(s)), fixed(std::move(f)) {
        form.n_endo = n;
        form.negated_entries = negated ? 1 : 0;
        form.b.parm_entries = entries.data();
        form.b.parm_count = static_cast<int32_t>(entries.size());
        form.b.signs = signs.empty() ? nullptr : signs.data();
        form.b.fixed_entries = fixed.data();
        form.b.fixed_count = static_cast<int32_t>(fixed.size());
    }
};

double radius_of(const BForm& f, const std::vector<double>& pv) {
    const int32_t n = f.form.n_endo;
    std::vector<double> b(static_cast<size_t>(n) * n, 0.0), work(5 * n + 1);
    fill_path_matrix(f.form, pv.data(), b.data());
    double r = -1.0;
    EXPECT_EQ(spectral_radius(n, b.data(), work.data(), &r), 0);
    return r;
}

TEST(Stability, ClosedFormRadii) {
    // Two variables with paths 1.2 and 1.0 each way: sqrt(1.2).
    const BForm two(2, {{0, 0, 1}, {1, 1, 0}}, {}, false);
    EXPECT_NEAR(radius_of(two, {1.2, 1.0}), 1.0954451150103321, kRadiusTol);
    EXPECT_NEAR(radius_of(two, {0.5, 0.5}), 0.5, kRadiusTol);
    // Recursive: strictly triangular B has radius 0.
    const BForm chain(3, {{0, 1, 0}, {1, 2, 1}, {2, 2, 0}}, {}, false);
    EXPECT_EQ(radius_of(chain, {0.4, 0.7, 0.3}), 0.0);
    // Fixed and free entries at one place add up: 0.7 + 0.5 each way.
    const BForm mixed(2, {{0, 0, 1}, {1, 1, 0}}, {}, false, {{0, 1, 0.5}, {1, 0, 0.5}});
    EXPECT_NEAR(radius_of(mixed, {0.7, 0.7}), 1.2, kRadiusTol);
    EXPECT_EQ(radius_of(BForm(0, {}, {}, false), {}), 0.0);
}

// The 3-cycle B = [[0, 0.5, 0.3], [1, 0, 0], [0, 1, 0]] has the characteristic
// polynomial x^3 - 0.5x - 0.3 (radius 0.910719...); with the (0, 1) entry
// negated by its sign byte it is x^3 + 0.5x - 0.3 (radius 0.830288...).
// The sign bytes count only where the form puts them in force, as they do
// for the effects and the implied moments.
TEST(Stability, SignBytesAreAppliedLikeTheEffects) {
    const std::vector<PARMENTRY> e{{0, 0, 1}, {1, 0, 2}, {2, 1, 0}, {3, 2, 1}};
    const std::vector<double> pv{0.5, 0.3, 1.0, 1.0};
    // Moduli of the cubics' roots, found independently by Durand-Kerner.
    constexpr double kPlain = 0.9107194409074596;
    constexpr double kNegated = 0.8302875873675226;
    EXPECT_NEAR(radius_of(BForm(3, e, {0, 0, 0, 0}, true), pv), kPlain, kRadiusTol);
    EXPECT_NEAR(radius_of(BForm(3, e, {1, 0, 0, 0}, true), pv), kNegated, kRadiusTol);
    EXPECT_NEAR(radius_of(BForm(3, e, {1, 0, 0, 0}, false), pv), kPlain, kRadiusTol);
}

TEST(Stability, NonFinitePathIsAFailureNotALoop) {
    const BForm two(2, {{0, 0, 1}, {1, 1, 0}}, {}, false);
    std::vector<double> b(4, 0.0), work(11);
    const std::vector<double> pv{std::nan(""), 1.0};
    fill_path_matrix(two.form, pv.data(), b.data());
    double r = -1.0;
    EXPECT_NE(spectral_radius(2, b.data(), work.data(), &r), 0);
    EXPECT_STREQ(stability_result_name(kUnstable), "unstable");
}

}  // namespace
