// Single-element derivatives of a RAM form's moments against central
// differences of the moments of a dense reference model with that element
// changed: v = A v + e, Cov(v) = (I - A)^-1 Omega (I - A)^-T and
// E(v) = (I - A)^-1 nu over all u + m variables, where the paths into an
// independent variable (kinds 7 and 8) are rows of A that the form lacks.
#include "evaluate/ram_element_derivative.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "packed_index.h"
#include "tests/derivative_check.h"

using namespace pelox::evaluate;

namespace {

using pelox::packed_index;
using pelox::packed_size;
using Matrix = std::vector<std::vector<double>>;

constexpr int kU = 3;  // dependents 0 <-> 1 in a feedback loop, 2 <- 0
constexpr int kM = 2;
constexpr int kN = kU + kM;
// Step and tolerance of the central differences: the truncation error is
// about h^2 times the third derivative, the rounding about 1e-16 / h.
constexpr double kStep = 1e-5;
constexpr double kTol = 1e-7;

Matrix inverse(Matrix a) {
    const int n = static_cast<int>(a.size());
    Matrix inv(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) inv[i][i] = 1.0;
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[c], a[p]);
        std::swap(inv[c], inv[p]);
        const double d = a[c][c];
        for (int j = 0; j < n; ++j) {
            a[c][j] /= d;
            inv[c][j] /= d;
        }
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int j = 0; j < n; ++j) {
                a[r][j] -= f * a[c][j];
                inv[r][j] -= f * inv[c][j];
            }
        }
    }
    return inv;
}

struct Reference {
    Matrix a = Matrix(kN, std::vector<double>(kN, 0.0));
    Matrix omega = Matrix(kN, std::vector<double>(kN, 0.0));
    std::vector<double> nu = std::vector<double>(kN, 0.0);

    Reference() {
        a[0][1] = 0.3;  // feedback loop
        a[1][0] = -0.2;
        a[2][0] = 0.5;
        a[0][kU + 0] = 0.7;  // Gamma
        a[1][kU + 1] = 0.4;
        a[2][kU + 1] = -0.6;
        const double psi[kU][kU] = {{1.0, 0.2, 0.0}, {0.2, 0.8, 0.1}, {0.0, 0.1, 0.5}};
        for (int i = 0; i < kU; ++i)
            for (int j = 0; j < kU; ++j) omega[i][j] = psi[i][j];
        omega[kU][kU] = 1.5;
        omega[kU + 1][kU + 1] = 0.9;
        omega[kU][kU + 1] = omega[kU + 1][kU] = 0.3;
        omega[kU + 1][2] = omega[2][kU + 1] = 0.15;  // an independent with an error
        nu = {0.1, -0.2, 0.3, 1.0, 2.0};
    }

    // The moments layout: endogenous packed, cross (exogenous major),
    // exogenous packed; then the means.
    void moments(std::vector<double>& mom, std::vector<double>& mean) const {
        Matrix ia(kN, std::vector<double>(kN, 0.0));
        for (int i = 0; i < kN; ++i)
            for (int j = 0; j < kN; ++j) ia[i][j] = (i == j ? 1.0 : 0.0) - a[i][j];
        const Matrix t = inverse(ia);
        Matrix cov(kN, std::vector<double>(kN, 0.0));
        for (int i = 0; i < kN; ++i)
            for (int j = 0; j < kN; ++j)
                for (int k = 0; k < kN; ++k)
                    for (int l = 0; l < kN; ++l) cov[i][j] += t[i][k] * omega[k][l] * t[j][l];
        mom.clear();
        for (int i = 0; i < kU; ++i)
            for (int j = 0; j <= i; ++j) mom.push_back(cov[i][j]);
        for (int k = 0; k < kM; ++k)
            for (int i = 0; i < kU; ++i) mom.push_back(cov[kU + k][i]);
        for (int k = 0; k < kM; ++k)
            for (int l = 0; l <= k; ++l) mom.push_back(cov[kU + k][kU + l]);
        mean.assign(kN, 0.0);
        for (int i = 0; i < kN; ++i)
            for (int k = 0; k < kN; ++k) mean[i] += t[i][k] * nu[k];
    }

    // Adds d to the element of kind (row, column).
    void shift(int kind, int row, int col, double d) {
        switch (kind) {
            case RAMEL_PATH_DD:
                a[row][col] += d;
                break;
            case RAMEL_PATH_DI:
                a[row][kU + col] += d;
                break;
            case RAMEL_COV_ERR:
                bump(row, col, d);
                break;
            case RAMEL_COV_EXO:
                bump(kU + row, kU + col, d);
                break;
            case RAMEL_COV_EXO_ERR:
                bump(kU + row, col, d);
                break;
            case RAMEL_INTERCEPT:
                nu[row] += d;
                break;
            case RAMEL_MEAN:
                nu[kU + row] += d;
                break;
            case RAMEL_PATH_ID:
                a[kU + row][col] += d;
                break;
            case RAMEL_PATH_II:
                a[kU + row][kU + col] += d;
                break;
        }
    }
    void bump(int i, int j, double d) {
        omega[i][j] += d;
        if (i != j) omega[j][i] += d;
    }
};

