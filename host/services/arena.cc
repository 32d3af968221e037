// The host's recording allocators.
#include "host/services/arena.h"

#include <cstdlib>

#include "host/step/host.h"

namespace pelox::host {

namespace {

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
    void* block = std::calloc(1, size);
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
    blocks_.erase(it);
    std::free(block);
}

size_t Arena::release_all() {
    const size_t n = blocks_.size();
    for (auto& [block, size] : blocks_) std::free(block);
    blocks_.clear();
    bytes_ = 0;
    return n;
}

}  // namespace pelox::host
