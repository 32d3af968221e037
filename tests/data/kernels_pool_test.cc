// Cross-product kernels against plain loops, and the worker-thread pool's
// hand-off and failure results.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "data/crossprod_kernels.h"
#include "data/thread_pool.h"
#include "data/zacorr.h"
#include "test_util.h"
#include "tests/data/moments_fixture.h"
#include "tests/tolerances.h"

using namespace pelox::data;

namespace pelox::test {
namespace {

// Cross products over many rows, summed by the pool's blocks and by a plain loop in another order:
// relative, with an absolute floor of the same size near zero.
constexpr double kLongSumRel = 1e-9;

// The reference centring: every used value x of column k becomes shift[k] - x.
void block_center(double* block, int n, int r, int stride, const double* shift) {
    // Column k starts at k * stride and only its first r values are replaced, so a partly filled
    // block keeps what lies behind them. The result is shift minus value, not value minus shift:
    // the sign shows in the sums but cancels in the cross-products.
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < r; ++j) block[k * stride + j] = shift[k] - block[k * stride + j];
}

TEST(CrossProductKernels, BlocksOfAnyRowCountMatchPlainLoops) {
    const int n = 3, stride = 64;
    // An empty block must leave the sums at zero, 63 rows stop one short of the stride, and 64
    // fill each column completely.
    for (int r : {0, 1, 5, 63, 64}) {
        SCOPED_TRACE(r);
        std::vector<double> block(static_cast<size_t>(n * stride)), weights(stride);
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < r; ++j) block[k * stride + j] = std::sin(1.0 + k * 7 + j * 0.3);
        // Weights run 1, 2, 3, 1, 2, 3 and so on, so a weight applied to the wrong row changes the
        // weighted sums.
        for (int j = 0; j < r; ++j) weights[j] = 1.0 + (j % 3);
        std::vector<double> want_s(n, 0.0), want_c(6, 0.0), want_ws(n, 0.0), want_wc(6, 0.0);
        for (int j = 0; j < r; ++j) {
            for (int k = 0; k < n; ++k) {
                want_s[k] += block[k * stride + j];
                want_ws[k] += weights[j] * block[k * stride + j];
                for (int i = 0; i <= k; ++i) {
                    // Cross-products are stored as a packed lower triangle: the pair (k, i) with i
                    // <= k sits at k(k+1)/2 + i. For three columns, pair (2, 1) is element 3 + 1 =
                    // 4 of the 6.
                    want_c[k * (k + 1) / 2 + i] += block[k * stride + j] * block[i * stride + j];
                    want_wc[k * (k + 1) / 2 + i] +=
                        weights[j] * block[k * stride + j] * block[i * stride + j];
                }
            }
        }
        std::vector<double> s(n, 0.0), c(6, 0.0), ws(n, 0.0), wc(6, 0.0);
        block_cross_products(block.data(), n, r, stride, s.data(), c.data());
        block_weighted_cross_products(block.data(), n, r, stride, weights.data(), ws.data(),
                                      wc.data());
        // These comparisons allow rounding because the weighted reference multiplies in the order
        // weight, column k, column i, and another grouping of the same factors can differ in the
        // last bit. The diagonal elements are included here, unlike in the bit-for-bit test below.
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(c[k], want_c[k], tol::kMatrixChain);
            EXPECT_NEAR(wc[k], want_wc[k], tol::kMatrixChain);
        }
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(s[k], want_s[k], tol::kMatrixChain);
            EXPECT_NEAR(ws[k], want_ws[k], tol::kMatrixChain);
        }
    }
}

