// A numeric column of a data set in memory.  Its reader writes every cell
// once, so growing it leaves the new cells unset rather than zeroing them
// first: zeroing would touch each page of a large column twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace pelox::host::data {

// An allocator whose value-less construction leaves a double unset.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using NumberColumn = std::vector<double, UnsetAllocator<double>>;

// The rows a text is likely to hold in all, from `rows` found in its first
// `bytes_read` bytes of `total_bytes`, with a sixteenth of the rest to
// spare: what a column reserves, so that it seldom grows (and is copied)
// while it is read.  At least `rows`.
inline size_t likely_rows(size_t rows, uint64_t bytes_read, uint64_t total_bytes) {
    if (bytes_read == 0 || total_bytes <= bytes_read) return rows;
    const double scale = static_cast<double>(total_bytes) / static_cast<double>(bytes_read);
    return rows + static_cast<size_t>(static_cast<double>(rows) * (scale - 1.0) * 17.0 / 16.0);
}

}  // namespace pelox::host::data
