// Kept work areas: a new block comes zero-filled from the task allocator
// (the heap outside a procedure), a request the area can hold keeps its
// block and contents, a larger one takes a new zero block, and the block
// goes back at release, when the area goes, and with a move.
#include <new>
#include <utility>

#include "core/memory/work_memory.h"
#include "host/services/arena.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using WorkAreaTest = FrameTest;
constexpr WorkSource kStep = WorkSource::kStep;
constexpr WorkSource kHeap = WorkSource::kHeap;

host::Arena* task_allocator(host::Host& host) {
    return static_cast<host::Arena*>(host.ctx()->task->allocator->impl);
}

bool all_zero(const WorkArea& area) {
    for (size_t k = 0; k < area.size(); ++k)
        if (area.data()[k] != 0.0) return false;
    return true;
}

TEST_F(WorkAreaTest, NewBlocksAreZeroAndKeptBlocksKeepTheirContents) {
    bare_procstate();
    host::Arena* arena = task_allocator(host_);
    const size_t blocks_before = arena->live_blocks();
    {
        WorkArea area;
        EXPECT_TRUE(area.reserve(1000, kStep));
        EXPECT_EQ(area.size(), 1000u);
        EXPECT_TRUE(all_zero(area));
        EXPECT_EQ(arena->live_blocks(), blocks_before + 1);
        area.data()[999] = 7.0;
        const double* block = area.data();
        // Room enough: the same block, as it was left.
        EXPECT_FALSE(area.reserve(1000, kStep));
        EXPECT_FALSE(area.reserve(10, kStep));
        EXPECT_EQ(area.data(), block);
        EXPECT_EQ(area.data()[999], 7.0);
        // More: a new block, zero again; the old one is given back.
        EXPECT_TRUE(area.reserve(2000, kStep));
        EXPECT_EQ(area.size(), 2000u);
        EXPECT_TRUE(all_zero(area));
        EXPECT_EQ(arena->live_blocks(), blocks_before + 1);
        // A moved area takes the block with it.
        WorkArea moved = std::move(area);
        EXPECT_EQ(area.data(), nullptr);
        EXPECT_EQ(area.size(), 0u);
        EXPECT_EQ(moved.size(), 2000u);
        EXPECT_EQ(arena->live_blocks(), blocks_before + 1);
        moved.release();
        EXPECT_EQ(moved.data(), nullptr);
        EXPECT_EQ(arena->live_blocks(), blocks_before);
        EXPECT_TRUE(moved.reserve(5, kStep));
    }
    // The area's end gives its block back.
    EXPECT_EQ(arena->live_blocks(), blocks_before);
}

TEST_F(WorkAreaTest, RefusedBlockThrowsAndLeavesTheAreaEmpty) {
    bare_procstate();
    host::Arena* arena = task_allocator(host_);
    WorkArea area;
    ASSERT_TRUE(area.reserve(10, kStep));
    arena->fail_allocation(1);
    EXPECT_THROW(area.reserve(100, kStep), std::bad_alloc);
    EXPECT_EQ(area.data(), nullptr);
    EXPECT_EQ(area.size(), 0u);
    EXPECT_TRUE(area.reserve(100, kStep));
    EXPECT_TRUE(all_zero(area));
}

// Kernels used outside a procedure (tests, benchmarks) take the heap's
// zero-filled blocks, which no host counts.
TEST_F(WorkAreaTest, HeapBlocksAreZeroAndNoTaskBlocks) {
    bare_procstate();
    host::Arena* arena = task_allocator(host_);
    const size_t blocks_before = arena->live_blocks();
    WorkArea area;
    EXPECT_TRUE(area.reserve(4096, kHeap));
    EXPECT_TRUE(all_zero(area));
    EXPECT_EQ(arena->live_blocks(), blocks_before);
    area.data()[0] = 1.0;
    EXPECT_FALSE(area.reserve(4096, kHeap));
    EXPECT_EQ(area.data()[0], 1.0);
}

}  // namespace
}  // namespace pelox::test
