// The inverse information under constraints against its closed form
// H^-1 - H^-1 A' (A H^-1 A')^-1 A H^-1 (a nonsingular H), and against
// Z (Z'HZ)^-1 Z' written out where H is singular off the constraints.
#include "evaluate/constrained_information.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <vector>

#include "packed_index.h"

namespace pelox::evaluate {
namespace {

// Orthogonalization and two inversions of small well-conditioned matrices:
// a few hundred rounding errors.
constexpr double kConstrainedInverseTol = 1e-12;
constexpr double kSingularTol = 1e-12;

std::vector<double> packed(const Eigen::MatrixXd& m) {
    std::vector<double> out(static_cast<size_t>(pelox::packed_size(m.rows())));
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j <= i; ++j) out[pelox::packed_index(i, j)] = m(i, j);
    return out;
}

Eigen::MatrixXd unpacked(const std::vector<double>& p, int n) {
    Eigen::MatrixXd m(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) m(i, j) = m(j, i) = p[pelox::packed_index(i, j)];
    return m;
}

ConstraintRows rows_of(const Eigen::MatrixXd& a) {
    ConstraintRows r;
    r.count = static_cast<int32_t>(a.rows());
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < a.cols(); ++j) r.a.push_back(a(i, j));
    return r;
}

Eigen::MatrixXd closed_form(const Eigen::MatrixXd& h, const Eigen::MatrixXd& a) {
    const Eigen::MatrixXd v = h.inverse();
    if (a.rows() == 0) return v;
    return v - v * a.transpose() * (a * v * a.transpose()).inverse() * a * v;
}

Eigen::MatrixXd constrained(const Eigen::MatrixXd& h, const std::vector<int32_t>& fixed,
                            const Eigen::MatrixXd& a, bool* ok) {
    const int n = static_cast<int>(h.rows());
    std::vector<double> out(static_cast<size_t>(pelox::packed_size(n)), -1.0);
    const std::vector<double> hp = packed(h);
    *ok = invert_constrained_information(hp.data(), n, fixed, rows_of(a), kSingularTol, out.data());
    return unpacked(out, n);
}

// C' of parameters in other units (θ = S θ'), taken back to the units of
// C (C'(i, j) s_i s_j), against C to kConstrainedInverseTol of its scale.
void expect_in_units(const Eigen::MatrixXd& c_other, const Eigen::Vector4d& s,
                     const Eigen::MatrixXd& c) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(c_other(i, j) * s(i) * s(j), c(i, j),
                        kConstrainedInverseTol * std::sqrt(c(i, i) * c(j, j)))
                << i << "," << j;
}

// A positive definite information of four parameters.
Eigen::MatrixXd information4() {
    Eigen::MatrixXd h(4, 4);
    h << 2.0, 0.3, -0.1, 0.4, 0.3, 1.5, 0.2, 0.0, -0.1, 0.2, 3.0, 0.5, 0.4, 0.0, 0.5, 1.2;
    return h;
}

TEST(ConstrainedInverse, MatchesTheClosedForm) {
    const Eigen::MatrixXd h = information4();
    Eigen::MatrixXd one(1, 4), two(2, 4), dependent(2, 4);
    one << 1.0, 0.0, 0.0, -1.0;
    two << 1.0, 0.0, 0.0, -1.0, 0.0, 2.0, 1.0, 0.0;
    dependent << 1.0, 0.0, 0.0, -1.0, -2.0, 0.0, 0.0, 2.0;
    const struct {
        const char* what;
        Eigen::MatrixXd rows;
        Eigen::MatrixXd expected_rows;  // the rows the closed form takes
    } cases[] = {
        {"no rows: the plain inverse", Eigen::MatrixXd(0, 4), Eigen::MatrixXd(0, 4)},
        {"one equality", one, one},
        {"two rows", two, two},
        {"a row that repeats another counts once", dependent, one},
    };
    const std::vector<int32_t> none(4, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        const Eigen::MatrixXd got = constrained(h, none, c.rows, &ok);
        ASSERT_TRUE(ok);
        const Eigen::MatrixXd want = closed_form(h, c.expected_rows);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(got(i, j), want(i, j),
                            kConstrainedInverseTol * std::sqrt(want(i, i) * want(j, j)))
                    << i << "," << j;
    }
}

