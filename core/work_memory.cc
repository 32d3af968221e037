// The work-memory resource over the step's task allocator.
#include "core/work_memory.h"

#include <cstddef>
#include <new>

#include "core/host_bindings.h"

namespace {

class TaskAllocatorResource final : public std::pmr::memory_resource {
    static HOSTALLOC* allocator() { return g_hostctx->task->allocator; }

    void* do_allocate(size_t bytes, size_t alignment) override {
        // The host's blocks are aligned for any fundamental type, no more.
        if (alignment > alignof(std::max_align_t)) throw std::bad_alloc();
        void* block = allocator()->allocate(allocator(), bytes, kAllocWork);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    void do_deallocate(void* block, size_t, size_t) override {
        allocator()->release(allocator(), block, 0, 4);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

}  // namespace

std::pmr::memory_resource* work_memory() {
    static TaskAllocatorResource resource;
    return &resource;
}
