// The residual-by-predicted output reads a group's rows through its case
// reader: a group without one is a fault of the set-up, and the step stops
// with return code 1012 before anything is printed.
#include "output/diagnostics/residual_by_predicted.h"

#include <gtest/gtest.h>

#include "grouprec.h"
#include "pelox_codes.h"
#include "tests/frame/frame_fixture.h"

namespace pelox::test {
namespace {

class ResidualByPredictedTest : public FrameTest {};

void plot_without_case_reader(PROCSTATE* ps) {
    GROUPREC group{};
    output::CaseResidualWeights weights;
    weights.partition.n_endogenous_observed = 1;
    output::print_residual_by_predicted(ps, &group, weights);
}

TEST_F(ResidualByPredictedTest, AGroupWithoutCaseReaderStopsTheStep) {
    const host::StepResult r = run_step(&plot_without_case_reader);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.rc, RC_MATRIX_ERRORS);
}

}  // namespace
}  // namespace pelox::test
