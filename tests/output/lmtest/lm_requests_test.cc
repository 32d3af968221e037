// Region marks of the RAM-form codes, the variable blocks a set keeps, and
// the restore afterwards.
#include "output/lmtest/lm_requests.h"

#include <gtest/gtest.h>

#include <vector>

#include "pelox_codes.h"

using namespace pelox::output;

namespace {

// A RAM-form set of d dependent and k independent variables whose every
// element is a candidate, except one free parameter and one singular one.
LmSet candidate_set(int32_t d, int32_t k) {
    const int32_t shape[9][3] = {{d, d, 0}, {d, k, 0}, {d, d, 1}, {k, k, 1}, {k, d, 0},
                                 {d, 1, 0}, {k, 1, 0}, {k, d, 0}, {k, k, 0}};
    LmSet s;
    s.regions.resize(9);
    for (int r = 0; r < 9; ++r) {
        LmRegion& g = s.regions[r];
        g.rows = shape[r][0];
        g.columns = shape[r][1];
        g.symmetric = shape[r][2] != 0;
        g.computed = true;
        g.status.assign(static_cast<size_t>(g.element_count()), LMSTAT_CANDIDATE);
        g.lm.assign(g.status.size(), 1.0);
        g.change.assign(g.status.size(), 0.0);
    }
    s.regions[1].status[0] = 3;
    s.regions[1].status[1] = LMSTAT_SINGULAR;
    return s;
}

std::vector<uint8_t> marks(int32_t language, bool means, int32_t code) {
    std::vector<uint8_t> m(9, 0);
    mark_ramform_regions(m.data(), means, language, code);
    return m;
}

TEST(MarkRamformRegions, CodesByLanguage) {
    using M = std::vector<uint8_t>;
    EXPECT_EQ(marks(LANG_PATH, false, 47), (M{1, 1, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(marks(LANG_PATH, false, 51), (M{0, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(marks(LANG_LINEQS, false, 51), (M(9, 0)));  // a PATH/RAM code only
    EXPECT_EQ(marks(LANG_FACTOR, false, 1), (M{0, 1, 0, 0, 0, 0, 0, 0, 0}));
    // Means regions only with a mean structure, also for code 101.
    EXPECT_EQ(marks(LANG_PATH, false, 13), (M(9, 0)));
    EXPECT_EQ(marks(LANG_PATH, true, 13), (M{0, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(marks(LANG_PATH, false, 101), (M{1, 1, 1, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(marks(LANG_PATH, true, 101), (M(9, 1)));
    EXPECT_EQ(marks(LANG_MSTRUCT, true, 101), (M(9, 0)));
}

// Two leading (observed) and one trailing (latent) independent variable:
// code 8 keeps the covariances among the observed ones, code 16 the
// variance of the latent one.
TEST(SelectLmSetRegions, IndependentCovarianceBlocksAndRestore) {
    MODELREC model{};
    LmVariableGroups groups;
    groups.dependent_leading = {1, 1};
    groups.independent_leading = {1, 1, 0};
    for (const auto& [code, kept] :
         std::vector<std::pair<int32_t, std::vector<int32_t>>>{{8, {0, 1, 2}}, {16, {5}}}) {
        LmSet set = candidate_set(2, 3);
        const LmSet before = set;
        LmRequest r;
        r.name = "c";
        r.codes = {code};
        uint8_t mask[9];
        ASSERT_EQ(select_lm_set_regions(model, LANG_PATH, r, groups, set, mask), 0);
        EXPECT_EQ(mask[3], 1);
        // Packed (0,0) (1,0) (1,1) (2,0) (2,1) (2,2).
        for (int e = 0; e < 6; ++e) {
            const bool keep = std::find(kept.begin(), kept.end(), e) != kept.end();
            EXPECT_EQ(set.regions[3].status[e], keep ? LMSTAT_CANDIDATE : LMSTAT_MASKED)
                << "code " << code << " element " << e;
        }
        restore_masked_regions(set, mask);
        for (int reg = 0; reg < 9; ++reg)
            EXPECT_EQ(set.regions[reg].status, before.regions[reg].status) << reg;
    }
}

// A path-block code keeps one block of each path region and hides the rest,
// a singular candidate included; all four block codes hide nothing.
TEST(SelectLmSetRegions, PathBlocksAndRestore) {
    MODELREC model{};
    LmVariableGroups groups;
    groups.dependent_leading = {1, 1, 0};  // two observed, one latent dependent
    groups.independent_leading = {0, 0};   // two latent independents
    LmSet set = candidate_set(3, 2);
    const LmSet before = set;
    LmRequest r;
    r.name = "cross";
    r.codes = {5};  // latent -> observed
    uint8_t mask[9];
    ASSERT_EQ(select_lm_set_regions(model, LANG_PATH, r, groups, set, mask), 0);
    for (int reg : {0, 1, 7, 8}) EXPECT_EQ(mask[reg], 1) << reg;
    // Region 1 (dependent <- independent): rows 0 and 1 kept, row 2 hidden;
    // the free parameter stays as it is, the singular one of row 0 too.
    const LmRegion& g = set.regions[1];
    EXPECT_EQ(g.status[0], 3);
    EXPECT_EQ(g.status[1], LMSTAT_SINGULAR);
    EXPECT_EQ(g.status[g.at(1, 0)], LMSTAT_CANDIDATE);
    EXPECT_EQ(g.status[g.at(2, 0)], LMSTAT_MASKED);
    // Region 0: every source is observed or latent dependent; only latent
    // sources into observed rows would be kept, and there is one (column 2).
    EXPECT_EQ(set.regions[0].status[set.regions[0].at(0, 2)], LMSTAT_CANDIDATE);
    EXPECT_EQ(set.regions[0].status[set.regions[0].at(0, 1)], LMSTAT_MASKED);
    restore_masked_regions(set, mask);
    for (int reg = 0; reg < 9; ++reg)
        EXPECT_EQ(set.regions[reg].status, before.regions[reg].status) << reg;

    r.codes = {2, 3, 4, 5};
    ASSERT_EQ(select_lm_set_regions(model, LANG_PATH, r, groups, set, mask), 0);
    for (int reg = 0; reg < 9; ++reg)
        EXPECT_EQ(set.regions[reg].status, before.regions[reg].status) << reg;
}

}  // namespace
