// The allocator's thresholds for mapping and trimming, set once per run.
#include "host/step/heap_policy.h"

#include <malloc.h>

namespace pelox::host {

namespace {
// Blocks above this are mapped apart and unmapped when freed: the largest
// threshold the allocator's own sliding rule would reach, so that only the
// data's own buffers (tens of megabytes and more) are mapped apart.
constexpr int kMapApartFrom = 32 << 20;
// Free memory at the top of the heap beyond this is given back: twice the
// largest block kept, so that one block freed and allocated again in turn
// does not move the heap's end each time.
constexpr int kTrimBeyond = 2 * kMapApartFrom;
// The threads share the process's one heap.
constexpr int kHeaps = 1;
}  // namespace

void keep_freed_blocks_for_reuse() {
    // mallopt fails only for an unknown parameter; an allocator that ignores
    // it (a sanitizer's) leaves the defaults, which are correct, only slower.
    mallopt(M_MMAP_THRESHOLD, kMapApartFrom);
    mallopt(M_TRIM_THRESHOLD, kTrimBeyond);
    mallopt(M_ARENA_MAX, kHeaps);
}

void give_back_free_heap() { malloc_trim(0); }

}  // namespace pelox::host