// Parameters in other units (θ = S θ'): H' = S H S and rows A S give
// C' = S^-1 C S^-1, over units five orders of magnitude apart.
TEST(ConstrainedInverse, FollowsTheParametersUnits) {
    const Eigen::MatrixXd h = information4();
    const Eigen::Vector4d s(1.0, 1e3, 1e-2, 7.0);
    Eigen::MatrixXd a(2, 4);
    a << 1.0, 0.0, 0.0, -1.0, 0.0, 2.0, 1.0, 0.0;
    const std::vector<int32_t> none(4, 0);
    bool ok = false;
    const Eigen::MatrixXd c = constrained(h, none, a, &ok);
    ASSERT_TRUE(ok);
    const Eigen::MatrixXd scaled =
        constrained(s.asDiagonal() * h * s.asDiagonal(), none, a * s.asDiagonal(), &ok);
    ASSERT_TRUE(ok);
    expect_in_units(scaled, s, c);
}

// Equalities between parameters in units far apart: with S = (u, u, 1/u,
// 1/u), H' = S H S and the rows p0 = p1, p2 = p3 written as ±1, the row on
// the small parameters is u^4 times shorter than the other once scaled, yet
// restricts as much: C' = S^-1 C S^-1, C the closed form of H with the same
// rows (scaling a row leaves the closed form as it is).
TEST(ConstrainedInverse, EqualitiesInUnitsFarApartAllCount) {
    const Eigen::MatrixXd h = information4();
    Eigen::MatrixXd a(2, 4);
    a << 1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0, -1.0;
    const Eigen::MatrixXd want = closed_form(h, a);
    const std::vector<int32_t> none(4, 0);
    for (const double u : {1.0, 1e3, 1e5, 1e-6}) {
        SCOPED_TRACE(u);
        const Eigen::Vector4d s(u, u, 1.0 / u, 1.0 / u);
        bool ok = false;
        const Eigen::MatrixXd got = constrained(s.asDiagonal() * h * s.asDiagonal(), none, a, &ok);
        ASSERT_TRUE(ok);
        expect_in_units(got, s, want);
    }
}

// A parameter at an active bound is fixed: its row and column are 0 and
// the rows restrict the others; a row on it alone restricts nothing left.
TEST(ConstrainedInverse, FixedParametersLeaveTheRest) {
    const Eigen::MatrixXd h = information4();
    const std::vector<int32_t> fixed = {0, 0, 1, 0};
    const std::vector<int> keep = {0, 1, 3};
    Eigen::MatrixXd hk(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) hk(i, j) = h(keep[i], keep[j]);
    Eigen::MatrixXd across(1, 4), on_fixed(1, 4), across_kept(1, 3);
    across << 1.0, 0.0, 5.0, -1.0;
    across_kept << 1.0, 0.0, -1.0;
    on_fixed << 0.0, 0.0, 1.0, 0.0;
    const struct {
        const char* what;
        Eigen::MatrixXd rows;
        Eigen::MatrixXd want;  // over the kept parameters
    } cases[] = {
        {"a row across the fixed parameter", across, closed_form(hk, across_kept)},
        {"a row on the fixed parameter alone", on_fixed, hk.inverse()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        const Eigen::MatrixXd got = constrained(h, fixed, c.rows, &ok);
        ASSERT_TRUE(ok);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got(i, 2), 0.0);
            EXPECT_EQ(got(2, i), 0.0);
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(got(keep[i], keep[j]), c.want(i, j),
                            kConstrainedInverseTol * std::sqrt(c.want(i, i) * c.want(j, j)));
    }
}

// Singular H: two parameters that only their sum identifies, held equal by
// a row, give Z (Z'HZ)^-1 Z' with Z = (1, 1)/sqrt 2, every element 1/4;
// without the row the information cannot be inverted.  Rows that fix every
// parameter leave C = 0.
TEST(ConstrainedInverse, ConstraintsThatIdentifyAndConstraintsThatFix) {
    Eigen::MatrixXd h(2, 2);
    h << 1.0, 1.0, 1.0, 1.0;
    Eigen::MatrixXd equal(1, 2), both(2, 2);
    equal << 1.0, -1.0;
    both << 1.0, 0.0, 0.0, 1.0;
    const std::vector<int32_t> none(2, 0);
    bool ok = false;
    const Eigen::MatrixXd c = constrained(h, none, equal, &ok);
    ASSERT_TRUE(ok);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_NEAR(c(i, j), 0.25, kConstrainedInverseTol);
    constrained(h, none, Eigen::MatrixXd(0, 2), &ok);
    EXPECT_FALSE(ok) << "singular without the row";
    const Eigen::MatrixXd zero = constrained(information4().topLeftCorner(2, 2), none, both, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(zero, Eigen::MatrixXd::Zero(2, 2));
}

}  // namespace
}  // namespace pelox::evaluate
