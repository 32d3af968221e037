// Numbered memory pools: a list of tracking nodes sorted by pool number,
// with an index that makes each allocation and release independent of the
// number of nodes of other pools.
#include "core/memory/memory_pools.h"

#include <cmath>
#include <iterator>
#include <map>
#include <unordered_map>

#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "procstate.h"

namespace pelox::core {

namespace {

constexpr int kSpareSlot = 14;

HOSTALLOC* pool_allocator() { return g_hostctx->task->allocator; }
void* raw_alloc(size_t n) { return pool_allocator()->allocate(pool_allocator(), n, kAllocPool); }
void raw_free(void* p) { pool_allocator()->release(pool_allocator(), p, 0, 4); }

bool trace_on(PROCSTATE* ps) {
    return ps->options != nullptr && opt_on(ps->options, procopt::kChkMem);
}

// An index over the sorted node list, so that no allocation or release
// walks the nodes of other pools: for every pool its first and last node,
// and for every block its node and the node in front of it (null for the
// head of the list).  A set-up that makes many blocks in a few pools would
// otherwise be quadratic.  The index belongs to one step's list; when the
// list is not the one it was made for (another PROCSTATE, or a list changed
// behind its back), it is made again from the list.
struct PoolRun {
    MemStr* first;
    MemStr* last;
};
struct NodeLinks {
    MemStr* node;
    MemStr* prev;
};
struct PoolIndex {
    const PROCSTATE* step = nullptr;
    const MemStr* head = nullptr;
    std::map<int32_t, PoolRun> runs;
    std::unordered_map<const void*, NodeLinks> blocks;

    void clear() {
        runs.clear();
        blocks.clear();
    }
    void rebuild(PROCSTATE* ps) {
        clear();
        step = ps;
        MemStr* prev = nullptr;
        for (MemStr* node = ps->nodes; node != nullptr; prev = node, node = node->next) {
            blocks[node->block] = NodeLinks{node, prev};
            auto [run, added] = runs.try_emplace(node->pool, PoolRun{node, node});
            if (!added) run->second.last = node;
        }
        head = ps->nodes;
    }
    void ensure(PROCSTATE* ps) {
        if (ps != step || ps->nodes != head || static_cast<size_t>(ps->node_count) != blocks.size())
            rebuild(ps);
    }
    MemStr** link_to(PROCSTATE* ps, MemStr* prev) {
        return prev != nullptr ? &prev->next : &ps->nodes;
    }
    void set_prev(MemStr* node, MemStr* prev) {
        if (node != nullptr) blocks[node->block].prev = prev;
    }

