// Which side of the case residuals the preliminary robust fit supplies: the
// residual side from a direct fit (taken under two-stage estimation), the
// leverage side from a two-stage fit (taken under a direct kind), each
// matrix only when the preliminary record has it.
#include <gtest/gtest.h>

#include "output/diagnostics/case_residuals.h"
#include "proc_options.h"

using pelox::output::use_preliminary_robust_weights;

namespace {

// Slot k of a record points at base + k, so that every slot has an address
// of its own.
void point_into(SCOREWEIGHTS& r, double* base) {
    r.score_coefficients = base;
    r.residual_projector = base + 1;
    r.residual_weight = base + 2;
    r.joint_buffer = base + 3;
    r.implied_means = base + 4;
    r.leverage_intercepts = base + 5;
    r.leverage_effects = base + 6;
    r.residual_intercepts = base + 7;
    r.residual_effects = base + 8;
}

// The caller's record over own[], the preliminary one over pre[].
struct Records {
    double own[9] = {}, pre[9] = {};
    SCOREWEIGHTS record{}, preliminary{};
    Records() {
        point_into(record, own);
        point_into(preliminary, pre);
    }
};

TEST(CaseResidualSources, EachKindTakesTheOtherFitsSide) {
    using namespace procopt;
    struct Case {
        const char* what;
        uint8_t robust;
        bool residual_side, leverage_side;
    };
    const Case cases[] = {
        {"two-stage", kRobustTwoStage.bit, true, false},
        {"direct", kRobustResidualE.bit, false, true},
        {"direct, latent", kRobustResidualF.bit, false, true},
        {"not robust", 0, false, false},
    };
    for (const Case& c : cases) {
        Records s;
        use_preliminary_robust_weights(s.record, &s.preliminary, c.robust, 3);
        const SCOREWEIGHTS& r = s.record;
        const double* res = c.residual_side ? s.pre : s.own;
        EXPECT_EQ(r.residual_projector, res + 1) << c.what;
        EXPECT_EQ(r.residual_weight, res + 2) << c.what;
        EXPECT_EQ(r.residual_intercepts, res + 7) << c.what;
        EXPECT_EQ(r.residual_effects, res + 8) << c.what;
        const double* lev = c.leverage_side ? s.pre : s.own;
        EXPECT_EQ(r.score_coefficients, lev) << c.what;
        EXPECT_EQ(r.joint_buffer, lev + 3) << c.what;
        EXPECT_EQ(r.leverage_intercepts, lev + 5) << c.what;
        EXPECT_EQ(r.leverage_effects, lev + 6) << c.what;
        // The preliminary means cover all variables, endogenous first.
        EXPECT_EQ(r.implied_means, c.leverage_side ? s.pre + 4 + 3 : s.own + 4) << c.what;
    }
    // Matrices the preliminary fit could not form stay the caller's; no
    // record leaves everything alone.
    Records s;
    s.preliminary.residual_weight = s.preliminary.residual_projector = nullptr;
    use_preliminary_robust_weights(s.record, &s.preliminary, kRobustTwoStage.bit, 3);
    EXPECT_EQ(s.record.residual_weight, s.own + 2);
    EXPECT_EQ(s.record.residual_projector, s.own + 1);
    EXPECT_EQ(s.record.residual_intercepts, s.pre + 7);
    Records none;
    use_preliminary_robust_weights(none.record, nullptr, kRobustTwoStage.bit, 3);
    EXPECT_EQ(none.record.residual_weight, none.own + 2);
}

}  // namespace
