// The work-memory resource over the step's task allocator.
#include "core/memory/work_memory.h"

#include <cstddef>
#include <new>

#include "core/host/host_bindings.h"

namespace pelox::core {

namespace {

class TaskAllocatorResource final : public std::pmr::memory_resource {
    // Kernels called outside a procedure (tests, benchmarks) have no task
    // allocator: their work memory is the heap's.
    static HOSTALLOC* allocator() {
        return g_hostctx != nullptr && g_hostctx->task != nullptr ? g_hostctx->task->allocator
                                                                  : nullptr;
    }

    void* do_allocate(size_t bytes, size_t alignment) override {
        HOSTALLOC* a = allocator();
        if (a == nullptr) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
        // The host's blocks are aligned for any fundamental type, no more.
        if (alignment > alignof(std::max_align_t)) throw std::bad_alloc();
        void* block = a->allocate(a, bytes, kAllocWork);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    void do_deallocate(void* block, size_t bytes, size_t alignment) override {
        HOSTALLOC* a = allocator();
        if (a == nullptr)
            std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
        else
            a->release(a, block, 0, 4);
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

}  // namespace pelox::core