TEST(RamElementDerivative, EveryKindMatchesCentralDifferences) {
    const Reference base;
    std::vector<double> mom, mean;
    base.moments(mom, mean);
    // T = (I - B)^-1 and T Gamma of the form, columns contiguous.
    Matrix ib(kU, std::vector<double>(kU, 0.0));
    for (int i = 0; i < kU; ++i)
        for (int j = 0; j < kU; ++j) ib[i][j] = (i == j ? 1.0 : 0.0) - base.a[i][j];
    const Matrix t = inverse(ib);
    std::vector<double> tcols(kU * kU), tg(kU * kM, 0.0);
    for (int r = 0; r < kU; ++r)
        for (int i = 0; i < kU; ++i) tcols[r * kU + i] = t[i][r];
    for (int k = 0; k < kM; ++k)
        for (int i = 0; i < kU; ++i)
            for (int r = 0; r < kU; ++r) tg[k * kU + i] += t[i][r] * base.a[r][kU + k];
    RamElementFrame f;
    f.u = kU;
    f.m = kM;
    f.t = tcols.data();
    f.t_gamma = tg.data();
    f.moments = mom.data();
    f.means = mean.data();

    const int shape[RAMEL_KIND_COUNT][3] = {{kU, kU, 0}, {kU, kM, 0}, {kU, kU, 1},
                                            {kM, kM, 1}, {kM, kU, 0}, {kU, 1, 0},
                                            {kM, 1, 0},  {kM, kU, 0}, {kM, kM, 0}};
    int checked = 0;
    for (int kind = 0; kind < RAMEL_KIND_COUNT; ++kind) {
        for (int row = 0; row < shape[kind][0]; ++row) {
            const int last = shape[kind][2] ? row + 1 : shape[kind][1];
            for (int col = 0; col < last; ++col) {
                if ((kind == RAMEL_PATH_DD || kind == RAMEL_PATH_II) && row == col) continue;
                std::vector<double> d_mom(mom.size(), 0.0), d_mean(mean.size(), 0.0);
                add_ram_element_derivative(f, kind, row, col, 1.0, d_mom.data(), d_mean.data());
                // The moments, then the means, of the reference with the
                // element shifted by t.
                pelox::test::expect_jacobian(
                    std::string(ram_element_kind_name(kind)) + " (" + std::to_string(row) + "," +
                        std::to_string(col) + ")",
                    [&](const std::vector<double>& shift) {
                        Reference shifted = base;
                        shifted.shift(kind, row, col, shift[0]);
                        std::vector<double> m, mm;
                        shifted.moments(m, mm);
                        m.insert(m.end(), mm.begin(), mm.end());
                        return m;
                    },
                    {0.0},
                    [&](size_t k, size_t) {
                        return k < mom.size() ? d_mom[k] : d_mean[k - mom.size()];
                    },
                    {kStep, pelox::test::StepScale::Plain, kTol, pelox::test::Agreement::Absolute});
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 6 + 6 + 6 + 3 + 6 + 3 + 2 + 6 + 2);
}

TEST(RamElementDerivative, ScaleAndNoMeansOutput) {
    // A dependent 0 <- independent 0 path, no loop: without a means output
    // only the covariances change, and the scale multiplies them.
    const double t[1] = {1.0}, tg[1] = {0.5}, mom[3] = {1.25, 0.5, 1.0}, means[2] = {0.0, 0.0};
    RamElementFrame f{1, 1, t, tg, mom, means};
    double d1[3] = {0, 0, 0}, d2[3] = {0, 0, 0};
    add_ram_element_derivative(f, RAMEL_PATH_DI, 0, 0, 1.0, d1, nullptr);
    add_ram_element_derivative(f, RAMEL_PATH_DI, 0, 0, -2.0, d2, nullptr);
    // d Var(eta) = 2 Cov(xi, eta) = 1, d Cov(xi, eta) = Var(xi) = 1.
    EXPECT_DOUBLE_EQ(d1[0], 1.0);
    EXPECT_DOUBLE_EQ(d1[1], 1.0);
    EXPECT_DOUBLE_EQ(d1[2], 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(d2[k], -2.0 * d1[k]);
}

}  // namespace
