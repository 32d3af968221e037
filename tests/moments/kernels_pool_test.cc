// Cross-product kernels against plain loops, and the worker-thread pool's
// hand-off and failure results.
#include <atomic>
#include <cmath>
#include <vector>

#include "data/crossprod_kernels.h"
#include "data/thread_pool.h"
#include "frame/missing.h"
#include "test_util.h"
#include "tests/moments/moments_fixture.h"

namespace pelox::test {
namespace {

TEST(CrossProductKernels, BlocksOfAnyRowCountMatchPlainLoops) {
    // Values are stored by column: those of column k start at k * stride, whatever the number of
    // rows in use. Six is the size of the packed lower triangle of three columns.
    const int n = 3, stride = 64;
    // The counts include an empty block, which must leave the zeroed sums unchanged, and a full
    // one of 64 rows.
    for (int r : {0, 1, 5, 63, 64}) {
        SCOPED_TRACE(r);
        std::vector<double> block(static_cast<size_t>(n * stride)), weights(stride);
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < r; ++j) block[k * stride + j] = std::sin(1.0 + k * 7 + j * 0.3);
        // The weights cycle through 1, 2 and 3, so a kernel that ignored them would give different
        // sums.
        for (int j = 0; j < r; ++j) weights[j] = 1.0 + (j % 3);
        std::vector<double> want_s(n, 0.0), want_c(6, 0.0), want_ws(n, 0.0), want_wc(6, 0.0);
        for (int j = 0; j < r; ++j) {
            for (int k = 0; k < n; ++k) {
                want_s[k] += block[k * stride + j];
                want_ws[k] += weights[j] * block[k * stride + j];
                for (int i = 0; i <= k; ++i) {
                    // The lower triangle is packed row by row: element (k, i) is at k(k+1)/2 + i,
                    // so (2, 1) is at 3 + 1 = 4.
                    want_c[k * (k + 1) / 2 + i] += block[k * stride + j] * block[i * stride + j];
                    want_wc[k * (k + 1) / 2 + i] += weights[j] * block[k * stride + j] * block[i * stride + j];
                }
            }
        }
        std::vector<double> s(n, 0.0), c(6, 0.0), ws(n, 0.0), wc(6, 0.0);
        block_cross_products(block.data(), n, r, stride, s.data(), c.data());
        block_weighted_cross_products(block.data(), n, r, stride, weights.data(), ws.data(), wc.data());
        for (int k = 0; k < 6; ++k) {
            // A tolerance is used because the plain loop multiplies in its own order, and
            // floating-point products can differ in the last bits.
            EXPECT_NEAR(c[k], want_c[k], 1e-12);
            EXPECT_NEAR(wc[k], want_wc[k], 1e-12);
        }
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(s[k], want_s[k], 1e-12);
            EXPECT_NEAR(ws[k], want_ws[k], 1e-12);
        }
    }
}

// Every cross-product adds its products in row order, one column pair at a
// time, whatever the number of columns: the sums are those of the plain
// loop bit for bit.
TEST(CrossProductKernels, SumsAreThoseOfOnePairAtATimeBitForBit) {
    const int stride = 64;
    for (int n : {1, 2, 4, 5, 8, 9, 11}) {
        for (int r : {1, 37, 64}) {
            SCOPED_TRACE(testing::Message() << n << " columns, " << r << " rows");
            std::vector<double> block(static_cast<size_t>(n * stride)), weights(stride);
            for (int k = 0; k < n; ++k)
                for (int j = 0; j < r; ++j) block[k * stride + j] = std::sin(0.7 + k * 3.1 + j * 1.3) * (1 + k);
            for (int j = 0; j < r; ++j) weights[j] = 0.5 + std::cos(j * 0.9) * 0.25;
            const int p2 = n * (n + 1) / 2;
            std::vector<double> want(p2, 0.0), want_w(p2, 0.0);
            for (int i = 0; i < n; ++i) {
                // Only pairs of two different columns are computed. The diagonal slots of the
                // expected arrays stay 0 and are left out of the comparison below.
                for (int k = i + 1; k < n; ++k) {
                    double c = 0.0, cw = 0.0;
                    for (int j = 0; j < r; ++j) {
                        c += block[i * stride + j] * block[k * stride + j];
                        // The parentheses matter: the weight is multiplied by the lower-numbered
                        // column first. Another grouping can round differently and would break the
                        // exact comparison.
                        cw += (weights[j] * block[i * stride + j]) * block[k * stride + j];
                    }
                    want[k * (k + 1) / 2 + i] = c;
                    want_w[k * (k + 1) / 2 + i] = cw;
                }
            }
            std::vector<double> s(n, 0.0), c(p2, 0.0), ws(n, 0.0), wc(p2, 0.0);
            block_cross_products(block.data(), n, r, stride, s.data(), c.data());
            block_weighted_cross_products(block.data(), n, r, stride, weights.data(), ws.data(), wc.data());
            for (int k = 0; k < n; ++k) {
                for (int i = 0; i < k; ++i) {
                    // Exact equality, without a tolerance: a kernel that adds rows in another
                    // order or keeps partial sums can fail here.
                    EXPECT_EQ(c[k * (k + 1) / 2 + i], want[k * (k + 1) / 2 + i]) << k << "," << i;
                    EXPECT_EQ(wc[k * (k + 1) / 2 + i], want_w[k * (k + 1) / 2 + i]) << k << "," << i;
                }
            }
        }
    }
}

