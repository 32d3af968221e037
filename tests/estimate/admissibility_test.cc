// Admissibility of the estimates and the eigenvalue checks: PATH models run
// through the parameter table, their parameters set as an optimization would
// leave them, and packed matrices with known eigenvalues.
#include <cmath>
#include <map>
#include <vector>

#include "estimate/eigenvalue_checks.h"
#include "estimate/estimate_phase.h"
#include "grouprec.h"
#include "moment_deriv.h"
#include "tests/estimate/admissibility_fixture.h"

using namespace pelox::estimate;

namespace pelox::test {
namespace {

constexpr double kTolerance = 1.053671212772351e-8;
// The count text of one eigenvalue within the default criterion of zero.
constexpr const char* kOneNearZero =
    "one eigenvalue within the SINGULAR= criterion 1.053671213e-08 of zero";

class AdmissibilityTest : public AdmissibilityFixture {
  protected:
    // The packed lower triangle of Q diag(d) Q' for an orthogonal Q made of
    // plane rotations, so that the eigenvalues are known and the matrix is
    // not diagonal.
    static std::vector<double> with_eigenvalues(const std::vector<double>& d) {
        const int n = static_cast<int>(d.size());
        std::vector<double> q(n * n, 0.0);
        for (int i = 0; i < n; ++i) q[i * n + i] = 1.0;
        for (int i = 0; i + 1 < n; ++i) {
            const double c = std::cos(0.3 + i), s = std::sin(0.3 + i);
            for (int r = 0; r < n; ++r) {
                const double a = q[r * n + i], b = q[r * n + i + 1];
                q[r * n + i] = c * a - s * b;
                q[r * n + i + 1] = s * a + c * b;
            }
        }
        std::vector<double> packed;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                double x = 0;
                for (int k = 0; k < n; ++k) x += q[i * n + k] * d[k] * q[j * n + k];
                packed.push_back(x);
            }
        return packed;
    }
};

TEST_F(AdmissibilityTest, EigenvalueChecksCountZeroAndNegativeEigenvalues) {
    struct Case {
        std::vector<double> eigenvalues;
        double tolerance;
        int32_t flag;
        const char* count_text;  // third argument of the message; null: no message
    };
    const Case cases[] = {
        {{2.0, 1.0, 0.5}, kTolerance, 0, nullptr},
        {{2.0, 1.0, 5e-9}, kTolerance, 1, kOneNearZero},
        {{1.0, -0.2, -0.3}, kTolerance, 1, "2 negative eigenvalues"},
        {{1e-9, -1e-9, 0.0, -0.5},
         kTolerance,
         1,
         "3 eigenvalues within the SINGULAR= criterion 1.053671213e-08 of zero and one negative "
         "eigenvalue"},
        {{3.0, -0.4}, kTolerance, 1, "one negative eigenvalue"},
        // A raised criterion counts positive eigenvalues below it, and the
        // text names it rather than calling them zero.
        {{2.0, 0.5, 0.25, 0.2}, 0.3, 1, "2 eigenvalues within the SINGULAR= criterion 0.3 of zero"},
        {{2.0, 0.5, -0.1, -0.5},
         0.3,
         1,
         "one eigenvalue within the SINGULAR= criterion 0.3 of zero and one negative eigenvalue"},
    };
    run_table_ok("proc pelox data=abc; path x1 ===> y1; run;", [&](PROCSTATE* ps) {
        for (const Case& c : cases) {
            host_.log().clear();
            const std::vector<double> a = with_eigenvalues(c.eigenvalues);
            const std::vector<double> before = a;
            int32_t flag = 0;
            EXPECT_EQ(check_covariance_eigenvalues(
                          static_cast<int32_t>(c.eigenvalues.size()), 0, a.data(), nullptr, nullptr,
                          &flag, &ps->models[0], c.tolerance, EIGENCHECK_OBSERVED),
                      0);
            EXPECT_EQ(flag, c.flag);
            EXPECT_EQ(a, before) << "the input is not changed";
            if (c.count_text == nullptr) {
                EXPECT_EQ(count(2614), 0) << log_text();
            } else {
                ASSERT_EQ(count(2614), 1) << log_text();
                const std::vector<std::string> args = this->args(2614);
                ASSERT_EQ(args.size(), 3u);
                EXPECT_EQ(args[1], "observed");
                EXPECT_EQ(args[2], c.count_text);
            }
        }
        // A matrix with a missing element cannot be checked.
        host_.log().clear();
        std::vector<double> bad = with_eigenvalues({1.0, 2.0});
        bad[1] = std::nan("");
        int32_t flag = 0;
        check_covariance_eigenvalues(2, 0, bad.data(), nullptr, nullptr, &flag, &ps->models[0],
                                     kTolerance, EIGENCHECK_LATENT);
        EXPECT_EQ(flag, -1);
        ASSERT_EQ(count(2612), 1);
        EXPECT_EQ(this->args(2612)[1], "latent");
    });
}

TEST_F(AdmissibilityTest, JointMatrixPutsTheCrossBlockBeforeEachLatentRow) {
    run_table_ok("proc pelox data=abc; path x1 ===> y1; run;", [&](PROCSTATE* ps) {
        // Observed [[1, .5], [.5, 1]], latent [1], covariances of the latent
        // variable with the observed ones (1, .5): the latent variable
        // repeats the first observed one, so the joint matrix is singular.
        const double obs[] = {1.0, 0.5, 1.0};
        const double lat[] = {1.0};
        const double cross[] = {1.0, 0.5};
        int32_t flag = 0;
        host_.log().clear();
        check_covariance_eigenvalues(2, 1, obs, cross, lat, &flag, &ps->models[0], kTolerance,
                                     EIGENCHECK_JOINT);
        EXPECT_EQ(flag, 1);
        ASSERT_EQ(count(2614), 1) << log_text();
        EXPECT_EQ(args(2614)[1], "observed and latent");
        EXPECT_EQ(args(2614)[2], kOneNearZero);
        // With a smaller covariance the joint matrix is positive definite.
        const double cross2[] = {0.3, 0.2};
        flag = 0;
        check_covariance_eigenvalues(2, 1, obs, cross2, lat, &flag, &ps->models[0], kTolerance,
                                     EIGENCHECK_JOINT);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(count(2614), 1);
    });
}

TEST_F(AdmissibilityTest, ErrorVarianceEstimatesAtOrBelowZeroAreReported) {
    struct Case {
        double estimate;
        int message;  // 0: none
    };
    const Case cases[] = {{-0.02, 2616}, {5e-5, 2615}, {1e-4, 0}, {0.5, 0}};
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1 = b1, y1 ===> y2 = b2; pvar y1 y2 x1 = e1 e2 vx; "
        "run;",
        [&](PROCSTATE* ps) {
            for (const Case& c : cases) {
                set(ps, {{"b1", 0.5}, {"b2", 0.5}, {"vx", 1.0}, {"e1", c.estimate}, {"e2", 1.0}});
                host_.log().clear();
                check_estimates_admissibility(ps);
                for (int m : {2615, 2616, 2617, 2618}) {
                    EXPECT_EQ(count(m), m == c.message ? 1 : 0) << c.estimate << " " << m << "\n"
                                                                << log_text();
                }
                if (c.message != 0) {
                    EXPECT_EQ(args(c.message)[1], "y1");
                }
            }
            // -0.02: the implied covariance matrix of x1 and y1 is
            // [[1, .5], [.5, .23]], which is indefinite.
            set(ps, {{"e1", -0.02}});
            host_.log().clear();
            check_estimates_admissibility(ps);
            ASSERT_EQ(count(2614), 1) << log_text();
            EXPECT_EQ(args(2614)[1], "observed");
            EXPECT_EQ(args(2614)[2], "one negative eigenvalue");
            EXPECT_EQ(count(2627), 0) << "no fixed variance to report";
        });
}

