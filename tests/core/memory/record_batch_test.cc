// Records handed out in batches: distinct, zero-filled, few pool blocks, and
// gone with their pool.
#include "core/memory/record_batch.h"

#include <set>

#include "core/memory/memory_pools.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using RecordBatchTest = FrameTest;

struct Record {
    int64_t a;
    int32_t b;
};

int32_t blocks_in_pool(PROCSTATE* ps, int32_t pool) {
    int32_t n = 0;
    for (MemStr* m = ps->nodes; m != nullptr; m = m->next) n += m->pool == pool;
    return n;
}

TEST_F(RecordBatchTest, DistinctZeroedRecordsFromFewBlocks) {
    PROCSTATE* ps = bare_procstate();
    RECORDBATCH batch{kPoolParmWorkB, static_cast<int32_t>(sizeof(Record)), 0, 0, nullptr};
    std::set<Record*> seen;
    constexpr int kRecords = 10000;
    for (int i = 0; i < kRecords; ++i) {
        auto* r = static_cast<Record*>(batch_record(&batch, 1));
        ASSERT_EQ(r->a, 0) << "record " << i;
        ASSERT_EQ(r->b, 0) << "record " << i;
        r->a = i;  // later records must not land on this one
        r->b = -1;
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kRecords));
    int i = 0;
    for (Record* r : seen) i += r->b == -1;
    EXPECT_EQ(i, kRecords);
    // 64, 128, ... 8192 records: 8 blocks for 10,000 records.
    EXPECT_EQ(blocks_in_pool(ps, kPoolParmWorkB), 8);
    EXPECT_EQ(ps->total_bytes, (64 + 128 + 256 + 512 + 1024 + 2048 + 4096 + 8192) *
                                   static_cast<int>(sizeof(Record)));

    // The blocks go with their pool; a zeroed batch starts again.
    EXPECT_GT(pmemfre(kPoolParmWorkB, nullptr), 0);
    EXPECT_EQ(ps->nodes, nullptr);
    batch = RECORDBATCH{kPoolParmWorkB, static_cast<int32_t>(sizeof(Record)), 0, 0, nullptr};
    EXPECT_NE(batch_record(&batch, 2), nullptr);
    EXPECT_EQ(ps->total_bytes, 64 * static_cast<int>(sizeof(Record)));
    release_all_pools();
}

TEST_F(RecordBatchTest, BlocksStopGrowingAtTheirCap) {
    PROCSTATE* ps = bare_procstate();
    // Records of 1 MB: each block holds four at most.
    RECORDBATCH batch{kPoolModels, 1 << 20, 0, 0, nullptr};
    for (int i = 0; i < 12; ++i) ASSERT_NE(batch_record(&batch, 3), nullptr);
    EXPECT_EQ(blocks_in_pool(ps, kPoolModels), 3);
    release_all_pools();
}

}  // namespace
}  // namespace pelox::test