// Every cross-product adds its products in row order, one column pair at a
// time, whatever the number of columns: the sums are those of the plain
// loop bit for bit.
TEST(CrossProductKernels, SumsAreThoseOfOnePairAtATimeBitForBit) {
    const int stride = 64;
    // The column counts include multiples of four and counts just past them, so a kernel that
    // takes columns in groups meets full groups as well as leftovers. With one column there is no
    // pair, and only the comparisons of the centred runs have something to check.
    for (int n : {1, 2, 4, 5, 8, 9, 11, 17}) {
        for (int r : {1, 37, 64}) {
            SCOPED_TRACE(testing::Message() << n << " columns, " << r << " rows");
            std::vector<double> block(static_cast<size_t>(n * stride)), weights(stride);
            for (int k = 0; k < n; ++k)
                for (int j = 0; j < r; ++j)
                    block[k * stride + j] = std::sin(0.7 + k * 3.1 + j * 1.3) * (1 + k);
            for (int j = 0; j < r; ++j) weights[j] = 0.5 + std::cos(j * 0.9) * 0.25;
            const int p2 = n * (n + 1) / 2;
            std::vector<double> want(p2, 0.0), want_w(p2, 0.0);
            for (int i = 0; i < n; ++i) {
                // Starting at i + 1 leaves the diagonal of want and want_w at zero, which is why
                // the final comparison also stops before i == k.
                for (int k = i + 1; k < n; ++k) {
                    double c = 0.0, cw = 0.0;
                    for (int j = 0; j < r; ++j) {
                        c += block[i * stride + j] * block[k * stride + j];
                        // The grouping matters for equal bits: the weight multiplies the
                        // lower-numbered column first, and that product then multiplies column k.
                        cw += (weights[j] * block[i * stride + j]) * block[k * stride + j];
                    }
                    want[k * (k + 1) / 2 + i] = c;
                    want_w[k * (k + 1) / 2 + i] = cw;
                }
            }
            std::vector<double> s(n, 0.0), c(p2, 0.0), ws(n, 0.0), wc(p2, 0.0);
            // The kernel called with a shift overwrites its block, so the untouched values are
            // kept here to start each centred run from the same data.
            const std::vector<double> original = block;
            block_cross_products(static_cast<const double*>(block.data()), n, r, stride, s.data(),
                                 c.data());
            block_weighted_cross_products(block.data(), n, r, stride, weights.data(), ws.data(),
                                          wc.data());
            // Centring in the same pass gives the bits of centring first.
            std::vector<double> shift(n), centred = original, shifted = original;
            // The shifts start at -1 and rise by 0.25 per column, so with enough columns they take
            // both signs; column 4 gets exactly 0, where centring merely flips the sign of the
            // values.
            for (int k = 0; k < n; ++k) shift[k] = 0.25 * k - 1.0;
            block_center(centred.data(), n, r, stride, shift.data());
            std::vector<double> s1(n, 0.0), c1(p2, 0.0), s2(n, 0.0), c2(p2, 0.0);
            block_cross_products(static_cast<const double*>(centred.data()), n, r, stride,
                                 s1.data(), c1.data());
            // Here the kernel receives raw values and a shift, and has to do the centring itself
            // while it sums. Its block is writable because the centred values are expected back in
            // it, which the loop below checks for the r rows in use.
            block_cross_products(shifted.data(), n, r, stride, s2.data(), c2.data(), shift.data());
            EXPECT_EQ(s2, s1);
            EXPECT_EQ(c2, c1);
            for (int k = 0; k < n; ++k)
                for (int j = 0; j < r; ++j)
                    EXPECT_EQ(shifted[k * stride + j], centred[k * stride + j]);
            std::vector<double> w1(n, 0.0), wc1(p2, 0.0), w2(n, 0.0), wc2(p2, 0.0);
            // Both blocks hold centred values by now. Without this reset a second centring would
            // give shift - (shift - x), which is x again apart from rounding.
            centred = original;
            shifted = original;
            block_center(centred.data(), n, r, stride, shift.data());
            block_weighted_cross_products(centred.data(), n, r, stride, weights.data(), w1.data(),
                                          wc1.data());
            block_weighted_cross_products(shifted.data(), n, r, stride, weights.data(), w2.data(),
                                          wc2.data(), shift.data());
            EXPECT_EQ(w2, w1);
            EXPECT_EQ(wc2, wc1);
            for (int k = 0; k < n; ++k) {
                for (int i = 0; i < k; ++i) {
                    EXPECT_EQ(c[k * (k + 1) / 2 + i], want[k * (k + 1) / 2 + i]) << k << "," << i;
                    EXPECT_EQ(wc[k * (k + 1) / 2 + i], want_w[k * (k + 1) / 2 + i])
                        << k << "," << i;
                }
            }
        }
    }
}