// y2 = 0.8 y1 exactly when y2's error variance is fixed at 0: the one zero
// eigenvalue is the model's own, and a note says so, naming the variance,
// in place of the warning.  With y1's free error variance estimated at 0 as
// well, a second zero eigenvalue is not owed to the fixed variance: the
// warning stays, and the fixed variance is named as what may explain part
// of it.
TEST_F(AdmissibilityTest, ZeroEigenvaluesOwedToFixedZeroVariancesAreNotedNotWarned) {
    struct Case {
        double e1;
        int message;             // 9080 (the note) or 2614 (the warning)
        const char* count_text;  // its count text
    };
    const Case cases[] = {
        {1.0, 9080, kOneNearZero},
        {0.0, 2614, "2 eigenvalues within the SINGULAR= criterion 1.053671213e-08 of zero"},
    };
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1 = b1, y1 ===> y2 = b2; pvar y1 x1 = e1 vx, y2 = 0; "
        "run;",
        [&](PROCSTATE* ps) {
            for (const Case& c : cases) {
                set(ps, {{"b1", 0.5}, {"b2", 0.8}, {"vx", 1.0}, {"e1", c.e1}});
                host_.log().clear();
                check_estimates_admissibility(ps);
                const bool warned = c.message == 2614;
                ASSERT_EQ(count(c.message), 1) << log_text();
                EXPECT_EQ(count(warned ? 9080 : 2614), 0) << log_text();
                if (warned) {
                    EXPECT_EQ(args(2614)[1], "observed");
                    EXPECT_EQ(args(2614)[2], c.count_text);
                } else {
                    EXPECT_EQ(args(9080)[1], "y2");
                    EXPECT_EQ(args(9080)[2], "observed");
                    EXPECT_EQ(args(9080)[3], c.count_text);
                }
                // The fixed variance as a possible cause, only beside the warning.
                EXPECT_EQ(count(2625), warned ? 1 : 0) << log_text();
                EXPECT_EQ(count(2627), warned ? 1 : 0);
                if (warned) EXPECT_EQ(args(2625)[1], "y2");
                for (int m : {2616, 2600, 2601}) EXPECT_EQ(count(m), 0) << m;
            }
        });
}

