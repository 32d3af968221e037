// The discrepancy kernels' working memory inside a step: the work matrix
// and the derivative store on the utility data set give the in-memory
// results bit for bit, and memory that cannot be found stops the step.
#include "evaluate/kernel_memory.h"

#include <gtest/gtest.h>

#include <cmath>

#include "evaluate/objective.h"
#include "numeric/cholesky_packed.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/evaluate/latent_model.h"
#include "zma/zma_fixture.h"

using pelox::zma::kTypeNone;
using pelox::zma::zmaend;
using pelox::zma::zmainit;
using namespace pelox::evaluate;

namespace {

// One group of the latent model with means, its moments made at other values.
struct LatentProblem {
    evaltest::RamModel rm = evaltest::latent_model(true);
    std::vector<double> pv = evaltest::latent_values();
    std::vector<int32_t> map = evaltest::identity_map(rm.sizes(), true);
    int p = observed_endo_count(rm.sizes()) + rm.exo_obs;
    int c = p * (p + 1) / 2;
    std::vector<double> s, means, s_inv;
    double log_det = 0.0;

    LatentProblem() {
        std::vector<double> at = pv;
        for (double& x : at) x *= 1.1;
        const std::vector<double> moments = evaltest::group_moments(rm, at, map);
        s.assign(moments.begin(), moments.begin() + c);
        means.assign(moments.begin() + c, moments.end());
        s_inv = s;
        double det[2];
        EXPECT_EQ(pelox::numeric::invert_packed_spd(p, 0.0, det, s_inv.data()), 0);
        log_det = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    }
    void fill(ObjectiveContext& ctx, int32_t method, bool step_memory) {
        ctx = ObjectiveContext{};
        ctx.method = method;
        ctx.step_memory = step_memory;
        ctx.parameter_count = ctx.free_parameter_count = rm.nparm;
        ctx.models.push_back(&rm.model);
        ObjectiveGroup og;
        og.p = p;
        og.s = s.data();
        og.s_means = means.data();
        og.gls_weight = s_inv.data();
        og.log_det_s = log_det;
        og.weight_count = 100.0;
        og.index_map = map.data();
        ctx.groups.push_back(og);
        ctx.total_count = og.weight_count;
        ctx.want_gradient = ctx.want_hessian = true;
        // The store of dense derivatives is what moves; the factored
        // information does not use it.
        ctx.dense_information = true;
    }
};

class KernelMemory : public pelox::test::ZmaTest {};

struct PlaceCase {
    const char* what;
    const char* debug;    // the matrix library's limit
    const char* memsize;  // the memory the scratch requests are checked against
    bool store_on_disk;
};

// Wherever the work matrix and the derivative store are kept, the value,
// gradient and expected Hessian are those of the kernels in plain memory.
TEST_F(KernelMemory, ResultsAreTheSameWhereverTheWorkingMemoryIs) {
    const PlaceCase cases[] = {
        {"all in memory", "", nullptr, false},
        {"derivative store on the utility data set", "", "1K", true},
        {"work matrix on the utility data set", "zmalimit=2", nullptr, false},
        {"both on the utility data set", "zmalimit=2", "1K", true},
    };
    LatentProblem lp;
    // 1K holds the scratch vectors and the row lists but not the store.
    ASSERT_LT(8 * (lp.c + lp.p), 1024);
    for (const PlaceCase& pc : cases) {
        SCOPED_TRACE(pc.what);
        start(pc.debug);
        if (pc.memsize != nullptr) host_.set_option("MEMSIZE", pc.memsize);
        evaltest::TrapsOn traps;
        for (int32_t method : {METHOD_ML, METHOD_GLS, METHOD_ULS}) {
            ObjectiveContext plain, step;
            lp.fill(plain, method, false);
            lp.fill(step, method, true);
            ASSERT_EQ(evaluate_objective(plain, lp.pv.data()), OBJ_OK);
            const int64_t disk_uses = z().diskwrites;
            ASSERT_EQ(evaluate_objective(step, lp.pv.data()), OBJ_OK) << method_name(method);
            EXPECT_GT(plain.objective_value, 0.0);
            EXPECT_EQ(step.objective_value, plain.objective_value) << method_name(method);
            EXPECT_EQ(step.gradient, plain.gradient) << method_name(method);
            EXPECT_EQ(step.hessian, plain.hessian) << method_name(method);
            // The utility data set is used only when memory is short.
            const int64_t uses = z().diskwrites - disk_uses;
            if (pc.store_on_disk || pc.debug[0] != '\0')
                EXPECT_GT(uses, 0);
            else
                EXPECT_EQ(uses, 0);
        }
        // The matrices are given back.
        for (int m : {kCovStoreMatrix, kMeanStoreMatrix, kKernelWorkMatrix})
            EXPECT_EQ(mat(m).type, kTypeNone) << m;
        host_.set_option("MEMSIZE", "4G");
        zmaend();
    }
}

// --- stops of the step ----------------------------------------------------------------

LatentProblem* g_problem = nullptr;
const char* g_memsize = nullptr;
int g_fail_seek = 0;
bool g_went_on = false;

void evaluate_in_step(PROCSTATE*) {
    if (zmainit(20, 512, 4096, 2, 90) != 0) return;
    if (g_memsize != nullptr) pelox::host::Host::current().set_option("MEMSIZE", g_memsize);
    if (g_fail_seek > 0) pelox::host::Host::current().fail_service("scratch_seek", g_fail_seek);
    ObjectiveContext ctx;
    g_problem->fill(ctx, METHOD_ML, true);
    evaluate_objective(ctx, g_problem->pv.data());
    g_went_on = true;
}

struct StopCase {
    const char* what;
    const char* debug;
    const char* memsize;
    int fail_seek;  // the seek of the utility data set that fails
    int want_2020;
};

TEST_F(KernelMemory, MemoryThatCannotBeFoundStopsTheStep) {
    const StopCase cases[] = {
        // No room in memory (zmalimit=2) and the utility data set cannot
        // place the matrix either (the second seek of its allocation).
        {"no room for the work matrix", "zmalimit=2", nullptr, 2, 0},
        {"scratch vectors too large", "", "0", 0, 1},
    };
    LatentProblem lp;
    g_problem = &lp;
    for (const StopCase& sc : cases) {
        SCOPED_TRACE(sc.what);
        host_.set_option("DEBUG", sc.debug);
        g_memsize = sc.memsize;
        g_fail_seek = sc.fail_seek;
        g_went_on = false;
        const size_t logged_before = host_.log().messages().size();
        const pelox::host::StepResult r = run_step(&evaluate_in_step);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.rc, RC_MEMORY);
        EXPECT_FALSE(g_went_on);
        EXPECT_EQ(r.leaked_blocks, 0u);
        EXPECT_EQ(logged(352, 2020), sc.want_2020);
        int errors = 0;
        for (size_t k = logged_before; k < host_.log().messages().size(); ++k)
            errors += host_.log().messages()[k].catalogue == 352 &&
                      host_.log().messages()[k].number != 2020;
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(host_.log().missing_texts(), 0);
        host_.set_option("MEMSIZE", "4G");
        host_.fail_service("scratch_seek", 0);
        host_.log().clear();
    }
    g_problem = nullptr;
}

}  // namespace
