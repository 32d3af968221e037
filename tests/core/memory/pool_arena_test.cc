// Typed arenas over the memory pools: each take one pool request of its
// elements, empty and refused takes under each rule, and the handles an
// arena owns or borrows.
#include "core/memory/pool_arena.h"

#include <string>
#include <vector>

#include "host/services/arena.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using PoolArenaTest = FrameTest;
using Refusal = PoolArena::Refusal;
using Empty = PoolArena::Empty;

struct Block {
    int32_t pool;
    int32_t size;
    int32_t site;
    bool operator==(const Block&) const = default;
};

// The blocks of the tracking list, in its order (by pool, newest first).
std::vector<Block> listed_blocks(const PROCSTATE* ps) {
    std::vector<Block> out;
    for (const MemStr* m = ps->nodes; m != nullptr; m = m->next)
        out.push_back({m->pool, m->size, m->site});
    return out;
}

host::Arena* task_allocator(host::Host& host) {
    return static_cast<host::Arena*>(host.ctx()->task->allocator->impl);
}

TEST_F(PoolArenaTest, EachTakeIsOneZeroFilledRequestOfItsElements) {
    PROCSTATE* ps = bare_procstate();
    {
        PoolArena models(kPoolModels, 41);
        const double* d = models.take<double>(3);
        const int32_t* i = models.take<int32_t>(5);
        const char* c = models.take<char>(7);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(d[k], 0.0);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(i[k], 0);
        for (int k = 0; k < 7; ++k) EXPECT_EQ(c[k], 0);
    }
    // A numbered pool's blocks outlive the arena.
    EXPECT_EQ(
        listed_blocks(ps),
        (std::vector<Block>{{kPoolModels, 7, 41}, {kPoolModels, 20, 41}, {kPoolModels, 24, 41}}));
    release_all_pools();
}

TEST_F(PoolArenaTest, EmptyTakesFollowTheArenaRule) {
    struct Case {
        Empty empty;
        int64_t count;
        int32_t bytes;  // 0: null, nothing asked of the pool
    };
    const Case cases[] = {
        {Empty::kNull, 0, 0},        {Empty::kNull, -3, 0},      {Empty::kOneElement, 0, 4},
        {Empty::kOneElement, -1, 4}, {Empty::kEightBytes, 0, 8}, {Empty::kEightBytes, -1, 8},
    };
    for (const Case& c : cases) {
        PROCSTATE* ps = bare_procstate();
        for (Refusal refusal : {Refusal::kStopStep, Refusal::kNull, Refusal::kNullFromThenOn}) {
            PoolArena arena(kPoolModels, 5, {refusal, c.empty});
            const int32_t* block = arena.take<int32_t>(c.count);
            const std::vector<Block> expected =
                c.bytes > 0 ? std::vector<Block>{{kPoolModels, c.bytes, 5}} : std::vector<Block>{};
            EXPECT_EQ(block != nullptr, c.bytes > 0)
                << empty_take_name(c.empty) << ", count " << c.count << ", refused "
                << refusal_name(refusal);
            EXPECT_EQ(listed_blocks(ps), expected)
                << empty_take_name(c.empty) << ", count " << c.count << ", refused "
                << refusal_name(refusal);
            EXPECT_FALSE(arena.refused());
            release_all_pools();
        }
    }
}

// 2^29 + 1 doubles: 2^32 + 8 bytes, which a 32-bit byte count would wrap
// to a block of 8.
constexpr int64_t kBeyondOneBlock = (int64_t{1} << 29) + 1;

void take_beyond_one_block(PROCSTATE*) { pool_array<double>(kPoolModels, kBeyondOneBlock, 77); }

TEST_F(PoolArenaTest, ATakeBeyondOneBlockIsRefusedUnasked) {
    const host::StepResult r = run_step(&take_beyond_one_block);
    EXPECT_EQ(r.rc, RC_MEMORY);
    EXPECT_EQ(macro("PELOX_RC"), "MEM_PROBLEM");
    int reported = 0;
    for (const host::LoggedMessage& m : host_.log().messages()) {
        if (m.number != 2029) continue;
        ++reported;
        EXPECT_EQ(m.args, (std::vector<std::string>{"4294967304", "77"}));
    }
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(r.leaked_blocks, 0u);

    // A soft arena gives null and asks nothing of the pool.
    PROCSTATE* ps = bare_procstate();
    PoolArena soft(kPoolModels, 78, {Refusal::kNull, Empty::kNull});
    EXPECT_EQ(soft.take<double>(kBeyondOneBlock), nullptr);
    EXPECT_TRUE(soft.refused());
    EXPECT_EQ(ps->nodes, nullptr);
}

TEST_F(PoolArenaTest, ARefusedTakeAsksAgainOnlyUnderTheNullRule) {
    for (Refusal refusal : {Refusal::kNull, Refusal::kNullFromThenOn}) {
        bare_procstate();
        PoolArena arena(kPoolModels, 3, {refusal, Empty::kNull});
        // Each request allocates its tracking node, then its block: the
        // fourth allocation is the second take's block.
        task_allocator(host_)->fail_allocation(4);
        EXPECT_NE(arena.take<double>(2), nullptr);
        EXPECT_EQ(arena.take<double>(2), nullptr);
        EXPECT_TRUE(arena.refused());
        const double* after = arena.take<double>(2);
        EXPECT_EQ(after != nullptr, refusal == Refusal::kNull) << refusal_name(refusal);
        // Released, the arena takes again.
        arena.release();
        EXPECT_FALSE(arena.refused());
        EXPECT_NE(arena.take<double>(2), nullptr);
        release_all_pools();
    }
}

TEST_F(PoolArenaTest, OwnHandlesGoWithTheArenaBorrowedOnesStay) {
    PROCSTATE* ps = bare_procstate();
    {
        PoolArena temp(TEMPMEM, 1);
        PoolArena task(TASKMEM, 2);
        temp.take<double>(4);
        task.take<double>(4);
        EXPECT_EQ(ps->temp_busy[0], 1);
        EXPECT_EQ(ps->task_level, 1);
        EXPECT_EQ(ps->node_count, 2);
    }
    EXPECT_EQ(ps->nodes, nullptr);
    EXPECT_EQ(ps->temp_busy[0], 0);
    EXPECT_EQ(ps->task_level, 0);

    int32_t handle = 0;
    {
        PoolArena temp(TEMPMEM, &handle, 3);
        temp.take<int32_t>(2);
        temp.take<int32_t>(3);
    }
    EXPECT_EQ(ps->node_count, 2);
    EXPECT_EQ(pmemfre(TEMPMEM, &handle), 20);
    EXPECT_EQ(ps->nodes, nullptr);
}

}  // namespace
}  // namespace pelox::test
