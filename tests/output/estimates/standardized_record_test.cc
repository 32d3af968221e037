// The standardized-solution record of the results driver: set up at the
// estimates it standardizes; when the set-up fails every value taken from
// it is missing and a note names the model.
#include "output/estimates/standardized_record.h"

#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "proc_options.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/output_test_util.h"
#include "tests/tolerances.h"

using namespace pelox::evaluate;
using pelox::output::prepare_standardized_record;
using pelox::output::release_standardized_record;
using pelox::output::STDUSE_EFFECTS;
using pelox::output::STDUSE_TABLES;

namespace pelox::test {
namespace {

class StandardizedRecordTest : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        slots_.assign(procopt::kProcSlotCount, OPTSLOT{});
        proc_.values = slots_.data();
        proc_.nvalues = procopt::kProcSlotCount;
        ps_.options = &proc_;
        ps_.parm_count = 5;
        ps_.parm_values = values_.data();
        // The chain x1 -> x4 -> x2: endogenous x4, x2; exogenous x1.
        chain_.u = 2;
        chain_.m = 1;
        chain_.endo_obs = 2;
        chain_.exo_obs = 1;
        chain_.parm(RAM_GAMMA, 0, 0, 0);
        chain_.parm(RAM_B, 1, 1, 0);
        chain_.parm(RAM_PDD, 2, 0, 0);
        chain_.parm(RAM_PDD, 3, 1, 1);
        chain_.parm(RAM_PII, 4, 0, 0);
        chain_.build();
    }
    int count_messages(int number) {
        int n = 0;
        for (const auto& m : host_->log().messages()) n += m.catalogue == 352 && m.number == number;
        return n;
    }

    STMTNODE proc_{};
    std::vector<OPTSLOT> slots_;
    std::vector<double> values_ = {0.371648, 0.154682, 1.166921, 1.353965, 1.362898};
    evaltest::RamModel chain_;
};

TEST_F(StandardizedRecordTest, StandardizesThePathAtTheEstimates) {
    evaltest::TrapsOn traps;
    auto record = prepare_standardized_record(&ps_, &chain_.model, STDUSE_TABLES, false);
    ASSERT_FALSE(record->ev.set_up_failed);
    STDSOLITEM& item = record->item;
    item.kind = STD_PATH;
    item.estimate = values_[0];
    item.parameter = 0;
    item.row = 0;     // x4
    item.column = 2;  // x1, the first exogenous variable after the two endogenous ones
    int32_t flag = 0;
    EXPECT_EQ(evaluate_standardized_solution(&flag, record->ev, STD_MODE_STANDARDIZE, &item), 0);
    // b * sd(x1) / sd(x4), var(x4) = b^2 var(x1) + var(e4).
    const double var_x4 = values_[0] * values_[0] * values_[4] + values_[2];
    EXPECT_NEAR(item.std_value, values_[0] * std::sqrt(values_[4] / var_x4), tol::kMatrixChain);
    EXPECT_EQ(count_messages(2069), 0);
    release_standardized_record(record);
    EXPECT_EQ(record, nullptr);
}

TEST_F(StandardizedRecordTest, FailedSetUpGivesMissingValuesNotStaleBuffers) {
    evaltest::TrapsOn traps;
    // No internal form: the implied moments cannot be formed.
    MODELREC model{};
    auto record = prepare_standardized_record(&ps_, &model, STDUSE_TABLES, false);
    EXPECT_TRUE(record->ev.set_up_failed);
    EXPECT_EQ(count_messages(2069), 1);
    STDSOLITEM& item = record->item;
    item.kind = STD_COVARIANCE;
    item.estimate = 1.5;
    int32_t flag = 0;
    EXPECT_NE(evaluate_standardized_solution(&flag, record->ev, STD_MODE_STANDARDIZE, &item), 0);
    EXPECT_TRUE(is_missing(item.std_value));
    EXPECT_NE(flag, 0);
    release_standardized_record(record);
}

TEST_F(StandardizedRecordTest, EffectsRecordOfTheEstimatesPhaseNotesNothing) {
    MODELREC model{};
    auto record = prepare_standardized_record(&ps_, &model, STDUSE_EFFECTS, true);
    EXPECT_TRUE(record->ev.set_up_failed);
    EXPECT_EQ(count_messages(2069), 0);
}

}  // namespace
}  // namespace pelox::test
