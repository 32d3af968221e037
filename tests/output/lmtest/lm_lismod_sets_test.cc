// The LISMOD regions: the RAM-form place of every matrix element and back,
// and the regions that LMTESTS region codes mark per model form.
#include "output/lmtest/lm_lismod_sets.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <tuple>

using namespace pelox::languages;
using pelox::output::lismod_place_of_ram;
using pelox::output::lismod_ram_place;
using pelox::output::LismodRamPlace;
using pelox::output::mark_lismod_regions;

namespace {

// Builds a model spec by hand for both tests. The flags and the excluded matrices are set
// together, because the first test reads both. Callers keep the sizes consistent: where xi stands
// for x, nxi equals nx, and where eta stands for y, neta equals ny.
LISMODSPEC spec(int32_t form, int32_t ny, int32_t nx, int32_t neta, int32_t nxi, bool xi_is_x,
                bool eta_is_y) {
    LISMODSPEC s{};
    s.form = form;
    s.ny = ny;
    s.nx = nx;
    s.neta = neta;
    s.nxi = nxi;
    s.xi_is_x = xi_is_x ? 1 : 0;
    s.eta_is_y = eta_is_y ? 1 : 0;
    // A variable that is its own factor has no measurement error and no separate intercept, so
    // both matrices drop out of the model.
    if (xi_is_x) s.excluded[LISMOD_THETAX] = s.excluded[LISMOD_NUX] = 1;
    if (eta_is_y) s.excluded[LISMOD_THETAY] = s.excluded[LISMOD_NUY] = 1;
    return s;
}

// Distinct elements go to distinct places inside the form's blocks (y, x,
// eta dependent; xi independent), and each place names its element back.
TEST(LmLismodSets, EveryElementHasItsOwnPlaceAndBack) {
    for (const LISMODSPEC& s : {spec(LISMOD_FORM_ALL, 2, 3, 2, 2, false, false),
                                spec(LISMOD_FORM_X_Y, 2, 3, 2, 3, true, true),
                                spec(LISMOD_FORM_ETA_IS_Y, 2, 3, 2, 1, false, true),
                                spec(LISMOD_FORM_XI_IS_X, 2, 3, 1, 3, true, false),
                                spec(LISMOD_FORM_Y_ETA, 4, 0, 2, 0, false, false)}) {
        // Bound on the row index in the dependent blocks. The first spec gives 2 + 3 + 2 = 7 and
        // the second only 2, since x and eta add no rows of their own there. The y-eta form counts
        // y alone, 4 rather than 6, so a row reaching into eta fails.
        const int32_t dependents = s.form == LISMOD_FORM_Y_ETA
                                       ? s.ny
                                       : s.ny + (s.xi_is_x ? 0 : s.nx) + (s.eta_is_y ? 0 : s.neta);
        std::set<std::tuple<int32_t, int32_t, int32_t>> seen;
        for (int32_t k = 0; k < LISMOD_MATRIX_COUNT; ++k) {
            if (s.excluded[k]) continue;
            int rows = 0, columns = 0;
            lismod_matrix_order(s, k, &rows, &columns);
            // A symmetric matrix is walked over its lower triangle with the diagonal, as (i,j) and
            // (j,i) are one element and the way back can name only one of them. The range test
            // relies on the symmetric matrices having consecutive indices.
            const bool sym = k >= LISMOD_THETAX && k <= LISMOD_PHI;
            for (int32_t i = 0; i < rows; ++i)
                for (int32_t j = 0; j < (sym ? i + 1 : columns); ++j) {
                    const LismodRamPlace p = lismod_ram_place(s, k, i, j);
                    // A negative region means the element has no place in this form. The check
                    // after the loops makes sure that not everything was skipped.
                    if (p.region < 0) continue;
                    // Dependent rows (regions 0, 1, 2, 5) stay in the block.
                    if (p.region == 0 || p.region == 1 || p.region == 2 || p.region == 5) {
                        EXPECT_LT(p.row, dependents) << s.form << " " << k;
                    }
                    // The insertion reports false if an earlier element, of this or another
                    // matrix, already took the same place.
                    EXPECT_TRUE(seen.insert({p.region, p.row, p.column}).second)
                        << "form " << s.form << " matrix " << k << " (" << i << "," << j << ")";
                    int32_t m = -1, r = -1, c = -1;
                    ASSERT_TRUE(lismod_place_of_ram(s, p.region, p.row, p.column, &m, &r, &c));
                    EXPECT_EQ(std::make_tuple(m, r, c), std::make_tuple(k, i, j));
                }
        }
        EXPECT_FALSE(seen.empty());
    }
}

// Codes whose regions depend on the model form, and the identity matrices
// (xi for x, eta for y) that no code marks.
TEST(LmLismodSets, RegionCodesFollowTheModelForm) {
    struct Case {
        LISMODSPEC s;
        bool means;
        int32_t code;
        // Expected mask, one entry per matrix in index order. Code 101 with means on the x-y form
        // expects entries 2, 3, 6, 7, 10 and 11.
        std::array<int, LISMOD_MATRIX_COUNT> want;
    };
    const LISMODSPEC all = spec(LISMOD_FORM_ALL, 2, 2, 1, 1, false, false);
    const LISMODSPEC xy = spec(LISMOD_FORM_X_Y, 2, 2, 2, 2, true, true);
    const LISMODSPEC yeta = spec(LISMOD_FORM_Y_ETA, 3, 0, 1, 0, false, false);
    const LISMODSPEC yxi = spec(LISMOD_FORM_Y_XI, 2, 0, 2, 1, false, true);
    const Case cases[] = {
        {all, false, 1, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {xy, false, 1, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {xy, false, 2, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {all, false, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {yxi, false, 5, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {yeta, false, 7, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {all, false, 16, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {yeta, true, 13, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {all, false, 12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {all, true, 12, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {xy, true, 101, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}},
        {all, false, 101, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starts from zeros for each case, so marks from the previous code cannot carry over.
        std::array<uint8_t, LISMOD_MATRIX_COUNT> mask{};
        mark_lismod_regions(mask.data(), c.s, c.means, c.code);
        for (int k = 0; k < LISMOD_MATRIX_COUNT; ++k)
            EXPECT_EQ(mask[k], c.want[k]) << "form " << c.s.form << " code " << c.code << " " << k;
    }
}

}  // namespace
