// The automatic choice of a path diagram's layout, on the node kinds and
// directed edges of small models written out by hand, and the layer
// classification beneath it.
#include "output/pathdiagram/arrangement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pelox_codes.h"

using namespace pelox::output;

namespace pelox::test {
namespace {

constexpr int32_t OE = PDNODE_OBS_ENDO;
constexpr int32_t LE = PDNODE_LAT_ENDO;
constexpr int32_t OX = PDNODE_OBS_EXO;
constexpr int32_t LX = PDNODE_LAT_EXO;

struct ArrangementCase {
    const char* name;
    int requested;
    int language;
    std::vector<int32_t> kinds;  // endogenous nodes first
    std::vector<PDEDGE> exogenous_paths;
    std::vector<PDEDGE> endogenous_paths;
    const char* expected;
};

void PrintTo(const ArrangementCase& c, std::ostream* os) { *os << c.name; }

class Arrangement : public ::testing::TestWithParam<ArrangementCase> {};

TEST_P(Arrangement, ChoosesTheLayout) {
    const ArrangementCase& c = GetParam();
    const int code =
        choose_arrangement(c.requested, c.language, c.kinds, c.exogenous_paths, c.endogenous_paths);
    EXPECT_STREQ(pd_arrangement_name(code), c.expected) << "code " << code;
}

// The Holzinger-Swineford three-factor model as PATH: x1-x9 observed
// endogenous (0-8), visual, textual and speed latent exogenous (9-11).
std::vector<PDEDGE> three_factor_loadings() {
    std::vector<PDEDGE> edges;
    for (int i = 0; i < 9; ++i) edges.push_back({i, 9 + i / 3, 1.0});
    return edges;
}
const std::vector<int32_t> kThreeFactorKinds = {OE, OE, OE, OE, OE, OE, OE, OE, OE, LX, LX, LX};

// x4 (0), x2 (1) observed endogenous, x1 (2) exogenous: x1 -> x4 -> x2.
const std::vector<int32_t> kFirstStepKinds = {OE, OE, OX};
// x4 (0), x5 (1), x9 (2) endogenous, x1 (3): x1 -> x4 -> x5 -> x9 and
// x1 -> x9, which skips two layers.
const std::vector<int32_t> kChainKinds = {OE, OE, OE, OX};
// x4 (0), x7-x9 (1-3) observed and speed (4) latent endogenous, x1 (5):
// x1 -> x4, x1 -> speed, speed -> x7-x9; layer 2 holds x4 and speed.
const std::vector<int32_t> kMixedKinds = {OE, OE, OE, OE, LE, OX};
// y1 (0), y2 (1) endogenous, x (2): x -> y1 -> y2 -> y1.
const std::vector<int32_t> kLoopKinds = {OE, OE, OX};
// f1 (0), f2 (1) latent endogenous, y (2) observed endogenous, xi (3)
// latent exogenous: xi -> f1 -> f2 and xi -> f2 skip a layer among latent
// nodes as well, f2 -> y.
const std::vector<int32_t> kLatentSkipKinds = {LE, LE, OE, LX};
// f1 (0) latent and y1 (1), y2 (2) observed endogenous, xi (3) latent
// exogenous: xi -> f1 -> y1 -> y2 and xi -> y2 skips a layer through
// observed nodes only; among the latent nodes f1 sits below xi.
const std::vector<int32_t> kObservedSkipKinds = {LE, OE, OE, LX};

INSTANTIATE_TEST_SUITE_P(
    Cases, Arrangement,
    ::testing::Values(
        ArrangementCase{"three_factor_flow",
                        PDALG_AUTOMATIC,
                        LANG_PATH,
                        kThreeFactorKinds,
                        three_factor_loadings(),
                        {},
                        "flow"},
        ArrangementCase{"factor_language_flows",
                        PDALG_AUTOMATIC,
                        LANG_FACTOR,
                        kLoopKinds,
                        {{0, 2, 1.0}},
                        {{1, 0, 1.0}, {0, 1, 1.0}},
                        "flow"},
        ArrangementCase{"first_step_flow",
                        PDALG_AUTOMATIC,
                        LANG_PATH,
                        kFirstStepKinds,
                        {{0, 2, 1.0}},
                        {{1, 0, 1.0}},
                        "flow"},
        ArrangementCase{"regression_chain_grip",
                        PDALG_AUTOMATIC,
                        LANG_PATH,
                        kChainKinds,
                        {{0, 3, 1.0}, {2, 3, 1.0}},
                        {{1, 0, 1.0}, {2, 1, 1.0}},
                        "grip"},
        ArrangementCase{"loop_grip",
                        PDALG_AUTOMATIC,
                        LANG_PATH,
                        kLoopKinds,
                        {{0, 2, 1.0}},
                        {{1, 0, 1.0}, {0, 1, 1.0}},
                        "grip"},
        ArrangementCase{"self_loop_grip",
                        PDALG_AUTOMATIC,
                        LANG_PATH,
                        kLoopKinds,
                        {{0, 2, 1.0}},
                        {{1, 0, 1.0}, {1, 1, 1.0}},
                        "grip"},
        ArrangementCase{"latent_and_observed_in_one_layer_groupedflow",
                        PDALG_AUTOMATIC,
                        LANG_PATH,
                        kMixedKinds,
                        {{0, 5, 1.0}, {4, 5, 1.0}},
                        {{1, 4, 1.0}, {2, 4, 1.0}, {3, 4, 1.0}},
                        "groupedflow"},
        ArrangementCase{"skip_among_observed_latent_layers_groupedflow",
                        PDALG_AUTOMATIC,
                        LANG_PATH,
                        kObservedSkipKinds,
                        {{0, 3, 1.0}, {2, 3, 1.0}},
                        {{1, 0, 1.0}, {2, 1, 1.0}},
                        "groupedflow"},
        ArrangementCase{"skip_among_latent_grip",
                        PDALG_AUTOMATIC,
                        LANG_PATH,
                        kLatentSkipKinds,
                        {{0, 3, 1.0}, {1, 3, 1.0}},
                        {{1, 0, 1.0}, {2, 1, 1.0}},
                        "grip"},
        ArrangementCase{"zero_weight_skip_ignored_flow",
                        PDALG_AUTOMATIC,
                        LANG_PATH,
                        kChainKinds,
                        {{0, 3, 1.0}, {2, 3, 0.0}},
                        {{1, 0, 1.0}, {2, 1, 1.0}},
                        "flow"},
        ArrangementCase{"zero_weight_loop_ignored_flow",
                        PDALG_AUTOMATIC,
                        LANG_PATH,
                        kLoopKinds,
                        {{0, 2, 1.0}},
                        {{1, 0, 1.0}, {0, 1, 0.0}},
                        "flow"},
        ArrangementCase{
            "no_endogenous_node_grip", PDALG_AUTOMATIC, LANG_PATH, {OX, LX}, {}, {}, "grip"},
        ArrangementCase{"cosan_draws_nothing",
                        PDALG_AUTOMATIC,
                        LANG_COSAN,
                        kFirstStepKinds,
                        {{0, 2, 1.0}},
                        {{1, 0, 1.0}},
                        "none"},
        ArrangementCase{"mstruct_draws_nothing",
                        PDALG_AUTOMATIC,
                        LANG_MSTRUCT,
                        kFirstStepKinds,
                        {{0, 2, 1.0}},
                        {{1, 0, 1.0}},
                        "none"},
        ArrangementCase{"flow_request_overrides_loop",
                        PDALG_FLOW,
                        LANG_PATH,
                        kLoopKinds,
                        {{0, 2, 1.0}},
                        {{1, 0, 1.0}, {0, 1, 1.0}},
                        "flow"},
        ArrangementCase{"fix_request",
                        PDALG_FIX,
                        LANG_PATH,
                        kThreeFactorKinds,
                        three_factor_loadings(),
                        {},
                        "fix"},
        ArrangementCase{"code_zero_draws_nothing",
                        PDALG_NONE,
                        LANG_PATH,
                        kFirstStepKinds,
                        {{0, 2, 1.0}},
                        {{1, 0, 1.0}},
                        "none"},
        ArrangementCase{"other_code_grip",
                        7,
                        LANG_PATH,
                        kFirstStepKinds,
                        {{0, 2, 1.0}},
                        {{1, 0, 1.0}},
                        "grip"}),
    [](const ::testing::TestParamInfo<ArrangementCase>& param) {
        return std::string(param.param.name);
    });

TEST(Arrangement, OnlyZeroAndMinusOneDrawNothing) {
    EXPECT_FALSE(pd_arrangement_draws(0));
    EXPECT_FALSE(pd_arrangement_draws(-1));
    for (int code : {1, 2, 3, 4, 5, 9, -2}) EXPECT_TRUE(pd_arrangement_draws(code)) << code;
}

// The classification's own results, which the choice above folds together.
TEST(PathLayers, ClassifiesTheStructure) {
    bool grouped = true;
    EXPECT_EQ(classify_path_layers(&grouped, {}, {}, kLoopKinds, 0), PDLAYERS_NONE_REACHED);
    EXPECT_FALSE(grouped);

    // Only endogenous nodes without predictors: nothing is reached.
    const std::vector<int32_t> two = {OE, LE};
    EXPECT_EQ(classify_path_layers(&grouped, {}, {}, two, 2), PDLAYERS_NONE_REACHED);
    EXPECT_TRUE(grouped) << "layer 1 holds a latent and an observed node";

    const std::vector<PDEDGE> loop = {{1, 0, 1.0}, {0, 1, 1.0}};
    EXPECT_EQ(classify_path_layers(&grouped, {}, loop, kLoopKinds, 2), PDLAYERS_CYCLE);

    // A longer loop y1 -> y2 -> y3 -> y1 beside an exogenous path.
    const std::vector<int32_t> three = {OE, OE, OE, OX};
    const std::vector<PDEDGE> a = {{0, 3, 1.0}};
    const std::vector<PDEDGE> ring = {{1, 0, 1.0}, {2, 1, 1.0}, {0, 2, 1.0}};
    EXPECT_EQ(classify_path_layers(&grouped, a, ring, three, 3), PDLAYERS_CYCLE);

    const std::vector<PDEDGE> chain_a = {{0, 3, 1.0}, {2, 3, 1.0}};
    const std::vector<PDEDGE> chain_b = {{1, 0, 1.0}, {2, 1, 1.0}};
    EXPECT_EQ(classify_path_layers(&grouped, chain_a, chain_b, kChainKinds, 3),
              PDLAYERS_INCONSISTENT);

    const std::vector<PDEDGE> straight = {{1, 0, 1.0}, {2, 1, 1.0}};
    EXPECT_EQ(classify_path_layers(&grouped, a, straight, three, 3), PDLAYERS_LAYERED);
    EXPECT_FALSE(grouped);
}

TEST(PathLayers, CodesHaveNames) {
    EXPECT_STREQ(pd_layer_class_name(PDLAYERS_CYCLE), "cycle");
    EXPECT_STREQ(pd_layer_class_name(PDLAYERS_NO_MEMORY), "no memory");
    EXPECT_STREQ(pd_node_kind_name(PDNODE_LAT_EXO), "latent exogenous");
    EXPECT_STREQ(pd_arrangement_name(PDALG_GROUPEDFLOW), "groupedflow");
}

}  // namespace
}  // namespace pelox::test
