// A group's matrix read for the kernels: the same values whether the matrix
// library keeps it in memory or on the utility file, and the same ML value
// from either.
#include "evaluate/group_matrix_read.h"

#include <gtest/gtest.h>

#include "evaluate/discrepancy_kernels.h"
#include "evaluate/objective.h"
#include "numeric/cholesky_packed.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/evaluate/latent_model.h"
#include "zma/zma_fixture.h"

using pelox::zma::kLockBolted;
using pelox::zma::kLockUnlocked;
using pelox::zma::zmakey;
using pelox::zma::zmatabl;
using namespace pelox::evaluate;

namespace {

class GroupMatrixRead : public pelox::test::ZmaTest {};

// A 3 x 3 moment matrix with a means row: (p + 1)(p + 2)/2 stored values.
const std::vector<double> kStored = {2.0, 0.6, 1.5, 0.3, 0.2, 1.1, 0.5, -1.0, 2.5, 0.0};

struct ReadCase {
    int64_t first, count;
    size_t want_size;
};

TEST_F(GroupMatrixRead, OnDiskEqualsInMemory) {
    start();
    make(3, 4, 4, 's', kStored);
    make_on_disk(4, 4, 4, 's', kStored);
    ASSERT_EQ(mat(4).ptr, nullptr);
    ASSERT_GT(mat(4).diskindex, 0.0);
    const ReadCase cases[] = {{0, 6, 6}, {6, 3, 3}, {0, 10, 10}, {8, 3, 0}, {-1, 2, 0}};
    for (const ReadCase& c : cases) {
        const std::vector<double> in_memory = read_group_matrix(3, c.first, c.count);
        const std::vector<double> on_disk = read_group_matrix(4, c.first, c.count);
        ASSERT_EQ(in_memory.size(), c.want_size) << c.first;
        ASSERT_EQ(on_disk.size(), c.want_size) << c.first;
        for (size_t k = 0; k < c.want_size; ++k) {
            EXPECT_EQ(in_memory[k], kStored[c.first + k]) << k;
            EXPECT_EQ(on_disk[k], kStored[c.first + k]) << k;
        }
    }
    EXPECT_TRUE(read_group_matrix(5, 0, 1).empty());  // not allocated
    // The reads leave the locks as they found them.
    EXPECT_EQ(zmatabl(3, 'l'), kLockUnlocked);
    EXPECT_EQ(zmatabl(4, 'l'), kLockUnlocked);
}

TEST_F(GroupMatrixRead, ABoltedMatrixIsReadInPlaceAndStaysBolted) {
    start();
    make(3, 4, 4, 's', kStored);
    ASSERT_EQ(zmakey(3, 'b'), 0);
    const std::vector<double> v = read_group_matrix(3, 6, 3);
    ASSERT_EQ(v.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(v[k], kStored[6 + k]);
    EXPECT_EQ(zmatabl(3, 'l'), kLockBolted);
    zmakey(3, 'u');
}

TEST_F(GroupMatrixRead, DiscrepancyFromTheUtilityFileEqualsTheOneFromMemory) {
    evaltest::TrapsOn traps;
    start();
    make(3, 4, 4, 's', kStored);
    make_on_disk(4, 4, 4, 's', kStored);
    const std::vector<double> sigma = {1.8, 0.5, 1.6, 0.2, 0.1, 1.0}, mu = {0.4, -0.8, 2.2};
    for (int32_t kind : {DISC_ULS, DISC_ML}) {
        DiscrepancyState a, b;
        const std::vector<double> sa = read_group_matrix(3, 0, 6), ma = read_group_matrix(3, 6, 3);
        const std::vector<double> sb = read_group_matrix(4, 0, 6), mb = read_group_matrix(4, 6, 3);
        ASSERT_EQ(prepare_discrepancy(kind, 3, sa.data(), ma.data(), sigma.data(), mu.data(), true,
                                      nullptr, a),
                  EVAL_OK);
        ASSERT_EQ(prepare_discrepancy(kind, 3, sb.data(), mb.data(), sigma.data(), mu.data(), true,
                                      nullptr, b),
                  EVAL_OK);
        EXPECT_EQ(a.value, b.value) << discrepancy_kind_name(kind);
        EXPECT_GT(a.value, 0.0);
    }
}

// The objective over groups whose moment and weight matrices stay on the
// utility file (read back for each evaluation) equals the one over the same
// values held in memory, bit for bit: value, gradient and expected Hessian,
// for every method, with one group and with two.
TEST_F(GroupMatrixRead, ObjectiveFromTheUtilityFileEqualsTheOneFromMemory) {
    evaltest::TrapsOn traps;
    start("zmalimit=2");  // every matrix is kept on the utility file
    evaltest::RamModel rm = evaltest::latent_model(true);
    std::vector<double> pv = evaltest::latent_values();
    const std::vector<int32_t> map = evaltest::identity_map(rm.sizes(), true);
    const int p = observed_endo_count(rm.sizes()) + rm.exo_obs, c = p * (p + 1) / 2;
    // Two groups' moments, made from the model at other values.
    struct Group {
        std::vector<double> stored, s, means, s_inv;
        double log_det = 0.0;
    };
    std::vector<Group> groups(2);
    for (int g = 0; g < 2; ++g) {
        std::vector<double> at = pv;
        for (double& x : at) x *= g == 0 ? 1.1 : 0.9;
        Group& gr = groups[g];
        gr.stored = evaltest::group_moments(rm, at, map);  // S, then the means
        gr.s.assign(gr.stored.begin(), gr.stored.begin() + c);
        gr.means.assign(gr.stored.begin() + c, gr.stored.end());
        gr.stored.push_back(0.0);  // the corner of the order p + 1 moment matrix
        gr.s_inv = gr.s;
        double det[2];
        ASSERT_EQ(pelox::numeric::invert_packed_spd(p, 0.0, det, gr.s_inv.data()), 0);
        gr.log_det = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
        make_on_disk(3 + 2 * g, p + 1, p + 1, 's', gr.stored);
        make_on_disk(4 + 2 * g, p, p, 's', gr.s_inv);
    }
    for (int32_t method : {METHOD_ML, METHOD_GLS, METHOD_ULS}) {
        for (int ngroups : {1, 2}) {
            ObjectiveContext memory, disk;
            for (ObjectiveContext* ctx : {&memory, &disk}) {
                ctx->method = method;
                ctx->parameter_count = ctx->free_parameter_count = rm.nparm;
                ctx->models.push_back(&rm.model);
                for (int g = 0; g < ngroups; ++g) {
                    ObjectiveGroup og;
                    og.p = p;
                    og.log_det_s = groups[g].log_det;
                    og.weight_count = g == 0 ? 100.0 : 300.0;
                    og.index_map = map.data();
                    if (ctx == &memory) {
                        og.s = groups[g].s.data();
                        og.s_means = groups[g].means.data();
                        og.gls_weight = groups[g].s_inv.data();
                    } else {
                        og.moment_matrix = 3 + 2 * g;
                        og.weight_matrix = 4 + 2 * g;
                    }
                    ctx->groups.push_back(og);
                    ctx->total_count += og.weight_count;
                }
                ctx->want_gradient = ctx->want_hessian = true;
                ASSERT_EQ(evaluate_objective(*ctx, pv.data()), OBJ_OK) << method;
            }
            const std::string what =
                std::string(method_name(method)) + ", groups " + std::to_string(ngroups);
            EXPECT_GT(memory.objective_value, 0.0) << what;
            EXPECT_EQ(disk.objective_value, memory.objective_value) << what;
            EXPECT_EQ(disk.gradient, memory.gradient) << what;
            EXPECT_EQ(disk.hessian, memory.hessian) << what;
            for (const ObjectiveGroup& g : disk.groups) {
                EXPECT_EQ(g.s, nullptr) << "no copy is kept between evaluations";
                EXPECT_EQ(g.gls_weight, nullptr);
            }
        }
    }
    for (int m = 3; m <= 6; ++m)
        EXPECT_EQ(mat(m).ptr, nullptr) << "matrix " << m << " stays on the utility file";
}

}  // namespace
