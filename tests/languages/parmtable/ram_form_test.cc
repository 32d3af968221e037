// RAM forms of PATH models: the blocks, the recursive order and its
// permutation, the parameter-use block; and the order search on its own.
#include <algorithm>

#include "core/data/missing.h"
#include "languages/parmtable/ram_form_builder.h"
#include "tests/languages/parmtable/parmtable_fixture.h"

using pelox::core::release_all_pools;
using pelox::languages::order_dependent_variables;
using pelox::languages::partition_parameter_entries;

namespace pelox::test {
namespace {

using Entries = std::vector<std::vector<int>>;
using Ints = std::vector<int>;
using RamFormTest = ParmTableTest;

// Copies the array into a vector so that a failed comparison prints every element. A null pointer
// gives an empty vector, so an order or map that was not allocated fails the comparison instead of
// being read.
Ints ints(const int32_t* v, int n) { return v ? Ints(v, v + n) : Ints{}; }

TEST_F(RamFormTest, ChainIsRecursiveInLanguageOrder) {
    raw_data_set("chain", {"x1", "y1", "y2"});
    // The paths decide the roles: x1 has no path into it and is the one independent variable,
    // while y1 and y2 are dependent although y1 is also a predictor.
    run_table_ok("proc pelox data=chain; path x1 ===> y1, y1 ===> y2; run;", [](PROCSTATE* ps) {
        const RAMFORM* f = ram_form(ps);
        EXPECT_EQ(f->n_endo, 2);
        EXPECT_EQ(f->n_exo, 1);
        EXPECT_EQ(f->n_endo_obs, 2);
        EXPECT_EQ(f->n_exo_obs, 1);
        EXPECT_EQ(f->model, &ps->models[0]);
        // Parameters: 0 x1->y1, 1 y1->y2, 2 var x1, 3 and 4 error variances.
        EXPECT_EQ(parm_entries(f->b), (Entries{{1, 1, 0}}));
        // Each entry is (parameter, row, column), with the dependent variable in the row and its
        // predictor in the column. Here parameter 0 sits at row y1, column x1, both at position 0
        // of their own lists.
        EXPECT_EQ(parm_entries(f->gamma), (Entries{{0, 0, 0}}));
        // The comparison is order-sensitive: parameter 4 comes before 3, and the position maps
        // checked below rest on that order.
        EXPECT_EQ(parm_entries(f->pdd), (Entries{{4, 1, 1}, {3, 0, 0}}));
        EXPECT_EQ(parm_entries(f->pii), (Entries{{2, 0, 0}}));
        for (const SPARSEBLOCK* b : {&f->pid, &f->wd, &f->wi}) EXPECT_TRUE(block_is_empty(*b));
        EXPECT_EQ(f->recursive, 1);
        EXPECT_EQ(f->no_b, 0);
        EXPECT_EQ(f->no_gamma, 0);
        EXPECT_EQ(ints(f->endo_order, 2), (Ints{0, 1}));
        ASSERT_NE(f->variable_refs, nullptr);
        // The references list the dependent variables first and the independent ones after them,
        // so x1 is at 2, behind y1 and y2.
        EXPECT_EQ(str(*f->variable_refs[0]), "y1");
        EXPECT_EQ(str(*f->variable_refs[2]), "x1");
        EXPECT_EQ(f->variable_refs[2]->index, 2);

        const PARMUSE& u = ps->models[0].parm_use;
        EXPECT_EQ(u.in_use, 5);
        EXPECT_EQ(u.cov_parm_count, 5);
        EXPECT_EQ(u.mean_parm_count, 0);
        EXPECT_EQ(u.endo_cov_count, 5);
        // Error variances stay outside this set, so it holds parameters 1, 0 and 2 out of the
        // five.
        EXPECT_EQ(u.cross_cov_count, 3);  // B, Gamma and Pii
        EXPECT_EQ(u.exo_cov_count, 1);
        EXPECT_EQ(u.endo_mean_count, 0);
        EXPECT_EQ(u.exo_mean_count, 0);
        // A set with no parameters has a null map, so a map may be indexed only when its set is in
        // use.
        EXPECT_EQ(u.maps[PSET_ENDO_MEAN], nullptr);
        // Positions in order of first appearance over B, Gamma, Pdd, Pid, Pii.
        EXPECT_EQ(ints(u.maps[PSET_ENDO_COV], 5), (Ints{1, 0, 4, 3, 2}));
        // The inverse lists the parameter at each position: B gives 1, Gamma 0, Pdd 4 and 3, Pii
        // 2. It equals the map here only because the permutation swaps 0 with 1 and 2 with 4.
        EXPECT_EQ(ints(u.inverse[PSET_ENDO_COV], 5), (Ints{1, 0, 4, 3, 2}));
        // The map has a slot for each of the five parameters, with -1 for those outside the set,
        // while the inverse is only as long as the set. Parameters 3 and 4 are the error
        // variances, hence the two -1.
        EXPECT_EQ(ints(u.maps[PSET_CROSS_COV], 5), (Ints{1, 0, 2, -1, -1}));
        EXPECT_EQ(ints(u.inverse[PSET_CROSS_COV], 3), (Ints{1, 0, 2}));
        EXPECT_EQ(ints(u.inverse[PSET_EXO_COV], 1), (Ints{2}));
        // Entry i is the model position of data variable i: x1 goes to 2, y1 to 0 and y2 to 1.
        EXPECT_EQ(ints(ps->groups[0].model_map, 3), (Ints{2, 0, 1}));
    });
    run_table_ok("proc pelox data=chain meanstr; path x1 ===> y1, y1 ===> y2; run;",
                 [](PROCSTATE* ps) {
                     const RAMFORM* f = ram_form(ps);
                     EXPECT_EQ(f->wd.parm_count, 2);
                     EXPECT_EQ(f->wi.parm_count, 1);
                     const PARMUSE& u = ps->models[0].parm_use;
                     // The five covariance parameters are joined by two intercepts and one mean.
                     EXPECT_EQ(ps->parm_count, 8);
                     EXPECT_EQ(u.endo_mean_count, 5);  // B, Gamma, both intercepts, the mean
                     EXPECT_EQ(u.exo_mean_count, 1);
                     EXPECT_EQ(u.mean_parm_count, 5);
                     EXPECT_EQ(u.cov_parm_count, 5);
                     // The two path coefficients count both as mean and as covariance parameters,
                     // so the union is 5 + 5 - 2 = 8 and not 10.
                     EXPECT_EQ(u.in_use, 8);
                     // Going from parameter to position and back must return the same parameter in
                     // each set. The loop indexes the maps without a null check, which works
                     // because the mean sets are filled in this run.
                     for (int s = 0; s < PSET_COUNT; ++s) {
                         for (int k = 0; k < ps->parm_count; ++k) {
                             const int at = u.maps[s][k];
                             if (at >= 0) {
                                 EXPECT_EQ(u.inverse[s][at], k) << parm_set_name(s);
                             }
                         }
                     }
                 });
}

// Without a mean structure the model's means are no part of the form.
TEST_F(RamFormTest, MeansOutsideAMeanStructureAreNotCollected) {
    raw_data_set("ab", {"A", "B"});
    run_table_ok("proc pelox data=ab corr; path A ===> B, 1 ===> B; run;", [](PROCSTATE* ps) {
        const RAMFORM* f = ram_form(ps);
        EXPECT_TRUE(block_is_empty(f->wd));
        EXPECT_TRUE(block_is_empty(f->wi));
        EXPECT_EQ(ps->models[0].parm_use.mean_parm_count, 0);
    });
}

TEST_F(RamFormTest, RecursiveOrderAndPermutation) {
    raw_data_set("xyy", {"x", "y1", "y2"});
    // y1 on y2 and y2 on y1: a cycle, the form keeps the language order.
    run_table_ok("proc pelox data=xyy; var x y1 y2; path y2 ===> y1, y1 ===> y2, x ===> y1; run;",
                 [](PROCSTATE* ps) {
                     const RAMFORM* f = ram_form(ps);
                     EXPECT_EQ(f->recursive, 0);
                     EXPECT_EQ(f->endo_order, nullptr);
                     EXPECT_EQ(f->no_b, 0);
                     // Both directions are present: parameter 1 at row y2, column y1, and
                     // parameter 0 at row y1, column y2.
                     EXPECT_EQ(parm_entries(f->b), (Entries{{1, 1, 0}, {0, 0, 1}}));
                     EXPECT_EQ(ints(ps->groups[0].model_map, 3), (Ints{2, 0, 1}));
                 });
    // A path fixed at 0 is no path: y2 is a source and goes first.
    run_table_ok(
        "proc pelox data=xyy; var x y1 y2; path y2 ===> y1, y1 ===> y2 = 0, x ===> y2; run;",
        [](PROCSTATE* ps) {
            const RAMFORM* f = ram_form(ps);
            EXPECT_EQ(f->recursive, 1);
            // Element i is the new position of dependent variable i, not the variable found at
            // position i: y1 moves to 1 and y2 to 0.
            EXPECT_EQ(ints(f->endo_order, 2), (Ints{1, 0}));
            // The path y2 to y1 was at row 0, column 1 in language order and is at row 1, column 0
            // once both indices are permuted.
            EXPECT_EQ(parm_entries(f->b), (Entries{{0, 1, 0}}));
            // The zero is ignored when the order is sought but stays in the block as a fixed
            // entry, and it is permuted like the free ones.
            EXPECT_EQ(fixed_entries(f->b), (Entries{{0, 1}}));
            EXPECT_EQ(parm_entries(f->gamma), (Entries{{1, 0, 0}}));
            // Error variances stay on the diagonal, at the new positions.
            for (const auto& e : parm_entries(f->pdd)) EXPECT_EQ(e[1], e[2]);
            // The data map follows the permutation too: x stays at 2, y1 is now at 1 and y2 at 0.
            EXPECT_EQ(ints(ps->groups[0].model_map, 3), (Ints{2, 1, 0}));
            EXPECT_EQ(str(*f->variable_refs[0]), "y2");
            // The reference moves with the order, but its index still gives the place in the
            // language's own list, where y2 is 1.
            EXPECT_EQ(f->variable_refs[0]->index, 1);
        });
}

TEST_F(RamFormTest, CovarianceOfExogenousAndErrorGoesToPid) {
    raw_data_set("xxy", {"x1", "x2", "y"});
    run_table_ok("proc pelox data=xxy; path x1 ===> y, x2 <==> y = c; run;", [](PROCSTATE* ps) {
        const RAMFORM* f = ram_form(ps);
        ASSERT_EQ(f->pid.parm_count, 1);
        EXPECT_EQ(str(ps->parm_names[f->pid.parm_entries[0].parm]), "c");
        EXPECT_EQ(f->pid.parm_entries[0].row, 1);  // x2, the independent variable
        EXPECT_EQ(f->pid.parm_entries[0].column, 0);
        EXPECT_EQ(f->no_b, 1);
        // No cycle exists here, yet the flag is 0. With no_b set, a 0 must not be read as proof of
        // a cycle.
        EXPECT_EQ(f->recursive, 0);
        // The three Pii parameters are the variances of x1 and x2 and their covariance.
        EXPECT_EQ(ps->models[0].parm_use.cross_cov_count, 5);  // Gamma, Pid, three Pii
    });
}

// The block points into the two vectors and copies nothing, so both must outlive it and must not
// be resized while it is in use.
SPARSEBLOCK block_of(std::vector<PARMENTRY>& parms, std::vector<FIXEDENTRY>& fixed) {
    return SPARSEBLOCK{nullptr, static_cast<int32_t>(fixed.size()),
                       static_cast<int32_t>(parms.size()), parms.data(), fixed.data()};
}

TEST(DependentOrder, CyclesAndOrders) {
    const double missing = missing_value();
    struct Case {
        const char* what;
        int n;
        std::vector<PARMENTRY> parms;  // (parm, row, column): row depends on column
        std::vector<FIXEDENTRY> fixed;
        // The expected return value of the search: 1 when an order exists, 0 when a cycle prevents
        // one.
        int recursive;
        Ints order;  // checked when recursive and not empty
    } cases[] = {
        {"chain in index order", 3, {{0, 1, 0}, {0, 2, 1}}, {}, 1, {0, 1, 2}},
        {"chain against index order", 3, {{0, 0, 1}, {0, 1, 2}}, {}, 1, {2, 1, 0}},
        {"free path on itself", 2, {{0, 1, 1}}, {}, 0, {}},
        {"fixed path on itself", 2, {}, {{0, 0, 0.5}}, 0, {}},
        {"fixed zero on itself", 2, {{0, 1, 0}}, {{0, 0, 0.0}}, 1, {0, 1}},
        {"missing value is a path", 2, {{0, 1, 0}}, {{0, 1, missing}}, 0, {}},
        {"three-cycle", 4, {{0, 1, 0}, {0, 2, 1}, {0, 3, 2}, {0, 1, 3}}, {}, 0, {}},
        {"cycle above a lower source", 4, {{0, 2, 3}, {0, 3, 2}, {0, 1, 0}}, {}, 0, {}},
        {"diamond", 4, {{0, 1, 0}, {0, 2, 0}, {0, 3, 1}, {0, 3, 2}}, {}, 1, {}},
    };
    for (Case& c : cases) {
        SPARSEBLOCK b = block_of(c.parms, c.fixed);
        // Starting from -1 makes an element the search leaves unwritten show up in the permutation
        // check below.
        std::vector<int32_t> order(static_cast<size_t>(c.n), -1);
        EXPECT_EQ(order_dependent_variables(order.data(), c.n, b), c.recursive) << c.what;
        if (!c.recursive) continue;
        // The diamond gives no order because variables 1 and 2 may come in either sequence; only
        // the two general checks apply to it.
        if (!c.order.empty()) {
            EXPECT_EQ(Ints(order.begin(), order.end()), c.order) << c.what;
        }
        // Every path leads from an earlier to a later position.
        for (const PARMENTRY& e : c.parms) EXPECT_GT(order[e.row], order[e.column]) << c.what;
        // The sorted copy must read 0 to n-1, which proves that no position is used twice or left
        // out.
        std::vector<int32_t> sorted(order);
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < c.n; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i) << c.what;
    }
}

TEST_F(RamFormTest, PartitionKeepsFrontOrderAndReversesTheBack) {
    bare_procstate();
    std::vector<PARMENTRY> e{{0, 0, 0}, {1, 0, 5}, {2, 1, 1}, {3, 1, 6}, {4, 2, 7}};
    std::vector<uint8_t> signs{0, 1, 0, 1, 1};
    // Columns 0 and 1 lie below the bound 3 and columns 5, 6 and 7 above it. The result 2 is the
    // number of entries in the front part. All rows are below 3, so the rows could not produce
    // this split.
    EXPECT_EQ(partition_parameter_entries(e.data(), signs.data(), 5, 3, 1, true), 2);
    Ints parms;
    for (const PARMENTRY& p : e) parms.push_back(p.parm);
    EXPECT_EQ(parms, (Ints{0, 2, 4, 3, 1}));
    // Each sign travels with its entry: parameters 0 and 2 carry 0, and 4, 3 and 1 carry 1.
    EXPECT_EQ(std::vector<uint8_t>(signs), (std::vector<uint8_t>{0, 0, 1, 1, 1}));
    release_all_pools();
}

}  // namespace
}  // namespace pelox::test