TEST(CrossProductKernels, OuterProductSkipsZeroOrMissingWeightsAndMissingValues) {
    std::vector<double> sscp(3, 0.0);
    const double x[2] = {2.0, 3.0};
    // A call that skips its row returns 0 and must leave sscp untouched; the calls share one sscp,
    // so a stray addition by any of the first three would show in the check for zeros.
    EXPECT_EQ(add_weighted_outer_product(x, 2, 0.0, sscp.data()), 0);
    EXPECT_EQ(add_weighted_outer_product(x, 2, missing_value(), sscp.data()), 0);
    const double xm[2] = {2.0, missing_letter('A')};
    // One missing value drops the whole row: not even the product 2 * 2 of the value that is
    // present may be added.
    EXPECT_EQ(add_weighted_outer_product(xm, 2, 1.0, sscp.data()), 0);
    EXPECT_EQ(sscp, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(add_weighted_outer_product(x, 2, 2.0, sscp.data()), 1);
    // With weight 2 the row (2, 3) adds 2*2*2 = 8, 2*3*2 = 12 and 2*3*3 = 18, in packed order.
    EXPECT_EQ(sscp, (std::vector<double>{8, 12, 18}));
    EXPECT_EQ(has_missing_pattern(xm, 2), 1);
    EXPECT_EQ(has_missing_pattern(x, 2), 0);
}

// A job of `pieces` reads; the worker adds its argument's piece into a total.
struct Piece {
    // Number of the piece last read for this thread, counted from 1; 0 means the reader had
    // nothing left, and adding it changes no total.
    int value = 0;
    long long done = 0;
    bool fail = false;
};
struct PoolJob {
    int pieces = 0;
    int read = 0;
    // Number of the piece whose worker is to fail, counted from 1; -1 matches no piece.
    int fail_at = -1;
};
// The reader is handed only one thread's argument, so the position in the job lives in a global
// that each test resets before its run. It is a plain int without a lock, so the test relies on
// the pool making one reader call at a time.
PoolJob g_job;

int test_reader(void* arg, int* out) {
    auto* p = static_cast<Piece*>(arg);
    // With 10 pieces the calls yield 1 to 10. The end mark -1 is set together with piece 10, not
    // on a call after it, so the pool must still work on the piece that arrives with the mark.
    p->value = g_job.read < g_job.pieces ? ++g_job.read : 0;
    p->fail = g_job.read == g_job.fail_at;
    *out = g_job.read >= g_job.pieces ? -1 : 0;
    return 0;
}
int test_worker(void* arg) {
    auto* p = static_cast<Piece*>(arg);
    // A nonzero return reports the failure to the pool, and the piece is left out of the total.
    if (p->fail) return 1;
    p->done += p->value;
    return 0;
}

using ThreadPoolTest = FrameTest;

TEST_F(ThreadPoolTest, EveryPieceIsSummedOnceWhateverTheThreadCount) {
    // Twenty threads are more than the ten pieces, so some arguments may never receive one and
    // keep a total of 0.
    for (int threads : {1, 2, 7, 20}) {
        SCOPED_TRACE(threads);
        std::vector<Piece> pieces(static_cast<size_t>(threads));
        std::vector<void*> args;
        // The pool gets pointers into the vector, so pieces must not be resized once they are
        // taken.
        for (auto& p : pieces) args.push_back(&p);
        g_job = PoolJob{10, 0, -1};
        THREADJOB job{threads, args.data(), test_reader, test_worker, nullptr};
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
    // Piece 3 of 50 fails while most are still unread, so the pool has to end with threads that
    // could otherwise go on working.
    g_job = PoolJob{50, 0, 3};
    THREADJOB job{4, args.data(), test_reader, test_worker, nullptr};
    EXPECT_EQ(run_thread_pool(&job), POOL_NO_RESOURCES);
    // A job of zero threads is refused as malformed, even though its argument list is filled.
    THREADJOB empty{0, args.data(), test_reader, test_worker, nullptr};
    EXPECT_EQ(run_thread_pool(&empty), POOL_BAD_JOB);
}

// The moment pass's records over rows held in memory: the reader fills the
// next record's block, the pool's workers sum it with zacorr_add_block.
struct MemoryRows {
    const std::vector<double>* x = nullptr;  // rows x n, column by column
    int rows = 0, n = 0, block_rows = 0, next = 0;
};
MemoryRows g_rows;

int memory_reader(void* arg, int* out) {
    auto* rec = static_cast<SSCPTHREAD*>(arg);
    // The last block is usually shorter than block_rows, and the count becomes 0 once all rows are
    // handed out.
    const int take = std::min(g_rows.block_rows, g_rows.rows - g_rows.next);
    for (int j = 0; j < take; ++j) {
        for (int k = 0; k < g_rows.n; ++k)
            rec->block[static_cast<long>(k) * rec->vecsize + j] =
                (*g_rows.x)[static_cast<size_t>(k) * g_rows.rows + g_rows.next + j];
    }
    // The first row read becomes the shift for the whole pass. All records point to the same flag
    // and shift, so this happens once, before any worker centres a block; an empty block has no
    // first row and must leave the flag set.
    if (*rec->shift_pending && take > 0) {
        *rec->shift_pending = 0;
        for (int k = 0; k < g_rows.n; ++k)
            rec->shift[k] = rec->block[static_cast<long>(k) * rec->vecsize];
    }
    // block_rows describes only the block just filled and is replaced on every read, while
    // nobs_used adds up over all blocks of this record.
    rec->block_rows = take;
    rec->nobs_used += take;
    g_rows.next += take;
    *out = g_rows.next >= g_rows.rows ? -1 : 0;
    return 0;
}

// Cross-products of every thread's record added into the first, in thread order.
std::vector<double> threaded_sscp(const std::vector<double>& x, int rows, int n, int threads) {
    // The same number serves as block length and as vecsize, the distance between columns in a
    // block, so reader and worker index the block alike.
    const int block_rows = zacorr_threaded_block_rows(n);
    const int p2 = n * (n + 1) / 2;
    int32_t pending = 1;
    std::vector<double> shift(n, 0.0);
    // These vectors own the memory and the records only point into it. Each inner vector gets its
    // final size before its address is taken, and all of them outlive the pool run.
    std::vector<std::vector<double>> blocks(threads), sums(threads), sscp(threads);
    std::vector<SSCPTHREAD> recs(threads);
    std::vector<void*> args;
    for (int t = 0; t < threads; ++t) {
        blocks[t].assign(static_cast<size_t>(block_rows) * n, 0.0);
        sums[t].assign(n, 0.0);
        sscp[t].assign(p2, 0.0);
        SSCPTHREAD& r = recs[t];
        r.nvars = n;
        r.block = blocks[t].data();
        r.sums = sums[t].data();
        r.sscp = sscp[t].data();
        r.shift = shift.data();
        r.shift_pending = &pending;
        r.vecsize = block_rows;
        args.push_back(&r);
    }
    g_rows = MemoryRows{&x, rows, n, block_rows, 0};
    THREADJOB job{threads, args.data(), memory_reader, zacorr_add_block, nullptr};
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a vector.
    EXPECT_EQ(run_thread_pool(&job), POOL_OK);
    // Floating-point addition is not associative, so adding the records in any other order could
    // change the last bits.
    for (int t = 1; t < threads; ++t)
        for (int i = 0; i < p2; ++i) sscp[0][i] += sscp[t][i];
    return sscp[0];
}

// Block b of the pass goes to thread b mod T, which sums it 64 rows at a
// time, each part from zero in row order; the threads' sums are then added
// in thread order.  The reference does the same with plain loops, so the
// pass must match it bit for bit, run after run; and the plain double loop
// over all rows within rounding.
TEST_F(ThreadPoolTest, ThreadedCrossProductsFollowAFixedOrderBitForBit) {
    const int n = 5, rows = 5000;
    std::vector<double> x(static_cast<size_t>(rows) * n);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < rows; ++j)
            x[static_cast<size_t>(k) * rows + j] =
                50.0 + 10.0 * std::sin(0.37 * j + 1.9 * k) + k * std::cos(0.011 * j);
    auto at = [&](int j, int k) { return x[static_cast<size_t>(k) * rows + j]; };
    const int block_rows = zacorr_threaded_block_rows(n);
    ASSERT_GT(block_rows, 64);
    // Fewer than 1,666 rows per block make at least four blocks of the 5,000 rows, so even with
    // three threads the first gets blocks 0 and 3. The check above makes each full block span more
    // than one 64-row part.
    ASSERT_LT(block_rows, rows / 3);  // several blocks per thread below
    const int p2 = n * (n + 1) / 2;
    for (int threads : {2, 3}) {
        SCOPED_TRACE(threads);
        std::vector<std::vector<double>> per_thread(threads, std::vector<double>(p2, 0.0));
        for (int b0 = 0, b = 0; b0 < rows; b0 += block_rows, ++b) {
            // The 64-row parts start afresh at each block, so the last part of a block can be
            // shorter and never reaches into the next one, which belongs to another thread.
            for (int j0 = b0; j0 < std::min(rows, b0 + block_rows); j0 += 64) {
                for (int k = 0; k < n; ++k) {
                    for (int i = 0; i <= k; ++i) {
                        // Each part is summed from zero and then added as one number. A single
                        // running sum over the block would round differently and fail the exact
                        // comparison.
                        double c = 0.0;
                        for (int j = j0; j < std::min({rows, b0 + block_rows, j0 + 64}); ++j)
                            c += (at(0, i) - at(j, i)) * (at(0, k) - at(j, k));
                        per_thread[b % threads][k * (k + 1) / 2 + i] += c;
                    }
                }
            }
        }
        std::vector<double> want = per_thread[0];
        for (int t = 1; t < threads; ++t)
            for (int i = 0; i < p2; ++i) want[i] += per_thread[t][i];
        // Which thread finishes first can vary between runs, so repeating the pass checks that
        // timing does not reach the result.
        for (int run = 0; run < 3; ++run) {
            const std::vector<double> got = threaded_sscp(x, rows, n, threads);
            for (int i = 0; i < p2; ++i)
                EXPECT_EQ(got[i], want[i]) << "run " << run << ", element " << i;
        }
        // The exact comparison only shows that pass and reference agree; this one ties the
        // reference to the true sums. For a plain sum of 1e6 the allowed difference is about 1e-3.
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i <= k; ++i) {
                double plain = 0.0;
                for (int j = 0; j < rows; ++j)
                    plain += (at(0, i) - at(j, i)) * (at(0, k) - at(j, k));
                EXPECT_NEAR(want[k * (k + 1) / 2 + i], plain,
                            kLongSumRel * std::fabs(plain) + kLongSumRel);
            }
        }
    }
}

}  // namespace
}  // namespace pelox::test