TEST_F(AdmissibilityTest, CorrelationAnalysesExpectUnitImpliedVariances) {
    struct Case {
        const char* options;
        int messages;
    };
    const Case cases[] = {{"corr", 1}, {"corr method=uls", 0}, {"", 0}};
    for (const Case& c : cases) {
        run_table_ok(std::string("proc pelox data=abc ") + c.options +
                         "; path x1 ===> y1 = b1; pvar y1 x1 = e1 vx; run;",
                     [&](PROCSTATE* ps) {
                         set(ps, {{"b1", 0.5}, {"vx", 1.02}, {"e1", 0.745}});
                         host_.log().clear();
                         check_estimates_admissibility(ps);
                         EXPECT_EQ(count(2613), c.messages) << c.options << "\n" << log_text();
                         if (c.messages == 1) {
                             EXPECT_EQ(args(2613)[1], "x1");
                         }
                     });
    }
}

// The eigenvalue checks judge the implied matrices in correlation form: x1
// measured in units 1e6 times as large (variance 1e-12, path coefficient
// 5e5) leaves the model as positive definite as before, and a matrix that is
// singular stays singular in any units.
TEST_F(AdmissibilityTest, EigenvalueChecksDoNotDependOnTheUnits) {
    const char* free_y2 = "pvar y1 y2 x1 = e1 e2 vx; run;";
    const char* fixed_y2 = "pvar y1 x1 = e1 vx, y2 = 0; run;";
    struct Case {
        const char* pvar;
        double vx, b1;
        const char* count_text;  // of the note that y2's fixed variance explains; null: none
    };
    const Case cases[] = {
        {free_y2, 1.0, 0.5, nullptr},
        {free_y2, 1e-12, 5e5, nullptr},
        {fixed_y2, 1.0, 0.5, kOneNearZero},
        {fixed_y2, 1e-12, 5e5, kOneNearZero},
    };
    for (const Case& c : cases) {
        run_table_ok(
            std::string("proc pelox data=abc; path x1 ===> y1 = b1, y1 ===> y2 = b2; ") + c.pvar,
            [&](PROCSTATE* ps) {
                set(ps, {{"vx", c.vx}, {"b1", c.b1}, {"b2", 0.8}, {"e1", 1.0}});
                if (c.pvar == free_y2) set(ps, {{"e2", 1.0}});
                host_.log().clear();
                check_estimates_admissibility(ps);
                const std::string where = std::string(c.pvar) + " vx " + std::to_string(c.vx);
                EXPECT_EQ(count(2614), 0) << where << "\n" << log_text();
                if (c.count_text == nullptr) {
                    EXPECT_EQ(count(9080), 0) << where << "\n" << log_text();
                } else {
                    ASSERT_EQ(count(9080), 1) << where << "\n" << log_text();
                    EXPECT_EQ(args(9080)[3], c.count_text) << where;
                }
            });
    }
}

