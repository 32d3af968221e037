// The numbered memory pools: temporary and task pools, release order, the
// out-of-memory stop and release of everything at the end of a step.
#include "core/memory/memory_pools.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "core/host/host_bindings.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using MemoryPoolsTest = FrameTest;

int32_t pools_in_list(PROCSTATE* ps, int32_t pool) {
    int32_t n = 0;
    for (MemStr* m = ps->nodes; m != nullptr; m = m->next) n += m->pool == pool;
    return n;
}

TEST_F(MemoryPoolsTest, TemporaryPoolsThenOverflow) {
    PROCSTATE* ps = bare_procstate();
    int32_t handles[15] = {};
    for (int k = 0; k < 15; ++k) {
        ASSERT_NE(pmemzer(0, TEMPMEM, 16, &handles[k], k), nullptr);
        EXPECT_EQ(handles[k], k < 14 ? -1000 + 100 * k : kOverflowPool) << "request " << k;
    }
    // The list stays sorted by pool number.
    for (MemStr* m = ps->nodes; m != nullptr && m->next != nullptr; m = m->next)
        EXPECT_LE(m->pool, m->next->pool);

    // Handle 300 used again adds to pool 300; releasing it frees slot 13.
    ASSERT_NE(pmemzer(0, TEMPMEM, 8, &handles[13], 99), nullptr);
    EXPECT_EQ(pools_in_list(ps, 300), 2);
    EXPECT_EQ(pmemfre(TEMPMEM, &handles[13]), 24);
    EXPECT_EQ(handles[13], 0);
    EXPECT_EQ(ps->temp_busy[13], 0);
    int32_t again = 0;
    pmemzer(0, TEMPMEM, 8, &again, 1);
    EXPECT_EQ(again, 300);
    // The overflow pool is not released through its handle.
    EXPECT_EQ(pmemfre(TEMPMEM, &handles[14]), 0);
    release_all_pools();
    EXPECT_EQ(ps->nodes, nullptr);
    EXPECT_EQ(ps->node_count, 0);
    EXPECT_EQ(ps->total_bytes, 0);
}

TEST_F(MemoryPoolsTest, TaskLevelsReleasedDeepestFirst) {
    PROCSTATE* ps = bare_procstate();
    int32_t h1 = -1, h2 = -1, h3 = -1;
    pmemzer(0, TASKMEM, 10, &h1, 1);
    pmemzer(0, TASKMEM, 20, &h2, 2);
    pmemzer(0, TASKMEM, 30, &h3, 3);
    EXPECT_EQ(h1, 1);
    EXPECT_EQ(h3, 3);
    EXPECT_EQ(ps->task_level, 3);
    EXPECT_EQ(pools_in_list(ps, TASKMEM - 3), 1);
    EXPECT_EQ(pmemfre(TASKMEM, &h1), 10);  // levels 3 and 2 go first, then 1
    EXPECT_EQ(ps->nodes, nullptr);
    EXPECT_EQ(ps->task_level, 0);
    EXPECT_EQ(h1, -1);
    EXPECT_EQ(pmemfre(TASKMEM, &h2), 0);  // level above the current one: nothing
}

TEST_F(MemoryPoolsTest, SingleBlocksAndUnknownPools) {
    PROCSTATE* ps = bare_procstate();
    void* a = pmemzer(0, kPoolModels, 40, nullptr, 1);
    void* b = pmemzer(0, kPoolModels, 24, nullptr, 2);
    pmemzer(0, kPoolGroups, 8, nullptr, 3);
    // Blocks come back zero-filled.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(static_cast<unsigned char*>(a)[i], 0);
    EXPECT_EQ(ps->nodes->pool, kPoolGroups);
    EXPECT_EQ(pmemfrp(kPoolModels, a), 40);
    EXPECT_EQ(pmemfrp(kPoolModels, a), 0);
    EXPECT_EQ(pmemfrp(TEMPMEM, b), 0);
    EXPECT_EQ(pmemfre(kPoolStepLists, nullptr), 0);
    EXPECT_EQ(pmemfre(kPoolModels, nullptr), 24);
    EXPECT_EQ(ps->total_bytes, 8);
    EXPECT_EQ(pmemzer(1, kPoolModels, 0, nullptr, 4), nullptr);  // soft: null, nothing recorded
    EXPECT_EQ(ps->node_count, 1);
}

