// The host's allocators: every block handed to the module is recorded so that
// the blocks a step still holds when it ends are freed with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "host/hostctx.h"

namespace pelox::host {

class Arena {
  public:
    Arena();
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    HOSTALLOC* alloc() { return &iface_; }
    void* allocate(size_t size);
    void release(void* block);
    // Frees every block still held; returns how many there were.
    size_t release_all();
    size_t live_blocks() const { return blocks_.size(); }
    size_t live_bytes() const { return bytes_; }

    // Test controls: a cap on the bytes held at once (0: none), and the
    // allocation number (1-based, counted from now) that fails.
    void set_byte_cap(size_t cap) { cap_ = cap; }
    void fail_allocation(int64_t nth) { fail_at_ = nth > 0 ? count_ + nth : 0; }

  private:
    HOSTALLOC iface_;
    std::unordered_map<void*, size_t> blocks_;
    size_t bytes_ = 0;
    size_t cap_ = 0;
    int64_t count_ = 0;
    int64_t fail_at_ = 0;
};

}  // namespace pelox::host
