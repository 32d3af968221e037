// The DATA kind of output set (OUT=), which no keyword of the grammar
// names yet: with the slot set directly, the set is defined with the BY
// variables, the groups' analysis variables and the latent variables of
// their models, and receives no observations.
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "datasets/datasets_phase.h"
#include "datasets/output_sets.h"
#include "tests/frame/model_setup_fixture.h"
#include "tests/json_text.h"

using namespace pelox::datasets;

namespace pelox::test {
namespace {

class DataKindTest : public ModelSetupTest {
  protected:
    std::string read_work(const std::string& name) {
        std::ifstream in(work_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(DataKindTest, DefinedWithItsVariablesAndNoRows) {
    raw_data_set("raw", {"y1", "y2", "y3"});
    run_ok("proc pelox data=raw outstat=od; path f ===> y1 y2 y3 = 1.0 a2 a3; run;",
           [&](PROCSTATE* ps) {
               STMTNODE* node = ps->groups[0].node;
               // The handle moves from the OUTSTAT= slot to the OUT= slot.
               node->values[procopt::kSlotOut] = node->values[procopt::kSlotOutStat];
               node->values[procopt::kSlotOutStat] = OPTSLOT{};
               define_output_datasets(ps);
               const OUTPUTSETS* sets = step_output_sets(ps);
               ASSERT_NE(sets, nullptr);
               EXPECT_EQ(sets->count[OUTSET_STAT], 0);
               ASSERT_EQ(sets->count[OUTSET_DATA], 1);
               EXPECT_EQ(sets->sets[OUTSET_DATA][0].value_cells, 3);
               EXPECT_EQ(sets->sets[OUTSET_DATA][0].added_latent, 1);
               EXPECT_EQ(sets->sets[OUTSET_DATA][0].number_variable, 0);
           });
    std::stringstream csv(read_work("od.csv"));
    std::string header, row;
    std::getline(csv, header);
    EXPECT_EQ(header, "y1,y2,y3,f");
    EXPECT_FALSE(std::getline(csv, row));
    const nlohmann::json meta = pelox::test::parse_json(read_work("od.meta.json"));
    EXPECT_EQ(meta["type"], "DATA");
}

}  // namespace
}  // namespace pelox::test
