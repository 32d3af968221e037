// The procedure runs with invalid, zero-divide and overflow trapping: every
// routine must get through its ordinary work (far tails, underflowing terms,
// rank-deficient matrices) without raising one.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "numeric/cholesky_packed.h"
#include "numeric/gamma_chisq.h"
#include "numeric/gamma_solver.h"
#include "numeric/log_bessel.h"
#include "numeric/noncentral_chisq.h"
#include "numeric/normal_dist.h"
#include "numeric/qr_pivoted.h"
#include "numeric/symmetric_eigen.h"
#include "tests/numeric/numeric_test_support.h"

using namespace pelox::numeric;

namespace pelox {
namespace {

// The recorder is local, so each call starts with a new one. Both the value returned by the run
// and the number of raises must be 0; the bodies passed in below discard their numerical results.
void expect_no_trap_traps_on(const std::string& what, const std::function<void()>& fn) {
    test::FpSignalRecorder recorder;
    EXPECT_EQ(recorder.run_expecting_trap(fn), 0) << what;
    EXPECT_EQ(recorder.raises(), 0) << what;
}

TEST(TrapsOn, ProbabilityFunctionsAcrossTheirRanges) {
    expect_no_trap_traps_on("normal", [] {
        // The density at |x| = 40 is about e^−800, below the smallest double, so the sweep reaches
        // terms that underflow to 0.
        for (double x = -40; x <= 40; x += 0.37) {
            double lp, lq, ld;
            compute_normal_cdf(x);
            compute_normal_log_cdf(x, &lp, &lq, &ld);
        }
        // 0 and 1 have infinite quantiles. 1 - 1e-16 rounds to the largest double below 1, so it
        // is a separate case from 1.0.
        for (double p : {0.0, 1e-300, 1e-20, 1e-16, 1e-5, 0.3, 0.5, 0.99, 1 - 1e-16, 1.0})
            compute_normal_quantile(p);
    });
    expect_no_trap_traps_on("incomplete gamma and chi-square", [] {
        for (double s : {0.05, 0.5, 1.0, 3.0, 40.0, 1e4, 1e9, 3e9})
            for (double x : {1e-300, 1e-5, 0.5, 2.0, 30.0, 1e3, 1e6, 1e10}) {
                double P, Q, d;
                compute_incomplete_gamma(x, s, &P, &Q, &d);
            }
        for (double df : {0.5, 1.0, 7.0, 300.0}) {
            double x;
            compute_chisq_quantile(1e-10, df, &x);
            compute_chisq_quantile(0.95, df, &x);
            // The cast truncates: df = 0.5 reaches this call as 0 degrees of freedom.
            compute_chisq_upper_prob(1e5, static_cast<int>(df));
        }
    });
    expect_no_trap_traps_on("gamma solver", [] {
        for (double s : {0.2, 1.0, 5.0, 500.0})
            for (double x : {1e-200, 0.01, 3.0, 900.0, 1e5}) {
                GammaProb g;
                // Logarithms stay representable where the probability does not: with shape 500 and
                // x = 1e-200 it is below 1e-100000.
                g.flags = kGammaWantLogCdf | kGammaWantLogDensity;
                g.x = x;
                g.shape = s;
                g.tolerance = 8.881784197001256e-16;
                solve_gamma_problem(&g);
            }
        for (double q : {1e-300, 1e-5, 0.5, 0.999}) {
            GammaProb g;
            g.flags = kGammaWantQuantileQ;
            g.shape = 2.5;
            g.q = q;
            solve_gamma_problem(&g);
            // The second request reuses the record the first solve has been through, changing only
            // flags and p.
            g.flags = kGammaWantQuantileP;
            g.p = q;
            solve_gamma_problem(&g);
        }
    });
    expect_no_trap_traps_on("Bessel", [] {
        for (double nu : {0.0, 0.5, 3.0, 34.9, 35.0, 60.0, 400.0})
            for (double z : {1e-300, 0.5, 5.0, 13.0, 20.0, 700.0, 1e6}) {
                BesselRec b;
                b.order = nu;
                b.z = z;
                compute_log_bessel_i(&b);
            }
    });
    expect_no_trap_traps_on("noncentral chi-square", [] {
        for (double ncp : {0.0, 0.5, 50.0, 499.0, 501.0, 2000.0})
            for (double df : {1.0, 2.5, 30.0})
                for (double x : {0.01, 5.0, 60.0, 700.0, 4000.0}) {
                    NcChisqProb r;
                    r.flags = kNcWantLogCdf | kNcWantLogDensity;
                    r.x = x;
                    r.df = df;
                    r.ncp = ncp;
                    r.tolerance = 8.881784197001256e-16;
                    solve_noncentral_chisq(&r);
                }
        for (double p : {0.05, 0.95}) {
            NcChisqProb r;
            // 180 is three times df, far in the upper tail when ncp is 0. Raising ncp moves the
            // distribution past it, so 0.05 and 0.95 are both reached at some ncp.
            r.x = 180;
            r.df = 60;
            r.p = p;
            find_rmsea_noncentrality(&r);
            NcChisqProb q;
            q.flags = kNcWantQuantileQ;
            q.df = 4;
            q.ncp = 30;
            q.q = p;
            solve_noncentral_chisq(&q);
        }
    });
}

TEST(TrapsOn, FactorizationsOfSingularAndDegenerateMatrices) {
    expect_no_trap_traps_on("singular Cholesky and QR", [] {
        std::vector<double> a = {2, 1, 2, 3, 3, 6};
        double logdet;
        // The third row is the sum of the first two, so the last pivot is 6 − 4.5 − 1.5 = 0.
        factor_cholesky_packed(3, 0, &logdet, a.data());
        double b[3] = {1, 2, 3};
        // b[2] = b[0] + b[1] follows the same dependence, so a plain division in the last row
        // would be 0/0 in exact arithmetic, an invalid operation.
        solve_lower_packed(3, 1, a.data(), b);
        std::vector<double> x = {1, 2, 2, 4, 3, 6, 0, 0};
        int pv[2] = {0, 0};
        double rdiag[2], work[2];
        factor_qr_pivoted(4, 2, 0, 2, 0, pv, 1e-8, x.data(), nullptr, rdiag, work);
    });
    expect_no_trap_traps_on("eigen solver on degenerate matrices", [] {
        // The zero matrix has no size to scale by, the matrix of ones has eigenvalues 3, 0, 0, and
        // squaring the 1e300 of the third would overflow. The list elements are const, hence the
        // copy for the solver to overwrite.
        for (const std::vector<double>& a :
             {std::vector<double>{0, 0, 0, 0, 0, 0}, std::vector<double>{1, 1, 1, 1, 1, 1},
              std::vector<double>{1e-300, 0, 1e300, 1e-300, 0, -1}}) {
            auto copy = a;
            std::vector<double> values(3), vectors(9), work(27);
            compute_symmetric_eigen_packed(3, copy.data(), values.data(), 3, vectors.data(),
                                           work.data());
        }
    });
}

}  // namespace
}  // namespace pelox
