// Exchange of a group's analysed and alternate moment sets.
#include "frame/moment_set_exchange.h"

#include <vector>

#include "data/group_data.h"
#include "tests/frame/frame_fixture.h"
#include "zma/zma.h"

using namespace pelox::zma;
using pelox::data::load_group_moments;
using pelox::frame::swap_group_moment_sets;

namespace pelox::test {
namespace {

using MomentSetExchangeTest = FrameTest;

// The first swap brings the alternate moments into use and parks the analysed ones in the caller's
// arrays; the second undoes it. The set number and log determinant must move along with them.
TEST_F(MomentSetExchangeTest, SwapTwiceRestoresAndGlsWeightFollows) {
    bare_procstate();
    ASSERT_EQ(zmainit(20, 512, 4096, 2, 90), 0);
    GROUPREC g{};
    g.nvar = 2;
    g.moment_matrix = 12;
    g.weight_matrix = 13;
    ASSERT_EQ(zmaallo(13, 2, 2, 's'), 0);
    zmakey(13, 'p');
    // Covariances are packed by rows of the lower triangle: 4, 1, 3 stands for variances 4 and 3
    // with covariance 1.
    const double cov1[] = {4, 1, 3}, mean1[] = {10, 20};
    std::vector<double> alt_cov = {9, 2, 5}, alt_mean = {-1, -2};
    ASSERT_EQ(load_group_moments(&g, cov1, mean1), 0);
    // The group borrows these arrays and the swap writes into them, so they must stay alive and
    // keep their size until the last swap.
    g.alt_cov = alt_cov.data();
    g.alt_mean = alt_mean.data();
    g.log_det_s = 1.5;
    g.alt_log_det = 2.5;

    ASSERT_EQ(swap_group_moment_sets(&g, METHOD_GLS), 0);
    EXPECT_EQ(current_moment_set(g), 1);
    EXPECT_EQ(g.log_det_s, 2.5);
    EXPECT_EQ(alt_cov, (std::vector<double>{4, 1, 3}));
    EXPECT_EQ(alt_mean, (std::vector<double>{10, 20}));
    // Stored elements 0 to 2 are the covariances and 3 to 4 the means.
    const double moments[] = {9, 2, 5, -1, -2};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(zma_get_stored_element(12, k), moments[k]) << k;
    // The GLS weight is the covariance block of the analysed moments.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(zma_get_stored_element(13, k), moments[k]) << k;

    ASSERT_EQ(swap_group_moment_sets(&g, METHOD_ML), 0);
    EXPECT_EQ(current_moment_set(g), 0);
    EXPECT_EQ(g.log_det_s, 1.5);
    EXPECT_EQ(alt_cov, (std::vector<double>{9, 2, 5}));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(zma_get_stored_element(12, k), cov1[k]) << k;
    zmarset(1);
}

}  // namespace
}  // namespace pelox::test
