// Typed arenas over the memory pools: the byte count of a take, the rule for
// an empty one, and what a refused one ends in.
#include "core/memory/pool_arena.h"

#include <limits>

namespace pelox::core {

namespace {

// The handle of a TEMPMEM or TASKMEM pool that holds no blocks yet.
int32_t fresh_handle(int32_t pool) { return pool == TASKMEM ? -1 : 0; }

// A TASKMEM handle is a nesting level that pmemzer writes over the initial -1, and it does so
// before it asks for memory. A first take that is refused therefore still leaves a level here for
// release() to give back.
bool handle_holds_blocks(int32_t pool, int32_t handle) {
    if (pool == TASKMEM) return handle >= 0;
    if (pool == TEMPMEM) return handle != 0;
    return false;
}

}  // namespace

PoolArena::PoolArena(int32_t pool, int32_t site, Rules rules)
    : pool_(pool),
      site_(site),
      rules_(rules),
      own_handle_(fresh_handle(pool)),
      handle_(&own_handle_) {}

PoolArena::PoolArena(int32_t pool, int32_t* handle, int32_t site, Rules rules)
    : pool_(pool), site_(site), rules_(rules), own_handle_(fresh_handle(pool)), handle_(handle) {}

void* PoolArena::take_bytes(int64_t count, int64_t element_bytes) {
    if (refused_ && rules_.refusal == Refusal::kNullFromThenOn) return nullptr;
    int64_t bytes = 8;  // an empty take under Empty::kEightBytes
    if (count <= 0) {
        if (rules_.empty == Empty::kNull) return nullptr;
        if (rules_.empty == Empty::kOneElement) bytes = element_bytes;
    } else if (count > std::numeric_limits<int64_t>::max() / element_bytes) {
        // Dividing first keeps the product from overflowing. The clamped value only serves to fail
        // the INT32_MAX test below.
        bytes = std::numeric_limits<int64_t>::max();
    } else {
        bytes = count * element_bytes;
    }
    // pmemzer takes a 32-bit size. With 8-byte elements, 268435455 of them make 2147483640 bytes
    // and pass, while one more makes 2147483648 and is refused here.
    if (bytes > std::numeric_limits<int32_t>::max()) return refuse(bytes);
    const int soft = rules_.refusal == Refusal::kStopStep ? 0 : 1;
    void* block = pmemzer(soft, pool_, static_cast<int32_t>(bytes), handle_, site_);
    // The size is at least 1 by now, so null means refused and not empty. With soft 0, pmemzer
    // stops the step instead of returning null.
    if (block == nullptr) refused_ = true;
    return block;
}

void* PoolArena::refuse(int64_t bytes) {
    // stop_out_of_memory does not return, so the flag below is set only under the two null rules.
    if (rules_.refusal == Refusal::kStopStep) stop_out_of_memory(bytes, site_);
    refused_ = true;
    return nullptr;
}

void PoolArena::release() {
    // pmemfre needs the handle as pmemzer left it, so the reset to a fresh one comes after.
    if (owns_handle() && handle_holds_blocks(pool_, own_handle_)) pmemfre(pool_, &own_handle_);
    own_handle_ = fresh_handle(pool_);
    refused_ = false;
}

const char* refusal_name(PoolArena::Refusal refusal) {
    switch (refusal) {
        case PoolArena::Refusal::kStopStep:
            return "stop the step";
        case PoolArena::Refusal::kNull:
            return "null";
        case PoolArena::Refusal::kNullFromThenOn:
            return "null from then on";
    }
    return "unknown";
}

const char* empty_take_name(PoolArena::Empty empty) {
    switch (empty) {
        case PoolArena::Empty::kNull:
            return "null";
        case PoolArena::Empty::kOneElement:
            return "one element";
        case PoolArena::Empty::kEightBytes:
            return "eight bytes";
    }
    return "unknown";
}

}  // namespace pelox::core