// A latent variable's disturbance variance is near zero relative to the
// latent variable's implied variance: 5e-9 is 0.5% of the variance of f1
// when the path from x1 explains 1e-6 of it, and nearly all of it is
// explained once the disturbance is 5e-11.
TEST_F(AdmissibilityTest, ALatentDisturbanceIsJudgedAgainstItsImpliedVariance) {
    struct Case {
        double b1, d1;
        int messages;
    };
    const Case cases[] = {{1e-3, 5e-9, 0}, {1e-3, 5e-11, 1}, {1.0, 5e-5, 1}, {1.0, 0.5, 0}};
    run_table_ok(
        "proc pelox data=abc; path x1 ===> f1 = b1, f1 ===> y1 = 1, f1 ===> y2 = b2;"
        " pvar f1 y1 y2 x1 = d1 e1 e2 vx; run;",
        [&](PROCSTATE* ps) {
            for (const Case& c : cases) {
                set(ps, {{"b1", c.b1},
                         {"d1", c.d1},
                         {"b2", 0.5},
                         {"e1", 1.0},
                         {"e2", 1.0},
                         {"vx", 1.0}});
                host_.log().clear();
                check_estimates_admissibility(ps);
                ASSERT_EQ(count(2615), c.messages) << c.b1 << " " << c.d1 << "\n" << log_text();
                if (c.messages == 1) {
                    EXPECT_EQ(args(2615)[1], "f1");
                }
            }
        });
}

// A model whose implied moments cannot be formed (I - B singular in a
// feedback loop) is named once and not checked further.
// A COSAN central matrix: a free variance estimated at -1 and a variance
// fixed at 0 are named by the matrix's rows, then the matrix is not
// positive definite; a term without central matrix is not examined.
TEST_F(AdmissibilityTest, CosanCentralMatrixVariancesAndEigenvalues) {
    run_table_ok(
        "proc pelox data=abc; cosan var=x1 y1 y2, P(3,SYM) + A(3) * B(2);"
        " matrix P [1,1] = p1 p2 0, [2,1] = c; matrix A [1,1] = 1 1 1;"
        " matrix B [1,1] = -1, [2,2] = 1; run;",
        [&](PROCSTATE* ps) {
            set(ps, {{"p1", -1.0}, {"p2", 1.0}, {"c", 0.2}});
            host_.log().clear();
            check_estimates_admissibility(ps);
            ASSERT_EQ(count(2629), 1) << log_text();
            EXPECT_EQ(args(2629)[1], "x1");
            EXPECT_EQ(args(2629)[3], "P");
            EXPECT_EQ(args(2629)[4], "1");
            ASSERT_EQ(count(2630), 1) << log_text();
            EXPECT_EQ(args(2630)[1], "y2");
            ASSERT_EQ(count(2635), 1) << log_text();
            EXPECT_EQ(args(2635)[3],
                      "one eigenvalue within the SINGULAR= criterion 1.053671213e-08 of zero and "
                      "one negative eigenvalue");
            EXPECT_EQ(count(2633), 0);
            // Positive variances: nothing to report for P.
            set(ps, {{"p1", 1.0}});
            host_.log().clear();
            check_estimates_admissibility(ps);
            EXPECT_EQ(count(2629), 0);
            EXPECT_EQ(count(2635), 1) << "the fixed zero still makes P singular";
        });
}

