// The host's recording allocators.
#include "host/services/arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "host/step/heap_policy.h"
#include "host/step/host.h"

namespace pelox::host {

namespace {

// Blocks this large are mapped apart: their pages stay zero and unmapped
// until touched, so a pool sized for the worst case costs only what it uses,
// and freeing it gives it back at once.  (The process keeps smaller freed
// blocks in its heap for reuse, where calloc would have to clear them.)
// Under the address sanitizer every block comes from its allocator, whose
// guard zones catch a write past a pool block's end; a mapped block has
// none.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMapApartFrom = SIZE_MAX;
#else
constexpr size_t kMapApartFrom = size_t{128} << 10;
#endif

void* mapped_block(size_t size) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* zeroed_block(size_t size) {
    if (size < kMapApartFrom) return std::calloc(1, size);
    if (void* block = mapped_block(size)) return block;
    // Under a limit on the address space, the free memory the heap keeps
    // for reuse may be the room the mapping lacks.
    give_back_free_heap();
    return mapped_block(size);
}

void free_block(void* block, size_t size) {
    if (size < kMapApartFrom)
        std::free(block);
    else
        munmap(block, size);
}

void* arena_allocate(HOSTALLOC* self, size_t size, uint32_t flags) {
    // The result tables' working memory can be refused by name, so that
    // tests reach each table's short path without counting pool blocks.
    if (flags == kAllocWork && Host::current().should_fail("work_memory")) return nullptr;
    return static_cast<Arena*>(self->impl)->allocate(size);
}
void arena_release(HOSTALLOC* self, void* block, int, int) {
    static_cast<Arena*>(self->impl)->release(block);
}

}  // namespace

Arena::Arena() : iface_{&arena_allocate, &arena_release, this} {}

Arena::~Arena() { release_all(); }

void* Arena::allocate(size_t size) {
    ++count_;
    if (fail_at_ != 0 && count_ == fail_at_) return nullptr;
    if (size == 0) size = 1;
    if (cap_ != 0 && (size > cap_ || bytes_ > cap_ - size)) return nullptr;
    void* block = zeroed_block(size);
    if (block == nullptr) return nullptr;
    blocks_.emplace(block, size);
    bytes_ += size;
    return block;
}

void Arena::release(void* block) {
    if (block == nullptr) return;
    auto it = blocks_.find(block);
    if (it == blocks_.end()) return;  // not ours (or already freed): leave it alone
    bytes_ -= it->second;
    free_block(block, it->second);
    blocks_.erase(it);
}

size_t Arena::release_all() {
    const size_t n = blocks_.size();
    for (auto& [block, size] : blocks_) free_block(block, size);
    blocks_.clear();
    bytes_ = 0;
    return n;
}

}  // namespace pelox::host
