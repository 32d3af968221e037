// The Wald table as the output manager receives it, and the tests of the
// "ModificationIndex" phase that report a short work memory to their
// caller (which writes its message and goes on) instead of stopping.
#include <gtest/gtest.h>

#include <vector>

#include "core/memory/memory_pools.h"
#include "host/services/arena.h"
#include "model_forms.h"
#include "modelrec.h"
#include "output/lmtest/lm_later_tests.h"
#include "output/lmtest/lm_matrices.h"
#include "output/lmtest/lm_rank_table.h"
#include "output_test_util.h"
#include "packed_index.h"
#include "pelox_codes.h"

using pelox::core::pmemfre;
using pelox::core::TEMPMEM;
using namespace pelox::output;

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
        return print_wald_test(&ps_, estimates, v.data(), names_.data(), 3, 3.84, 1e-8, &handle_);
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
    EXPECT_EQ(print_lagrange_equality(&ps_, list, v.data(), h, g, 4, &handle_), -1);
    fail_pool_allocation(2);
    EXPECT_EQ(print_lagrange_dep_parm_equality(&ps_, list, v.data(), h, g, 4, &handle_), -1);
    EXPECT_TRUE(objects("table").empty());
}

// An MSTRUCT model of three variables with a mean structure, its LM set
// of candidates only, and the message log.
class LmSetOutputs : public LmReleaseTables {
  protected:
    void SetUp() override {
        LmReleaseTables::SetUp();
        variables_ = {{"x1", 2, 0}, {"x2", 2, 1}, {"x3", 2, 2}};
        form_.variable_count = 3;
        form_.variables = variables_.data();
        model_.internal_form = FORM_PATTERN;
        model_.form_record = &form_;
        model_.language = LANG_MSTRUCT;
        model_.mean_structure = 1;
        model_.number = 1;
        model_.display_name = "Model 1:";
        model_.display_name_length = 8;
        set_.regions.assign(2, LmRegion{});
        set_.regions[0].rows = set_.regions[0].columns = 3;
        set_.regions[0].symmetric = true;
        set_.regions[1].rows = 3;
        set_.regions[1].columns = 1;
        double v = 1.0;
        for (LmRegion& g : set_.regions) {
            const auto k = static_cast<size_t>(g.element_count());
            g.status.assign(k, LMSTAT_CANDIDATE);
            g.change.assign(k, 0.5);
            for (size_t e = 0; e < k; ++e) g.lm.push_back(v++);
            g.computed = true;
        }
    }
    std::vector<nlohmann::json> logged(int number) {
        std::vector<nlohmann::json> out;
        for (const auto& m : host_->log().messages())
            if (m.catalogue == 352 && m.number == number) out.push_back(m.number);
        return out;
    }
    LmSetView view(bool statement) {
        LmSetView v;
        v.name = statement ? "c" : "Cov";
        v.title = 4883;
        v.set_title = 2473;
        v.language = LANG_MSTRUCT;
        v.rank_count = 10;
        v.statement_set = statement;
        v.mask[0] = v.mask[1] = 1;
        return v;
    }

    std::vector<NAMEREF> variables_;
    PATTERNFORM form_{};
    MODELREC model_{};
    LmSet set_;
};

TEST_F(LmSetOutputs, MstructMatricesAndRankedList) {
    const LmSetView v = view(true);
    ASSERT_TRUE(
        print_lm_set_matrices(&ps_, model_, LANG_MSTRUCT, set_, v.mask.data(), 4, "c", true));
    print_lm_ranking(&ps_, model_, set_, v, 4);
    const auto matrices = objects("matrix");
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_EQ(matrices[0]["name"], "_MSTRUCTMEAN_");
    EXPECT_EQ(matrices[1]["name"], "_MSTRUCTCOV_");
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]["name"], "LMRankCustomSet");
    // Nine candidates, the largest first: the means (7, 8, 9), then COV x3/x3.
    ASSERT_EQ(tables[0]["rows"].size(), 9u);
    EXPECT_EQ(tables[0]["rows"][0][1], "MEAN");
    EXPECT_EQ(tables[0]["rows"][3][1], "COV");
    EXPECT_TRUE(logged(2211).empty() && logged(2214).empty());
}

// Short memory for a ranked list or a matrix: the set says so once (2211
// and 2214 for a statement set, 2212 and 2213 for a default set) and
// nothing of it is printed.
TEST_F(LmSetOutputs, ShortMemoryIsReportedPerSet) {
    for (const bool statement : {true, false}) {
        const LmSetView v = view(statement);
        fail_pool_allocation(2);
        print_lm_ranking(&ps_, model_, set_, v, 4);
        fail_pool_allocation(2);
        ASSERT_TRUE(print_lm_set_matrices(&ps_, model_, LANG_MSTRUCT, set_, v.mask.data(), 4,
                                          v.name, statement));
    }
    EXPECT_EQ(logged(2211).size(), 1u);
    EXPECT_EQ(logged(2212).size(), 1u);
    EXPECT_EQ(logged(2213).size(), 1u);
    EXPECT_EQ(logged(2214).size(), 1u);
    // The second matrix of each set still printed.
    EXPECT_EQ(objects("matrix").size(), 2u);
    EXPECT_TRUE(objects("table").empty());
}

}  // namespace
}  // namespace pelox::test