    // Puts node first among the nodes of its pool.
    void insert(PROCSTATE* ps, MemStr* node) {
        auto run = runs.find(node->pool);
        MemStr* prev = nullptr;
        if (run != runs.end()) {
            prev = blocks[run->second.first->block].prev;
            run->second.first = node;
        } else {
            auto after = runs.lower_bound(node->pool);
            if (after != runs.begin()) prev = std::prev(after)->second.last;
            runs.emplace_hint(after, node->pool, PoolRun{node, node});
        }
        MemStr** link = link_to(ps, prev);
        node->next = *link;
        *link = node;
        blocks[node->block] = NodeLinks{node, prev};
        set_prev(node->next, node);
        head = ps->nodes;
    }
    // The node of block in pool, or null.
    MemStr* find(const void* block, int32_t pool) const {
        auto at = blocks.find(block);
        return at != blocks.end() && at->second.node->pool == pool ? at->second.node : nullptr;
    }
    // Takes one node out of the list (the caller frees it).
    void unlink(PROCSTATE* ps, MemStr* node) {
        auto at = blocks.find(node->block);
        MemStr* prev = at->second.prev;
        *link_to(ps, prev) = node->next;
        set_prev(node->next, prev);
        auto run = runs.find(node->pool);
        if (run->second.first == node && run->second.last == node) {
            runs.erase(run);
        } else if (run->second.first == node) {
            run->second.first = node->next;
        } else if (run->second.last == node) {
            run->second.last = prev;
        }
        blocks.erase(at);
        head = ps->nodes;
    }
    // Takes the nodes of pool out of the list; returns the first of them
    // (null for none), still linked to each other up to and including the last.
    MemStr* unlink_pool(PROCSTATE* ps, int32_t pool, MemStr** last) {
        auto run = runs.find(pool);
        if (run == runs.end()) return nullptr;
        const PoolRun r = run->second;
        runs.erase(run);
        MemStr* prev = blocks[r.first->block].prev;
        *link_to(ps, prev) = r.last->next;
        set_prev(r.last->next, prev);
        for (MemStr* node = r.first;; node = node->next) {
            blocks.erase(node->block);
            if (node == r.last) break;
        }
        *last = r.last;
        head = ps->nodes;
        return r.first;
    }
};
PoolIndex g_pool_index;

// Frees every node of pool (consecutive in the list); returns the bytes.
int32_t release_pool_nodes(PROCSTATE* ps, int32_t pool) {
    g_pool_index.ensure(ps);
    MemStr* last = nullptr;
    MemStr* node = g_pool_index.unlink_pool(ps, pool, &last);
    const bool found = node != nullptr;
    int32_t bytes = 0;
    while (node != nullptr) {
        MemStr* next = node == last ? nullptr : node->next;
        bytes += node->size;
        ps->node_count -= 1;
        ps->total_bytes -= node->size;
        if (node->block != nullptr) raw_free(node->block);
        raw_free(node);
        node = next;
    }
    if (trace_on(ps)) {
        if (found) {
            host_log_printf("Delete memory for pool %i with size %i", pool, bytes);
            print_memory_table("pmemfre ");
        } else {
            host_log_printf(
                "***MEMFRNote: Memory pool %i either has not been allocated, with zero memory, or "
                "has "
                "not been freed",
                pool);
        }
    }
    return bytes;
}

}  // namespace

void stop_out_of_memory(int64_t bytes, int32_t site) {
    host_emit_message(msg::kCatalogue, msg::kOutOfMemory, bytes, static_cast<int64_t>(site));
    current_procstate()->rc = RC_MEMORY;
    host_stop_step(RC_MEMORY, 0);
}

void* pmemzer(int soft, int32_t pool, int32_t size, int32_t* handle, int32_t site) {
    PROCSTATE* ps = current_procstate();
    if (pool == TASKMEM) {
        if (*handle == -1) {
            ps->task_level += 1;
            *handle = ps->task_level;
        }
        pool = TASKMEM - *handle;
        if (ps->task_level > 1 && trace_on(ps)) {
            host_log_printf(
                "***MEMEXNote: Might have failed to free a previous TEMPMEM; but may be okay, loc "
                "= %i.",
                site);
        }
    } else if (pool == TEMPMEM) {
        const int32_t h = *handle;
        if (h == 0) {
            pool = kOverflowPool;
            for (int s = 0; s < kTempPoolsUsed; ++s) {
                if (ps->temp_busy[s] == 0) {
                    ps->temp_busy[s] = 1;
                    pool = s * 100 + TEMPMEM;
                    break;
                }
            }
            if (pool == kOverflowPool) ps->temp_busy[kSpareSlot] = 1;
            *handle = pool;
        } else if (h >= TEMPMEM && h <= 300 && (h - TEMPMEM) % 100 == 0) {
            ps->temp_busy[(h - TEMPMEM) / 100] = 1;
            pool = h;
        } else {
            pool = kOverflowPool;
        }
    }

    auto* node = static_cast<MemStr*>(raw_alloc(sizeof(MemStr)));
    if (node == nullptr) stop_out_of_memory(size, site);
    void* block = size >= 1 ? raw_alloc(static_cast<size_t>(size)) : nullptr;
    if (block == nullptr) {
        raw_free(node);
        if (soft) return nullptr;
        stop_out_of_memory(size, site);
    }
    *node = MemStr{block, size, pool, site, nullptr};

    // A new node comes first among the nodes of its pool.
    g_pool_index.ensure(ps);
    ps->node_count += 1;
    g_pool_index.insert(ps, node);
    ps->total_bytes += size;

    if (trace_on(ps)) {
        host_log_printf("New memory for pool %i in MemStruct %p, size = %i, loc assigned = %i",
                        pool, static_cast<void*>(node), size, site);
        print_memory_table("pmemzer  ");
    }
    return block;
}

int32_t pmemfre(int32_t pool, int32_t* handle) {
    PROCSTATE* ps = current_procstate();
    if (pool == TASKMEM) {
        const int32_t h = *handle;
        if (h == -1 || h > ps->task_level) return 0;
        pool = TASKMEM - h;
        // Deeper levels (lower pool numbers) are released first, deepest first.
        for (int32_t level = ps->task_level; level > h; --level) {
            release_pool_nodes(ps, TASKMEM - level);
        }
        ps->task_level = h - 1;
        *handle = -1;
    } else if (pool == TEMPMEM) {
        const int32_t h = *handle;
        if (h == 0 || h == kOverflowPool) return 0;
        if (h < TEMPMEM || h > 300 || (h - TEMPMEM) % 100 != 0) return 0;
        const int slot = (h - TEMPMEM) / 100;
        if (ps->temp_busy[slot] == 0) return 0;
        ps->temp_busy[slot] = 0;
        *handle = 0;
        pool = h;
    }
    return release_pool_nodes(ps, pool);
}

int32_t pmemfrp(int32_t pool, void* block) {
    if (pool == TEMPMEM || pool == TASKMEM) return 0;
    PROCSTATE* ps = current_procstate();
    g_pool_index.ensure(ps);
    MemStr* node = g_pool_index.find(block, pool);
    if (node == nullptr) return 0;
    g_pool_index.unlink(ps, node);
    const int32_t size = node->size;
    ps->node_count -= 1;
    ps->total_bytes -= size;
    if (node->block != nullptr) raw_free(node->block);
    raw_free(node);
    if (trace_on(ps)) {
        host_log_printf("Delete memory for pool %i pointed by %p with size %i", pool, block, size);
        print_memory_table("pmemfrp ");
    }
    return size;
}

void print_memory_table(const char* label) {
    PROCSTATE* ps = current_procstate();
    host_log_printf("Memory Table while leaving program  %8v", label);
    host_log_printf("   Total memory alloc    = %i", ps->total_bytes);
    host_log_printf("   No of MemStr assigned = %i", ps->node_count);
    host_log_printf("   First MemStr          = %p", static_cast<void*>(ps->nodes));
    int count = 0;
    int64_t bytes = 0;
    for (MemStr* node = ps->nodes; node != nullptr; node = node->next) {
        host_log_printf(" MemStr %i at %p: alloc at %p, pool = %i, size = %i, loc = %i", count,
                        static_cast<void*>(node), node->block, node->pool, node->size, node->site);
        ++count;
        bytes += node->size;
    }
    if (count != ps->node_count || bytes != ps->total_bytes) {
        host_log_printf("*************** !!!!!!!!!! ALERT !!!!!!!!!! **********");
        host_log_printf("Recomputed size = %i, Registered size = %i", static_cast<int>(bytes),
                        ps->total_bytes);
        host_log_printf("Recomputed nptr = %i, Registered nptr = %i", count, ps->node_count);
    }
}

int memory_request_too_large(double bytes) {
    int64_t kb = 0;
    host_get_real_memory(&kb, 0);
    const double k = bytes / 1024.0;
    // Compare in floating point: a request beyond the integer range is too large.
    if (!std::isless(k, 9.2e18)) return 1;
    return static_cast<int64_t>(k) >= kb ? 1 : 0;
}

void release_all_pools() {
    PROCSTATE* ps = current_procstate();
    g_pool_index.clear();
    while (ps->nodes != nullptr) {
        MemStr* node = ps->nodes;
        ps->nodes = node->next;
        ps->node_count -= 1;
        ps->total_bytes -= node->size;
        if (node->block != nullptr) raw_free(node->block);
        raw_free(node);
    }
    for (int s = 0; s < kTempPoolSlots; ++s) ps->temp_busy[s] = 0;
    ps->task_level = 0;
    g_pool_index.rebuild(ps);
}

}  // namespace pelox::core
