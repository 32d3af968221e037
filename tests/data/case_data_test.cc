// The case data of a FIML group through the group data passes: patterns in
// the chain's order with their list kinds, records grouped by pattern in
// reading order, floored frequencies, the single complete record; and the
// case-by-case reading set up on the group's data set.
#include "data/case_data.h"

#include <cmath>
#include <vector>

#include "core/data/miss_patterns.h"
#include "evaluate/case_reading.h"
#include "tests/data/fp_traps_on.h"
#include "tests/data/moments_fixture.h"

using pelox::core::host_fetch_variables;
using pelox::core::host_position_data_set;
using pelox::core::host_read_next_observation;
using pelox::evaluate::CASEREAD_OK;
using pelox::evaluate::form_reading_positions;
using pelox::evaluate::G_Read_Order_Residual_Weights;

namespace pelox::test {
namespace {

class CaseData : public MomentsTest {
  protected:
    void SetUp() override {
        MomentsTest::SetUp();
        ps_ptr->method = METHOD_FIML;
        vardef("N");
    }
    // Writes the rows (empty cells missing) of x1-x6 and f, and runs both passes.
    void load(const std::vector<std::string>& rows) {
        std::string text = "x1,x2,x3,x4,x5,x6,f\n";
        for (const std::string& r : rows) text += r + "\n";
        write_file("cases.csv", text);
        group("cases", {{"x1", 1}, {"x2", 2}, {"x3", 3}, {"x4", 4}, {"x5", 5}, {"x6", 6}}, {}, 7);
        FpTrapsOn traps;
        ASSERT_EQ(run_passes(), 0);
    }
    std::vector<const MISSPATTERN*> chain() {
        std::vector<const MISSPATTERN*> out;
        for (const MISSPATTERN* m = g_.pattern_list; m != nullptr; m = m->next) out.push_back(m);
        return out;
    }
};

TEST_F(CaseData, PatternsChainWithTheirShortestLists) {
    // Present sets in creation order {x1, x2}, {x1, x2, x3}, {x4, x5, x6};
    // the last repeats the first pattern, which is not the last created.
    load({"1,2,3,4,5,6,1", "1,2,,,,,1", "2,3,4,,,,2.5", "7,8,9,1,2,3,1", ",,,4,5,6,1", "3,1,,,,,1",
          "5,5,5,5,5,5,1", "1,,,,,,0.5"});
    ASSERT_EQ(g_.pattern_count, 3);
    const auto nodes = chain();
    ASSERT_EQ(nodes.size(), 3u);
    // {x4, x5, x6} has no neighbour within three changes and starts; {x1,
    // x2} follows in creation order with its full list; {x1, x2, x3} is one
    // change from it.
    EXPECT_EQ(nodes[0]->list_kind, MISSLIST_PRESENT);
    EXPECT_EQ(std::vector<int32_t>(nodes[0]->list, nodes[0]->list + nodes[0]->list_length),
              (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(nodes[1]->list_kind, MISSLIST_PRESENT);
    EXPECT_EQ(nodes[1]->record_count, 2);
    EXPECT_EQ(nodes[2]->list_kind, MISSLIST_ONE_CHANGE);
    EXPECT_EQ(nodes[2]->list[0], 2);
    // Frequencies count by their integer part; 0.5 is not stored.
    EXPECT_EQ(nodes[2]->freq_sum, 2.0);
    EXPECT_EQ(nodes[1]->freq_sum, 2.0);
    // The records of {x1, x2} are together, in reading order, even though a
    // later pattern was created between them.
    const int step = g_.case_record_step;
    EXPECT_EQ(nodes[1]->first_record[0], 1.0);
    EXPECT_EQ(nodes[1]->first_record[step], 3.0);
    // Three complete rows: none is kept apart.
    EXPECT_EQ(g_.single_complete_record, nullptr);
}

TEST_F(CaseData, SingleCompleteRecordIsKept) {
    load({"1,2,3,4,5,6,1", "1,2,,,,,1", ",,,4,5,6,1", ",1,2,3,4,5,1", "1,,3,,5,,1", "2,,,,,,1"});
    ASSERT_NE(g_.single_complete_record, nullptr);
    EXPECT_EQ(std::vector<double>(g_.single_complete_record, g_.single_complete_record + 7),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 1}));
    EXPECT_EQ(g_.pattern_count, 5);
}

TEST_F(CaseData, CaseReadingBindsTheGroupsVariablesInItsOrder) {
    load({"1,2,3,4,5,6,3", "1,2,,,,,1", ",,,4,5,6,1", "7,8,9,1,2,3,1", "2,3,4,,,,1",
          "5,5,5,5,5,5,1"});
    ASSERT_EQ(G_Read_Order_Residual_Weights(&g_, nullptr, 0, METHOD_FIML), CASEREAD_OK);
    ASSERT_NE(g_.case_var_list, nullptr);
    auto* ds = static_cast<HOSTDS*>(node_.values[procopt::kSlotData].value.dataset);
    host_position_data_set(ds, hostdata::kPositionGroupStart);
    DSREADREQ request{};
    request.data_set = ds;
    request.code = kReadRequestNext;
    request.flags = kReadRequestFlag;
    ASSERT_EQ(host_read_next_observation(&request), 0);
    host_fetch_variables(g_.case_var_list, nullptr);
    EXPECT_EQ(std::vector<double>(g_.case_buffer, g_.case_buffer + 7),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 3}));
}

TEST(CaseReading, FormOrderPutsObservedExogenousFirst) {
    // Form: two endogenous (the first observed), three exogenous (two observed).
    RAMFORM form{};
    form.n_endo = 2;
    form.n_endo_obs = 1;
    form.n_exo = 3;
    form.n_exo_obs = 2;
    // Group variables: the observed endogenous (form 0), then the observed
    // exogenous (form 2 and 3).
    const int32_t index[] = {0, 2, 3};
    EXPECT_EQ(form_reading_positions(index, 3, form), (std::vector<int32_t>{2, 0, 1}));
    // An endogenous variable the form does not observe.
    const int32_t latent[] = {1, 2, 3};
    EXPECT_TRUE(form_reading_positions(latent, 3, form).empty());
    // Recursive order: the observed endogenous variable sits at form
    // position 1, listed first among the dependent variables.
    form.recursive = 1;
    int32_t order[] = {1, 0};
    form.endo_order = order;
    const int32_t recursive_index[] = {1, 2, 3};
    EXPECT_EQ(form_reading_positions(recursive_index, 3, form), (std::vector<int32_t>{2, 0, 1}));
}

}  // namespace
}  // namespace pelox::test
