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

// A bound host with its task allocator and the blocks it held before.
class WorkAreaTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        bare_procstate();
        arena_ = static_cast<host::Arena*>(host_.ctx()->task->allocator->impl);
        blocks_before_ = arena_->live_blocks();
    }
    size_t blocks_taken() const { return arena_->live_blocks() - blocks_before_; }

    host::Arena* arena_ = nullptr;
    size_t blocks_before_ = 0;
};
constexpr WorkSource kStep = WorkSource::kStep;
constexpr WorkSource kHeap = WorkSource::kHeap;

bool all_zero(const WorkArea& area) {
    for (size_t k = 0; k < area.size(); ++k)
        if (area.data()[k] != 0.0) return false;
    return true;
}

TEST_F(WorkAreaTest, NewBlocksAreZeroAndKeptBlocksKeepTheirContents) {
    {
        WorkArea area;
        EXPECT_TRUE(area.reserve(1000, kStep));
        EXPECT_EQ(area.size(), 1000u);
        EXPECT_TRUE(all_zero(area));
        EXPECT_EQ(blocks_taken(), 1u);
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
        EXPECT_EQ(blocks_taken(), 1u);
        // A moved area takes the block with it.
        WorkArea moved = std::move(area);
        EXPECT_EQ(area.data(), nullptr);
        EXPECT_EQ(area.size(), 0u);
        EXPECT_EQ(moved.size(), 2000u);
        EXPECT_EQ(blocks_taken(), 1u);
        moved.release();
        EXPECT_EQ(moved.data(), nullptr);
        EXPECT_EQ(blocks_taken(), 0u);
        EXPECT_TRUE(moved.reserve(5, kStep));
    }
    // The area's end gives its block back.
    EXPECT_EQ(blocks_taken(), 0u);
}

TEST_F(WorkAreaTest, RefusedBlockThrowsAndLeavesTheAreaEmpty) {
    WorkArea area;
    ASSERT_TRUE(area.reserve(10, kStep));
    arena_->fail_allocation(1);
    EXPECT_THROW(area.reserve(100, kStep), std::bad_alloc);
    EXPECT_EQ(area.data(), nullptr);
    EXPECT_EQ(area.size(), 0u);
    EXPECT_TRUE(area.reserve(100, kStep));
    EXPECT_TRUE(all_zero(area));
}

// Kernels used outside a procedure (tests, benchmarks) take the heap's
// zero-filled blocks, which no host counts.
TEST_F(WorkAreaTest, HeapBlocksAreZeroAndNoTaskBlocks) {
    WorkArea area;
    EXPECT_TRUE(area.reserve(4096, kHeap));
    EXPECT_TRUE(all_zero(area));
    EXPECT_EQ(blocks_taken(), 0u);
    area.data()[0] = 1.0;
    EXPECT_FALSE(area.reserve(4096, kHeap));
    EXPECT_EQ(area.data()[0], 1.0);
}

}  // namespace
}  // namespace pelox::test
