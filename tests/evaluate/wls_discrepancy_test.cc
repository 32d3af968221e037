// The weighted least-squares discrepancy: the kernel's products against a
// dense weight matrix, and the evaluator's WLS and DWLS gradients and
// expected Hessians against finite differences.
#include "evaluate/wls_discrepancy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/weight_inversion.h"
#include "evaluate/objective.h"
#include "packed_index.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/evaluate/latent_model.h"
#include "tests/evaluate/objective_setup.h"
#include "tests/tolerances.h"

using namespace pelox::evaluate;
using pelox::data::block_layout;

namespace tol = pelox::test::tol;

using namespace evaltest;
using pelox::packed_index;
using pelox::packed_size;

namespace {

// At a perfect fit every residual is exactly zero.
constexpr double kPerfectFit = 1e-20;

constexpr double kGradientTol = 1e-6;
constexpr double kHessianTol = 1e-5;
constexpr pelox::test::DerivativeRule kGradientRule{1e-6, pelox::test::StepScale::WithX,
                                                    kGradientTol, pelox::test::Agreement::Relative};
constexpr pelox::test::DerivativeRule kHessianRule{1e-6, pelox::test::StepScale::WithX, kHessianTol,
                                                   pelox::test::Agreement::Relative};

// A positive-definite weight over n moments, packed: a dominant diagonal
// with couplings of both signs.
std::vector<double> packed_weight(int n) {
    std::vector<double> w(packed_size(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            w[packed_index(i, j)] = i == j ? 2.0 + 0.25 * i : 0.3 * ((i + 2 * j) % 3 - 1) / (1 + i);
    return w;
}

// Two variables with means: 3 covariance moments and 2 means.  F = r'W r
// and W v from the block layout equal the dense products.
TEST(WlsDiscrepancy, ValueAndProductAgreeWithTheDenseWeight) {
    const int p = 2, n = 5;
    const std::vector<double> dense = packed_weight(n);
    std::vector<double> blocks = dense;
    block_layout(blocks, 3, p);
    const double r[n] = {0.5, -0.25, 1.0, 0.2, -0.4};
    double by_hand = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) by_hand += r[i] * dense[packed_index(i, j)] * r[j];
    WlsWeight w;
    w.p = p;
    w.means = true;
    w.w = blocks.data();
    ASSERT_EQ(w.stored_size(), static_cast<int64_t>(dense.size()));
    std::vector<double> wr(n);
    EXPECT_NEAR(wls_value(w, r, wr.data()), by_hand, tol::kSummation);
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += dense[packed_index(i, j)] * r[j];
        EXPECT_NEAR(wr[i], s, tol::kSummation) << i;
    }
    // The diagonal form reads n weights.
    std::vector<double> diag(n);
    for (int i = 0; i < n; ++i) diag[i] = dense[packed_index(i, i)];
    w.diagonal = true;
    w.w = diag.data();
    double want = 0.0;
    for (int i = 0; i < n; ++i) want += r[i] * r[i] * diag[i];
    EXPECT_NEAR(wls_value(w, r, nullptr), want, tol::kSummation);
}

// Many vectors at once, through W in full storage or one at a time: the
// same products as wls_apply, with and without means, over enough moments
// (p = 12: 78 covariances) for the BLAS's blocked kernels.
TEST(WlsDiscrepancy, ProductsWithManyVectorsAgreeWithOneAtATime) {
    const int p = 12, k = 5;
    for (const bool means : {false, true}) {
        SCOPED_TRACE(means ? "means" : "no means");
        const int c = static_cast<int>(packed_size(p)), n = c + (means ? p : 0);
        std::vector<double> blocks = packed_weight(n);
        if (means) block_layout(blocks, c, p);
        WlsWeight w;
        w.p = p;
        w.means = means;
        w.w = blocks.data();
        std::vector<double> v(static_cast<size_t>(n) * k), one(v.size()), upper(n * n, 0.0);
        for (size_t e = 0; e < v.size(); ++e) v[e] = std::sin(0.3 * e) - 0.2;
        for (int j = 0; j < k; ++j) wls_apply(w, v.data() + j * n, one.data() + j * n);
        wls_weight_upper(w, upper.data());
        for (const double* full :
             {static_cast<const double*>(upper.data()), static_cast<const double*>(nullptr)}) {
            std::vector<double> out(v.size(), -1.0);
            wls_apply_columns(w, full, v.data(), k, out.data());
            for (size_t e = 0; e < v.size(); ++e) EXPECT_NEAR(out[e], one[e], 1e-13) << e;
        }
    }
}

// The evaluator's context for WLS or DWLS over the latent model's groups.
struct WlsSetup {
    ObjectiveSetup su;
    std::vector<std::vector<double>> weights;
    WlsSetup(int32_t method, const std::vector<std::vector<double>>& at,
             const std::vector<double>& counts)
        : su(method, at, counts) {
        for (ObjectiveGroup& g : su.ctx.groups) {
            const int n = static_cast<int>(packed_size(g.p)) + g.p;
            std::vector<double> w = packed_weight(n);
            if (method == METHOD_DWLS) {
                std::vector<double> d(n);
                for (int i = 0; i < n; ++i) d[i] = w[packed_index(i, i)];
                w = d;
            } else {
                block_layout(w, n - g.p, g.p);
            }
            weights.push_back(w);
        }
        for (size_t k = 0; k < weights.size(); ++k) su.ctx.groups[k].wls_weight = weights[k].data();
    }
};

TEST(WlsDiscrepancy, GradientMatchesFiniteDifferences) {
    TrapsOn traps;
    for (const int32_t method : {METHOD_WLS, METHOD_DWLS}) {
        WlsSetup ws(method, {scaled(latent_values(), 1.1), scaled(latent_values(), 0.9)},
                    {100.0, 300.0});
        ObjectiveSetup& su = ws.su;
        su.ctx.want_gradient = true;
        ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
        EXPECT_GT(su.ctx.objective_value, 0.0);
        const std::vector<double> gradient = su.ctx.gradient;
        pelox::test::expect_gradient(
            std::string(method_name(method)) + " gradient",
            [&](const std::vector<double>& x) { return su.value_at(x); }, su.pv, gradient,
            kGradientRule);
    }
}

// At a perfect fit the expected Hessian 2 D'W D is the Hessian itself.
TEST(WlsDiscrepancy, ExpectedHessianEqualsFiniteDifferenceHessianAtPerfectFit) {
    TrapsOn traps;
    for (const int32_t method : {METHOD_WLS, METHOD_DWLS}) {
        WlsSetup ws(method, {latent_values()}, {50.0});
        ObjectiveSetup& su = ws.su;
        su.ctx.want_hessian = true;
        ASSERT_EQ(evaluate_objective(su.ctx, su.pv.data()), OBJ_OK);
        EXPECT_NEAR(su.ctx.objective_value, 0.0, kPerfectFit);
        const std::vector<double> hessian = su.ctx.hessian;
        // Element (i, j), j <= i, against the differences of gradient element
        // j along parameter i.
        pelox::test::expect_jacobian(
            std::string(method_name(method)) + " expected Hessian",
            [&](const std::vector<double>& x) { return su.gradient_at(x); }, su.pv,
            [&](size_t j, size_t i) { return hessian[packed_index(i, j)]; }, kHessianRule,
            [](size_t j, size_t i) { return j <= i; });
    }
}

}  // namespace
