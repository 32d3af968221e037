// Working memory from the step's task allocator (the one the numbered pools
// draw on), so that the host can refuse it and frees what a stopped step
// still holds: the vectors of the result tables and of the other requests a
// step can do without (the standard error of a standardized estimate, the
// implied moments the admissibility checks read, the copy of the parameter
// values before a preliminary robust fit), and the areas the kernels keep
// from one call to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

struct HOSTALLOC;

namespace pelox::core {

// A refused request throws std::bad_alloc like the heap; each table catches
// it where it has its message and takes its short path.
std::pmr::memory_resource* work_memory();

template <class T>
using WorkVector = std::pmr::vector<T>;

// n copies of value in work memory.
template <class T>
WorkVector<T> work_vector(size_t n, const T& value = T()) {
    return WorkVector<T>(n, value, work_memory());
}

// Where a work area takes its blocks: the step's task allocator (kernels
// inside a procedure), or the heap (kernels called outside one: tests,
// benchmarks).
enum class WorkSource : uint8_t { kStep, kHeap };
const char* work_source_name(WorkSource source);

// An area of doubles that a kernel keeps from one call to the next (for the
// life of an optimization, say), taken whole from its source and given back
// when the area is released or goes.  A block comes zero-filled without having been written: the
// host's blocks, like the heap's calloc, come cleared, and a large one is fresh pages that the
// system clears as they are first touched.  So an area of hundreds of megabytes of which a kernel
// writes a part costs the pages it writes, not the whole.  An area lives within one step.
class WorkArea {
  public:
    WorkArea() = default;
    ~WorkArea() { release(); }
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;
    // A moved area's block goes with it; the one moved from is empty.
    WorkArea(WorkArea&& other) noexcept { take(other); }
    WorkArea& operator=(WorkArea&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    // Room for n doubles.  True when a new block was taken from `source`,
    // every element 0 (what the area held is gone); false when the area had
    // the room, its elements as they were left.  A refused block throws
    // std::bad_alloc and leaves the area empty.
    bool reserve(size_t n, WorkSource source);
    double* data() const { return data_; }
    size_t size() const { return size_; }
    void release();

  private:
    void take(WorkArea& other) noexcept {
        data_ = other.data_;
        size_ = other.size_;
        allocator_ = other.allocator_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.allocator_ = nullptr;
    }

    double* data_ = nullptr;
    size_t size_ = 0;
    HOSTALLOC* allocator_ = nullptr;  // the allocator of the block, null for the heap
};

}  // namespace pelox::core
