// Moment index maps: where each of a model's moments lies in its groups'
// packed sample moments.
#include "core/memory/memory_pools.h"
#include "tests/languages/parmtable/parmtable_fixture.h"

using pelox::core::release_all_pools;
using pelox::languages::build_moment_index_maps;
using pelox::languages::group_moment_maps;

namespace pelox::test {
namespace {

using Ints = std::vector<int>;
using MomentIndexMapsTest = ParmTableTest;

TEST_F(MomentIndexMapsTest, ChainInGroupOrder) {
    raw_data_set("chain", {"x1", "y1", "y2"});
    const char* program = "proc pelox data=chain; var x1 y1 y2; path x1 ===> y1, y1 ===> y2; run;";
    // Model order y1, y2, x1: (y1,y1) (y2,y1) (y2,y2) (x1,y1) (x1,y2) (x1,x1).
    run_table_ok(program, [](PROCSTATE* ps) {
        EXPECT_EQ(moment_map(ps, 0, 6), (Ints{2, 4, 5, 1, 3, 0}));
    });
    run_table_ok("proc pelox data=chain meanstr; var x1 y1 y2; path x1 ===> y1, y1 ===> y2; run;",
                 [](PROCSTATE* ps) {
                     EXPECT_EQ(moment_map(ps, 0, 9), (Ints{2, 4, 5, 1, 3, 0, 1, 2, 0}));
                 });
}

// Two groups with their variables in different orders share one block of
// maps, in the order of the model's groups.
TEST_F(MomentIndexMapsTest, TwoGroupsOneModel) {
    raw_data_set("raw", {"x1", "y1", "y2"});
    run_table_ok(
        "proc pelox data=raw; group 1; var x1 y1 y2; group 2; var y2 x1 y1;"
        " model 1 / groups=1 2; path x1 ===> y1, y1 ===> y2; run;",
        [](PROCSTATE* ps) {
            EXPECT_EQ(moment_map(ps, 0, 6), (Ints{2, 4, 5, 1, 3, 0}));
            EXPECT_EQ(moment_map(ps, 1, 6), (Ints{5, 3, 0, 4, 1, 2}));
            EXPECT_EQ(group_moment_maps(ps->groups[1])[0], group_moment_maps(ps->groups[0])[0] + 6);
        });
}

// Observed variables only and not recursive: the dependents' triangle, the
// independent-by-dependent block, the independents' triangle; a group with
// every variable leaves no element unmapped.
TEST_F(MomentIndexMapsTest, NonRecursiveObservedModelIsCovered) {
    raw_data_set("xyy", {"x1", "x2", "y1", "y2"});
    run_table_ok("proc pelox data=xyy; path y2 ===> y1, y1 ===> y2, x1 ===> y1, x2 ===> y2; run;",
                 [](PROCSTATE* ps) {
                     EXPECT_EQ(ram_form(ps)->recursive, 0);
                     const Ints map = moment_map(ps, 0, 10);
                     EXPECT_EQ(std::count(map.begin(), map.end(), -1), 0);
                     Ints sorted(map);
                     std::sort(sorted.begin(), sorted.end());
                     EXPECT_EQ(sorted, (Ints{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
                 });
}

// A latent dependent variable of a recursive model takes a leading place
// that no group variable reaches.
TEST_F(MomentIndexMapsTest, LatentDependentPlaceStaysUnmapped) {
    raw_data_set("xy", {"x", "y"});
    run_table_ok("proc pelox data=xy; path x ===> f, f ===> y = 1; run;", [](PROCSTATE* ps) {
        const RAMFORM* f = ram_form(ps);
        ASSERT_EQ(f->recursive, 1);
        ASSERT_EQ(f->n_endo, 2);
        // Leading y and f (in that language order, f a source of y), trailing x.
        const Ints map = moment_map(ps, 0, 6);
        EXPECT_EQ(std::count(map.begin(), map.end(), -1), 3);
    });
}

// A pattern form lays the moments out as the plain lower triangle.
TEST_F(MomentIndexMapsTest, PatternFormWithVariablesReversed) {
    PROCSTATE* ps = bare_procstate();
    PATTERNFORM form{};
    form.variable_count = 3;
    int32_t group_index = 0;
    int32_t model_map[3] = {2, 1, 0};
    MODELREC model{};
    model.linked = 1;
    model.mean_structure = 1;
    model.group_count = 1;
    model.group_indices = &group_index;
    model.internal_form = FORM_PATTERN;
    model.form_record = &form;
    GROUPREC group{};
    group.nvar = 3;
    group.model_map = model_map;
    ps->models = &model;
    ps->model_count = 1;
    ps->groups = &group;
    ps->group_count = 1;
    build_moment_index_maps(ps);
    int32_t** maps = group_moment_maps(group);
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(Ints(maps[0], maps[0] + 9), (Ints{5, 4, 2, 3, 1, 0, 2, 1, 0}));
    release_all_pools();
}

}  // namespace
}  // namespace pelox::test