TEST(CrossProductKernels, OuterProductSkipsZeroOrMissingWeightsAndMissingValues) {
    std::vector<double> sscp(3, 0.0);
    const double x[2] = {2.0, 3.0};
    // A return of 0 means the row was not added. The three refused calls share one array, so a
    // single check afterwards shows that none of them touched it.
    EXPECT_EQ(add_weighted_outer_product(x, 2, 0.0, sscp.data()), 0);
    EXPECT_EQ(add_weighted_outer_product(x, 2, missing_value(), sscp.data()), 0);
    const double xm[2] = {2.0, missing_letter('A')};
    EXPECT_EQ(add_weighted_outer_product(xm, 2, 1.0, sscp.data()), 0);
    EXPECT_EQ(sscp, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(add_weighted_outer_product(x, 2, 2.0, sscp.data()), 1);
    // Weight 2 with the row (2, 3) gives 2*2*2 = 8, 2*3*2 = 12 and 2*3*3 = 18, in packed order.
    EXPECT_EQ(sscp, (std::vector<double>{8, 12, 18}));
    EXPECT_EQ(has_missing_pattern(xm, 2), 1);
    EXPECT_EQ(has_missing_pattern(x, 2), 0);
}

// A job of `pieces` reads; the worker adds its argument's piece into a total.
struct Piece {
    // The piece number handed over by the reader, or 0 when nothing is left, which adds nothing to
    // the sum.
    int value = 0;
    // Each thread sums into its own record, so the workers need no lock; the test adds the records
    // up afterwards.
    long long done = 0;
    bool fail = false;
};
struct PoolJob {
    int pieces = 0;
    int read = 0;
    // The number of the piece whose worker must fail. Pieces count from 1, so -1 matches none.
    int fail_at = -1;
};
// The reader changes this without a lock or atomics, so the test relies on the pool running one
// reader at a time.
PoolJob g_job;

// Hands out the next number and sets *out to -1 along with the last piece, not on a call after it.
// With ten pieces the tenth call delivers 10 and signals the end.
int test_reader(void* arg, int* out) {
    auto* p = static_cast<Piece*>(arg);
    p->value = g_job.read < g_job.pieces ? ++g_job.read : 0;
    p->fail = g_job.read == g_job.fail_at;
    *out = g_job.read >= g_job.pieces ? -1 : 0;
    return 0;
}
int test_worker(void* arg) {
    auto* p = static_cast<Piece*>(arg);
    // Fails before adding, so the marked piece is missing from the total.
    if (p->fail) return 1;
    p->done += p->value;
    return 0;
}

using ThreadPoolTest = FrameTest;

TEST_F(ThreadPoolTest, EveryPieceIsSummedOnceWhateverTheThreadCount) {
    // The largest count exceeds the ten pieces, so it also covers threads that find no work.
    for (int threads : {1, 2, 7, 20}) {
        SCOPED_TRACE(threads);
        // Sized before the addresses are taken; growing the vector later would leave the argument
        // pointers dangling.
        std::vector<Piece> pieces(static_cast<size_t>(threads));
        std::vector<void*> args;
        for (auto& p : pieces) args.push_back(&p);
        // The reader's counter must start again for each thread count, or the next round would
        // find every piece already read.
        g_job = PoolJob{10, 0, -1};
        THREADJOB job{threads, args.data(), test_reader, test_worker, nullptr};
        // The streamed text is evaluated only when the comparison fails, so a passing round runs
        // the pool once.
        EXPECT_EQ(run_thread_pool(&job), POOL_OK) << thread_pool_result_name(run_thread_pool(&job));
        long long total = 0;
        for (const auto& p : pieces) total += p.done;
        EXPECT_EQ(total, 55);  // 1 + ... + 10
    }
}

TEST_F(ThreadPoolTest, AFailingWorkerGivesResult56AndEveryThreadEnds) {
    std::vector<Piece> pieces(4);
    std::vector<void*> args;
    for (auto& p : pieces) args.push_back(&p);
    g_job = PoolJob{50, 0, 3};
    THREADJOB job{4, args.data(), test_reader, test_worker, nullptr};
    // The third of fifty pieces fails, and the worker's non-zero return reaches the caller as this
    // result although pieces remain unread.
    EXPECT_EQ(run_thread_pool(&job), POOL_NO_RESOURCES);
    THREADJOB empty{0, args.data(), test_reader, test_worker, nullptr};
    // A job with no threads is refused with a result of its own.
    EXPECT_EQ(run_thread_pool(&empty), POOL_BAD_JOB);
}

}  // namespace
}  // namespace pelox::test
