// The joint LM statistic of parameters released together, against the
// score statistic formed from the whole information matrix, and the
// adjustment of a released dependent-parameter place against the
// information of the model in which the place is free.
#include "output/lmtest/lm_release_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "output/lmtest/lm_dep_parm_test.h"
#include "packed_index.h"
#include "tests/tolerances.h"

using pelox::output::adjust_for_released_location;
using pelox::output::LmReleaseBlock;
using pelox::output::LmReleaseResult;
using pelox::output::solve_lm_release_block;

namespace tol = pelox::test::tol;

namespace {

using pelox::packed_index;
using Matrix = std::vector<std::vector<double>>;

// Solves a x = b (a square, full) by Gaussian elimination with pivoting.
std::vector<double> solve(Matrix a, std::vector<double> b) {
    const size_t n = b.size();
    for (size_t c = 0; c < n; ++c) {
        size_t p = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[c], a[p]);
        std::swap(b[c], b[p]);
        for (size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (size_t j = c; j < n; ++j) a[r][j] -= f * a[c][j];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (size_t r = n; r-- > 0;) {
        double s = b[r];
        for (size_t j = r + 1; j < n; ++j) s -= a[r][j] * x[j];
        x[r] = s / a[r][r];
    }
    return x;
}

Matrix inverse(const Matrix& a) {
    const size_t n = a.size();
    Matrix out(n, std::vector<double>(n));
    for (size_t c = 0; c < n; ++c) {
        std::vector<double> e(n, 0.0);
        e[c] = 1.0;
        const std::vector<double> col = solve(a, e);
        for (size_t r = 0; r < n; ++r) out[r][c] = col[r];
    }
    return out;
}

// A positive definite information matrix of m other and K tested
// parameters (others first) and a gradient that is zero on the others, as
// at a constrained optimum: the score statistic N/2 g' J^-1 g and the
// change -J^-1 g of the tested ones are what the partialled solve gives.
TEST(SolveLmReleaseBlock, MatchesTheWholeInformationScoreTest) {
    const Matrix j = {{4.0, 1.0, 0.5, 0.2, -0.3},
                      {1.0, 3.0, -0.4, 0.6, 0.1},
                      {0.5, -0.4, 2.5, 0.3, 0.7},
                      {0.2, 0.6, 0.3, 2.0, 0.4},
                      {-0.3, 0.1, 0.7, 0.4, 1.5}};
    const std::vector<double> x = {0.3, -0.2};
    const double total_n = 300.0;
    for (int m : {0, 3}) {
        const int k = 2;
        Matrix sub(m + k, std::vector<double>(m + k));
        for (int r = 0; r < m + k; ++r)
            for (int c = 0; c < m + k; ++c) sub[r][c] = j[r + 3 - m][c + 3 - m];
        std::vector<double> g(m + k, 0.0);
        g[m] = x[0];
        g[m + 1] = x[1];
        const std::vector<double> jg = solve(sub, g);
        const double want = 0.5 * total_n * (g[m] * jg[m] + g[m + 1] * jg[m + 1]);

        std::vector<double> c(pelox::packed_size(std::max(m, 1)), 0.0), b(k * m), a(3);
        if (m > 0) {
            Matrix others(m, std::vector<double>(m));
            for (int r = 0; r < m; ++r)
                for (int q = 0; q < m; ++q) others[r][q] = sub[r][q];
            const Matrix inv = inverse(others);
            for (int r = 0; r < m; ++r)
                for (int q = 0; q <= r; ++q) c[packed_index(r, q)] = inv[r][q];
        }
        for (int r = 0; r < k; ++r) {
            for (int q = 0; q < m; ++q) b[r * m + q] = sub[m + r][q];
            for (int q = 0; q <= r; ++q) a[packed_index(r, q)] = sub[m + r][m + q];
        }
        LmReleaseBlock blk;
        blk.m = m;
        blk.k = k;
        blk.x = x.data();
        blk.b = b.data();
        blk.a = a.data();
        blk.c = c.data();
        const LmReleaseResult r = solve_lm_release_block(blk, total_n, 1e-8);
        ASSERT_FALSE(r.singular) << m;
        EXPECT_NEAR(r.lm, want, tol::kMatrixChain * want) << m;
        EXPECT_NEAR(r.change[0], -jg[m], tol::kSmallMatrix) << m;
        EXPECT_NEAR(r.change[1], -jg[m + 1], tol::kSmallMatrix) << m;
    }
}

// A tested parameter that the others determine: S = A - B C B' is zero.
TEST(SolveLmReleaseBlock, DeterminedByTheOthersIsSingular) {
    const double x[1] = {0.5}, b[1] = {2.0}, a[1] = {4.0}, c[1] = {1.0};
    LmReleaseBlock blk;
    blk.m = 1;
    blk.k = 1;
    blk.x = x;
    blk.b = b;
    blk.a = a;
    blk.c = c;
    EXPECT_TRUE(solve_lm_release_block(blk, 100.0, 1e-8).singular);
    const double a_free[1] = {5.0};
    blk.a = a_free;
    const LmReleaseResult r = solve_lm_release_block(blk, 100.0, 1e-8);
    ASSERT_FALSE(r.singular);
    EXPECT_NEAR(r.lm, 0.5 * 100.0 * 0.25, tol::kMatrixChain);  // S = 1
    EXPECT_NEAR(r.change[0], -0.5, tol::kRounding);
}

// Model elements: place j of dependent parameter k = k(t0, t1), the rest of
// k's places r, and the element of a free parameter u; E their information
// and gamma their gradient.  Before: t_i reaches j and r through dk/dt_i,
// and the information of the t carries (gamma_j + gamma_r) d2k/dt_i dt_l.
// After the release: t_i reaches r only (gamma_r d2k/dt2 stays), and c is
// place j.  The adjusted problem must be the information and gradient of
// the model after it, with second derivatives and without.
TEST(AdjustForReleasedLocation, GivesTheModelWithThePlaceFree) {
    const Matrix e = {{2.0, 0.6, -0.3}, {0.6, 1.5, 0.4}, {-0.3, 0.4, 1.2}};  // j, r, u
    const std::vector<double> gamma = {0.2, -0.15, 0.05};
    const double f[2] = {1.4, -0.7};
    const int m = 2, n = 3;  // parameters t0, t1, u
    // Element derivatives of each parameter, before and after.
    const Matrix before = {{f[0], f[0], 0.0}, {f[1], f[1], 0.0}, {0.0, 0.0, 1.0}};
    const Matrix after = {{0.0, f[0], 0.0}, {0.0, f[1], 0.0}, {0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}};
    auto info = [&](const std::vector<double>& p, const std::vector<double>& q) {
        double s = 0.0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) s += p[a] * e[a][b] * q[b];
        return s;
    };
    auto grad = [&](const std::vector<double>& p) {
        return p[0] * gamma[0] + p[1] * gamma[1] + p[2] * gamma[2];
    };
    const std::vector<double> place = {1.0, 0.0, 0.0};
    const double curved[4] = {0.8, -0.25, -0.25, 3.0};  // d2k/dt_i dt_l
    for (const double* second : {static_cast<const double*>(nullptr), curved}) {
        auto sk = [&](int i, int l) { return second == nullptr ? 0.0 : second[i * m + l]; };
        std::vector<double> x(m + 1), q(pelox::packed_size(m + 1)), r((m + 1) * n);
        for (int i = 0; i < m; ++i) {
            x[i] = grad(before[i]);
            for (int l = 0; l <= i; ++l)
                q[packed_index(i, l)] =
                    info(before[i], before[l]) + (gamma[0] + gamma[1]) * sk(i, l);
            q[packed_index(m, i)] = info(place, before[i]) - f[i] * e[0][0];
            for (int u = 0; u < n; ++u) r[i * n + u] = info(before[i], before[u]);
        }
        x[m] = grad(place);
        q[packed_index(m, m)] = e[0][0];
        for (int u = 0; u < n; ++u) r[m * n + u] = info(place, before[u]);
        adjust_for_released_location(f, second, x.data(), q.data(), r.data(), m, n);
        for (int i = 0; i <= m; ++i) {
            const std::vector<double>& pi = i < m ? after[i] : after[3];
            EXPECT_NEAR(x[i], grad(pi), tol::kRounding) << i;
            for (int l = 0; l <= i; ++l) {
                const std::vector<double>& pl = l < m ? after[l] : after[3];
                const double kept = i < m ? gamma[1] * sk(i, l) : 0.0;
                EXPECT_NEAR(q[packed_index(i, l)], info(pi, pl) + kept, tol::kSummation)
                    << i << " " << l;
            }
            // The columns of t0 and t1 are cleared by the caller.
            EXPECT_NEAR(r[i * n + 2], info(pi, after[2]), tol::kSummation) << i;
        }
    }
}

}  // namespace