// The tracking list against what was allocated: sorted by pool, each
// pool's blocks newest first, and the counts and bytes the list holds.
void expect_list(PROCSTATE* ps, const std::vector<std::pair<int32_t, void*>>& expected) {
    std::vector<std::pair<int32_t, void*>> listed;
    int64_t bytes = 0;
    for (MemStr* m = ps->nodes; m != nullptr; m = m->next) {
        listed.emplace_back(m->pool, m->block);
        bytes += m->size;
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(ps->node_count, static_cast<int32_t>(listed.size()));
    EXPECT_EQ(ps->total_bytes, bytes);
}

TEST_F(MemoryPoolsTest, ReleasesAnyBlockOrPoolAmongManyInOrder) {
    PROCSTATE* ps = bare_procstate();
    auto* arena = static_cast<host::Arena*>(host_.ctx()->task->allocator->impl);
    const size_t held_before = arena->live_blocks();
    // Pools made out of order, blocks of each interleaved with the others.
    const int32_t pools[] = {kPoolModels, kPoolParmWorkA, kPoolStepLists, kPoolParmWorkB,
                             kPoolGroups};
    std::vector<std::vector<void*>> blocks(5);
    for (int round = 0; round < 4; ++round) {
        for (int p = 0; p < 5; ++p)
            blocks[p].push_back(pmemzer(0, pools[p], 8 + p, nullptr, round));
    }
    auto expected = [&]() {
        std::vector<std::pair<int32_t, void*>> e;
        for (int32_t pool :
             {kPoolParmWorkA, kPoolParmWorkB, kPoolGroups, kPoolModels, kPoolStepLists}) {
            const int p = static_cast<int>(std::find(std::begin(pools), std::end(pools), pool) -
                                           std::begin(pools));
            for (auto it = blocks[p].rbegin(); it != blocks[p].rend(); ++it)
                e.emplace_back(pool, *it);
        }
        return e;
    };
    expect_list(ps, expected());

    // The newest, the oldest and a middle block of a pool between others.
    EXPECT_EQ(pmemfrp(kPoolParmWorkB, blocks[3][3]), 11);
    EXPECT_EQ(pmemfrp(kPoolParmWorkB, blocks[3][0]), 11);
    EXPECT_EQ(pmemfrp(kPoolParmWorkB, blocks[3][1]), 11);
    blocks[3] = {blocks[3][2]};
    // A block named with the wrong pool stays.
    EXPECT_EQ(pmemfrp(kPoolGroups, blocks[0][0]), 0);
    expect_list(ps, expected());
    // The first pool's first block, the last pool's last block.
    EXPECT_EQ(pmemfrp(kPoolParmWorkA, blocks[1][3]), 9);
    EXPECT_EQ(pmemfrp(kPoolStepLists, blocks[2][0]), 10);
    blocks[1].pop_back();
    blocks[2].erase(blocks[2].begin());
    expect_list(ps, expected());

    // The pool's last block gone, the pool comes back with a new one.
    EXPECT_EQ(pmemfrp(kPoolParmWorkB, blocks[3][0]), 11);
    blocks[3] = {pmemzer(0, kPoolParmWorkB, 11, nullptr, 9)};
    expect_list(ps, expected());

    // Whole pools: one in the middle, the first, the last.
    EXPECT_EQ(pmemfre(kPoolModels, nullptr), 4 * 8);
    EXPECT_EQ(pmemfre(kPoolParmWorkA, nullptr), 3 * 9);
    EXPECT_EQ(pmemfre(kPoolStepLists, nullptr), 3 * 10);
    blocks[0].clear();
    blocks[1].clear();
    blocks[2].clear();
    expect_list(ps, expected());
    void* again = pmemzer(0, kPoolModels, 8, nullptr, 10);
    blocks[0] = {again};
    expect_list(ps, expected());

    release_all_pools();
    EXPECT_EQ(ps->nodes, nullptr);
    EXPECT_EQ(arena->live_blocks(), held_before);
}

TEST_F(MemoryPoolsTest, ANewStepStateStartsItsOwnList) {
    PROCSTATE* ps = bare_procstate();
    pmemzer(0, kPoolModels, 8, nullptr, 1);
    void* b = pmemzer(0, kPoolGroups, 8, nullptr, 2);
    // A fresh PROCSTATE at the same place knows none of the blocks before.
    ps = bare_procstate();
    EXPECT_EQ(pmemfrp(kPoolGroups, b), 0);
    void* c = pmemzer(0, kPoolGroups, 16, nullptr, 3);
    expect_list(ps, {{kPoolGroups, c}});
    EXPECT_EQ(pmemfre(kPoolGroups, nullptr), 16);
    EXPECT_EQ(ps->nodes, nullptr);
}

void oversized_request(PROCSTATE*) { pmemzer(0, kPoolModels, 1 << 20, nullptr, 7); }
void zero_request(PROCSTATE*) { pmemzer(0, kPoolModels, 0, nullptr, 8); }
void hold_pools_then_stop(PROCSTATE* ps) {
    int32_t t = 0, k = -1;
    pmemzer(0, kPoolModels, 100, nullptr, 1);
    pmemzer(0, TEMPMEM, 100, &t, 2);
    pmemzer(0, TASKMEM, 100, &k, 3);
    for (int i = 0; i < 15; ++i) {
        int32_t h = 0;
        pmemzer(0, TEMPMEM, 10, &h, 4);  // the last ones land in the overflow pool
    }
    ps->rc = RC_SPECIFICATION;
    host_stop_step(RC_SPECIFICATION, 0);
}

TEST_F(MemoryPoolsTest, OutOfMemoryStopsWith1016) {
    // The pools draw on the task allocator; cap it below the request.
    HOSTALLOC* task_alloc = host_.ctx()->task->allocator;
    static_cast<host::Arena*>(task_alloc->impl)->set_byte_cap(1 << 16);
    host::StepResult r = run_step(&oversized_request);
    EXPECT_EQ(r.rc, RC_MEMORY);
    EXPECT_EQ(macro("PELOX_RC"), "MEM_PROBLEM");
    bool reported = false;
    for (const host::LoggedMessage& m : host_.log().messages())
        reported |= m.number == 2029 && !m.missing_text;
    EXPECT_TRUE(reported);
    static_cast<host::Arena*>(task_alloc->impl)->set_byte_cap(0);

    EXPECT_EQ(run_step(&zero_request).rc, RC_MEMORY);
}

TEST_F(MemoryPoolsTest, StoppedStepLeaksNothing) {
    const host::StepResult r = run_step(&hold_pools_then_stop);
    EXPECT_EQ(r.rc, RC_SPECIFICATION);
    EXPECT_EQ(r.leaked_blocks, 0u);
}

TEST_F(MemoryPoolsTest, RequestSizeAgainstRealMemory) {
    bare_procstate();
    host_.set_option("MEMSIZE", "1M");  // 1024 KB available
    EXPECT_EQ(memory_request_too_large(1023.0 * 1024), 0);
    EXPECT_EQ(memory_request_too_large(1024.0 * 1024), 1);
    EXPECT_EQ(memory_request_too_large(1e300), 1);
}

}  // namespace
}  // namespace pelox::test
