// The work-memory resource and the kept work areas over the step's task
// allocator.
#include "core/memory/work_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/host/host_bindings.h"

namespace pelox::core {

namespace {

// Kernels called outside a procedure (tests, benchmarks) have no task
// allocator: their work memory is the heap's.
HOSTALLOC* task_allocator() {
    return g_hostctx != nullptr && g_hostctx->task != nullptr ? g_hostctx->task->allocator
                                                              : nullptr;
}

class TaskAllocatorResource final : public std::pmr::memory_resource {
    static HOSTALLOC* allocator() { return task_allocator(); }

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

const char* work_source_name(WorkSource source) {
    switch (source) {
        case WorkSource::kStep:
            return "step";
        case WorkSource::kHeap:
            return "heap";
    }
    return "unknown";
}

bool WorkArea::reserve(size_t n, WorkSource source) {
    if (n <= size_ && data_ != nullptr) return false;
    release();
    if (n == 0) n = 1;
    if (n > SIZE_MAX / sizeof(double)) throw std::bad_alloc();
    HOSTALLOC* a = source == WorkSource::kStep ? task_allocator() : nullptr;
    // Kept areas are no result table's work memory, which tests refuse by
    // name: they ask as the kernels' own.
    void* block = a != nullptr ? a->allocate(a, n * sizeof(double), kAllocKernelArea)
                               : std::calloc(n, sizeof(double));
    if (block == nullptr) throw std::bad_alloc();
    data_ = static_cast<double*>(block);
    size_ = n;
    allocator_ = a;
    return true;
}

void WorkArea::release() {
    if (data_ == nullptr) return;
    if (allocator_ != nullptr)
        allocator_->release(allocator_, data_, 0, 4);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    allocator_ = nullptr;
}

}  // namespace pelox::core
