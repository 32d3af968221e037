// The Wald table as the output manager receives it, and the tests of the
// "ModificationIndex" phase that report a short work memory to their
// caller (which writes its message and goes on) instead of stopping.
#include <gtest/gtest.h>

#include <vector>

#include "core/memory_pools.h"
#include "host/arena.h"
#include "output/lmtest/lm_later_tests.h"
#include "output_test_util.h"
#include "packed_index.h"

namespace pelox::test {
namespace {

class LmReleaseTables : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        names_ = {{"a", 1, 0}, {"bb", 2, 1}, {"c", 1, 2}};
        ps_.parm_names = names_.data();
        ps_.parm_count = ps_.indep_parm_count = 3;
    }
    void TearDown() override {
        if (handle_ != 0) pmemfre(TEMPMEM, &handle_);
        OutputTest::TearDown();
    }
    // The pools draw on the task allocator: its nth allocation from now fails.
    void fail_pool_allocation(int nth) {
        static_cast<host::Arena*>(host_->ctx()->task->allocator->impl)->fail_allocation(nth);
    }
    int wald(std::vector<double>& v) {
        const double estimates[3] = {1.0, -1.0, 3.0};
        return print_wald_test(estimates, v.data(), names_.data(), 3, 3.84, 1e-8, &handle_);
    }

    std::vector<NAMEREF> names_;
    int32_t handle_ = 0;
};

TEST_F(LmReleaseTables, WaldTableRows) {
    std::vector<double> v = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    ASSERT_EQ(wald(v), 0);
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 1u);
    const auto& t = tables[0];
    EXPECT_EQ(t["name"], "WaldTest");
    EXPECT_EQ(t["label"], "Stepwise Multivariate Wald Test");
    ASSERT_EQ(t["rows"].size(), 2u);
    // Equal increments: the lower index first; c (9 > 3.84) stays.
    EXPECT_EQ(t["rows"][0][0], "a");
    EXPECT_EQ(t["rows"][1][0], "bb");
    EXPECT_EQ(t["rows"][1][1], 2.0);  // ChiSq
    EXPECT_EQ(t["rows"][1][2], 2);    // DF
}

TEST_F(LmReleaseTables, ShortWorkMemoryIsReportedToTheCaller) {
    std::vector<double> v = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    const double h[6] = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0};
    const double g[3] = {0.0, 0.0, 0.0};
    const EqParmList list;
    // Each test's first work block is the pool's second allocation (its
    // tracking node is the first).
    fail_pool_allocation(2);
    EXPECT_EQ(wald(v), -1);
    fail_pool_allocation(2);
    EXPECT_EQ(print_lagrange_equality(list, v.data(), h, g, 4, &handle_), -1);
    fail_pool_allocation(2);
    EXPECT_EQ(print_lagrange_dep_parm_equality(list, v.data(), h, g, 4, &handle_), -1);
    EXPECT_TRUE(objects("table").empty());
}

}  // namespace
}  // namespace pelox::test