// The eigenvalues of a central matrix are judged in its correlation form:
// variances of 1e-10 with a correlation of 0.1 (a matrix in units 1e-5 of
// the usual) are regular, and the same variances correlated by 1 are not,
// whatever their size.
TEST_F(AdmissibilityTest, CosanCentralMatrixIsJudgedInAnyUnits) {
    run_table_ok(
        "proc pelox data=abc; cosan var=x1 y1, P(2,SYM); matrix P [1,1] = p1 p2, [2,1] = c;"
        " run;",
        [&](PROCSTATE* ps) {
            for (const double size : {1.0, 1e-10, 1e10}) {
                SCOPED_TRACE(size);
                set(ps, {{"p1", size}, {"p2", 4.0 * size}, {"c", 0.2 * size}});
                host_.log().clear();
                check_estimates_admissibility(ps);
                EXPECT_EQ(count(2633) + count(2635), 0) << log_text();
                set(ps, {{"c", 2.0 * size}});
                host_.log().clear();
                check_estimates_admissibility(ps);
                ASSERT_EQ(count(2633), 1) << log_text();
                EXPECT_EQ(args(2633)[3], kOneNearZero);
            }
        });
}

TEST_F(AdmissibilityTest, AModelWithoutImpliedMomentsIsNamedAndSkipped) {
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1 = b1, y1 ===> y2 = b2, y2 ===> y1 = b3;"
        " pvar y1 y2 x1 = e1 e2 vx; run;",
        [&](PROCSTATE* ps) {
            set(ps,
                {{"b1", 0.5}, {"b2", 1.0}, {"b3", 1.0}, {"vx", 1.0}, {"e1", -0.5}, {"e2", 1.0}});
            host_.log().clear();
            check_estimates_admissibility(ps);
            ASSERT_EQ(count(2619), 1) << log_text();
            EXPECT_EQ(args(2619).size(), 1u) << "the model's title only";
            EXPECT_EQ(count(2616), 0) << "a skipped model has no variance findings";
            set(ps, {{"b3", 0.0}});
            host_.log().clear();
            check_estimates_admissibility(ps);
            EXPECT_EQ(count(2619), 0) << log_text();
            EXPECT_EQ(count(2616), 1) << log_text();
        });
}

// After a failed optimization the groups whose implied covariance matrix
// could not be formed at the last point are named: by the first-stage
// message after the first stage of a two-stage method, else by the other.
TEST_F(AdmissibilityTest, AFailedOptimizationNamesTheFlaggedGroups) {
    struct Case {
        RunKind stage;
        int message, other;
    };
    const Case cases[] = {{RUNKIND_FIRST_STAGE, 2620, 2621}, {RUNKIND_SINGLE, 2621, 2620}};
    run_table_ok(
        "proc pelox; group 1 / data=abc; group 2 / data=abc; group 3 / data=abc;"
        " model 1 / groups=1 2 3; path x1 ===> y1 = b1; pvar y1 x1 = e1 vx; run;",
        [&](PROCSTATE* ps) {
            ASSERT_EQ(ps->group_count, 3);
            for (const Case& c : cases) {
                for (int k = 0; k < 3; ++k) ps->groups[k].sigma_inverse_status = 0;
                host_.log().clear();
                note_flagged_groups(ps, c.stage);
                EXPECT_EQ(count(c.message) + count(c.other), 0) << "no group flagged";

                ps->groups[0].sigma_inverse_status = EVAL_NOT_EVALUABLE;
                ps->groups[2].sigma_inverse_status = EVAL_NOT_EVALUABLE;
                host_.log().clear();
                note_flagged_groups(ps, c.stage);
                ASSERT_EQ(count(c.message), 2) << log_text();
                EXPECT_EQ(count(c.other), 0);
                EXPECT_EQ(args(c.message, 0), std::vector<std::string>{"Group 1:"});
                EXPECT_EQ(args(c.message, 1), std::vector<std::string>{"Group 3:"});

                // A successful optimization checks the estimates instead and
                // names no group.
                set(ps, {{"b1", 0.5}, {"vx", 1.0}, {"e1", 1.0}});
                host_.log().clear();
                check_estimates_admissibility(ps);
                EXPECT_EQ(count(2620) + count(2621), 0) << log_text();
            }
        });
}

}  // namespace
}  // namespace pelox::test
