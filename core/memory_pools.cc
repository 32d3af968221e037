// Numbered memory pools: a list of tracking nodes sorted by pool number.
#include "core/memory_pools.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/host_bindings.h"
#include "core/text_utils.h"
#include "procstate.h"

namespace {

constexpr int kMsgNoMemory = 2029;
// The index just past slots 0 to 13. It is marked when the overflow pool is handed out, and the
// search for a free slot does not reach it.
constexpr int kSpareSlot = 14;

HOSTALLOC* pool_allocator() { return g_hostctx->task->allocator; }
// pmemzer does no clearing of its own, so zero-filled blocks depend on what the allocator returns
// for kAllocPool.
void* raw_alloc(size_t n) { return pool_allocator()->allocate(pool_allocator(), n, kAllocPool); }
void raw_free(void* p) { pool_allocator()->release(pool_allocator(), p, 0, 4); }

bool trace_on(PROCSTATE* ps) {
    return ps->options != nullptr && opt_on(ps->options, procopt::kChkMem);
}

// The return code is set before host_stop_step because control does not come back from that call.
[[noreturn]] void out_of_memory(PROCSTATE* ps, int32_t size, int32_t site) {
    host_emit_message(352, kMsgNoMemory, static_cast<int64_t>(size), static_cast<int64_t>(site));
    ps->rc = RC_MEMORY;
    host_stop_step(RC_MEMORY, 0);
}

// Where the nodes of each pool begin (the link that points to the pool's
// first node), kept between allocations: an allocation into a pool behind
// many nodes of lower pools would otherwise walk them all, and a set-up that
// makes one block per parameter in two pools would be quadratic.  A new node
// in front of an existing pool moves no other pool's start; a new pool and
// any release can, so they clear the hints.
struct PoolStarts {
    // The PROCSTATE whose list the links point into. Links kept for one list mean nothing for
    // another.
    const PROCSTATE* step = nullptr;
    std::vector<std::pair<int32_t, MemStr**>> links;

    void clear() { links.clear(); }
    // Costs one step per pool kept, not per node. A different PROCSTATE or an empty list drops
    // every link first, since the nodes they pointed into no longer count. Null sends pool_start
    // to walk the list.
    MemStr** find(const PROCSTATE* ps, int32_t pool) {
        if (ps != step || ps->nodes == nullptr) {
            step = ps;
            links.clear();
            return nullptr;
        }
        for (auto& [p, link] : links) {
            if (p == pool) return link;
        }
        return nullptr;
    }
    // Overwrites the pool's entry if there is one, so a pool has at most one link and find cannot
    // meet an outdated duplicate.
    void keep(int32_t pool, MemStr** link) {
        for (auto& [p, l] : links) {
            if (p == pool) {
                l = link;
                return;
            }
        }
        links.emplace_back(pool, link);
    }
};
PoolStarts g_pool_starts;

// The link in front of the first node of pool (or where that node would go).
MemStr** pool_start(PROCSTATE* ps, int32_t pool) {
    if (MemStr** link = g_pool_starts.find(ps, pool)) return link;
    // The list ascends by pool number, so the walk stops at the first node that is not lower. In
    // 10, 10, 20, 40, pool 20 gives the next field of the second 10, and pool 30 gives the next
    // field of the 20, where a new node belongs.
    MemStr** link = &ps->nodes;
    while (*link != nullptr && (*link)->pool < pool) link = &(*link)->next;
    return link;
}

// Frees every node of pool (consecutive in the list); returns the bytes.
int32_t release_pool_nodes(PROCSTATE* ps, int32_t pool) {
    // Kept links may be next fields inside the nodes about to be freed, so they must go before any
    // node does.
    g_pool_starts.clear();
    MemStr** link = &ps->nodes;
    while (*link != nullptr && (*link)->pool < pool) link = &(*link)->next;
    int32_t bytes = 0;
    bool found = false;
    // The link stays put while nodes are taken out from behind it, so the list is whole after each
    // unlinking and ends up joined to the next higher pool.
    while (*link != nullptr && (*link)->pool == pool) {
        MemStr* node = *link;
        *link = node->next;
        found = true;
        bytes += node->size;
        ps->node_count -= 1;
        ps->total_bytes -= node->size;
        if (node->block != nullptr) raw_free(node->block);
        raw_free(node);
    }
    if (trace_on(ps)) {
        if (found) {
            host_log_printf("Delete memory for pool %i with size %i", pool, bytes);
            print_memory_table("pmemfre ");
        } else {
            host_log_printf(
                "***MEMFRNote: Memory pool %i either has not been allocated, with zero memory, or has "
                "not been freed",
                pool);
        }
    }
    return bytes;
}

}  // namespace

void* pmemzer(int soft, int32_t pool, int32_t size, int32_t* handle, int32_t site) {
    PROCSTATE* ps = current_procstate();
    if (pool == TASKMEM) {
        if (*handle == -1) {
            // The first request through a handle opens a level, and later ones reuse it. Level 1
            // is pool -10000 and level 2 is -10001, so deeper levels sort nearer the head.
            ps->task_level += 1;
            *handle = ps->task_level;
        }
        pool = TASKMEM - *handle;
        if (ps->task_level > 1 && trace_on(ps)) {
            host_log_printf(
                "***MEMEXNote: Might have failed to free a previous TEMPMEM; but may be okay, loc = %i.",
                site);
        }
    } else if (pool == TEMPMEM) {
        const int32_t h = *handle;
        if (h == 0) {
            pool = kOverflowPool;
            // The lowest free slot wins, and its pool number is derived from it: slot 3 gives 3 *
            // 100 - 1000 = -700. With all slots busy the request shares the overflow pool.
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
            // A handle from an earlier request leads back to its slot, as -700 gives 300 / 100 =
            // 3, so further blocks join the same pool.
            ps->temp_busy[(h - TEMPMEM) / 100] = 1;
            pool = h;
        } else {
            pool = kOverflowPool;
        }
    }

    auto* node = static_cast<MemStr*>(raw_alloc(sizeof(MemStr)));
    if (node == nullptr) out_of_memory(ps, size, site);
    void* block = size >= 1 ? raw_alloc(static_cast<size_t>(size)) : nullptr;
    // A size below 1 lands here as well and is treated like a refused request. The handle, slot or
    // level set above is not undone, so after a soft null the caller still has a handle to
    // release.
    if (block == nullptr) {
        raw_free(node);
        if (soft) return nullptr;
        out_of_memory(ps, size, site);
    }
    *node = MemStr{block, size, pool, site, nullptr};

    // A new node comes first among the nodes of its pool.
    MemStr** link = pool_start(ps, pool);
    // A new pool can take over the link kept for the pool behind it. With pools 10 and 30, the
    // start of 30 is the next field of the last 10; once a 20 goes in there, that field leads to
    // the 20 instead.
    if (*link == nullptr || (*link)->pool != pool) g_pool_starts.clear();
    node->next = *link;
    *link = node;
    // The link now leads to the new node, which is the first of its pool, so the next request for
    // this pool skips the walk.
    g_pool_starts.keep(pool, link);
    ps->node_count += 1;
    ps->total_bytes += size;

    if (trace_on(ps)) {
        host_log_printf("New memory for pool %i in MemStruct %p, size = %i, loc assigned = %i", pool,
                        static_cast<void*>(node), size, site);
        print_memory_table("pmemzer  ");
    }
    return block;
}

int32_t pmemfre(int32_t pool, int32_t* handle) {
    PROCSTATE* ps = current_procstate();
    if (pool == TASKMEM) {
        const int32_t h = *handle;
        // A handle above the current level belongs to a level already released along with a
        // shallower one.
        if (h == -1 || h > ps->task_level) return 0;
        pool = TASKMEM - h;
        // Deeper levels (lower pool numbers) are released first, deepest first.
        for (int32_t level = ps->task_level; level > h; --level) {
            // With level 3 open and handle 1, pools -10002 and -10001 go here and -10000 at the
            // end. Only the bytes of that last pool are returned.
            release_pool_nodes(ps, TASKMEM - level);
        }
        ps->task_level = h - 1;
        *handle = -1;
    } else if (pool == TEMPMEM) {
        const int32_t h = *handle;
        // Blocks in the overflow pool may belong to several callers, so no single handle releases
        // them. They stay until the pool is released by its number or everything is.
        if (h == 0 || h == kOverflowPool) return 0;
        if (h < TEMPMEM || h > 300 || (h - TEMPMEM) % 100 != 0) return 0;
        const int slot = (h - TEMPMEM) / 100;
        // A copy of a handle whose pool has already been released stops here.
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
    for (MemStr** link = &ps->nodes; *link != nullptr; link = &(*link)->next) {
        MemStr* node = *link;
        // Pool numbers ascend, so no later node can match.
        if (node->pool > pool) break;
        // Both must match: a block held under another pool number is left alone and 0 is returned.
        if (node->pool == pool && node->block == block) {
            g_pool_starts.clear();
            *link = node->next;
            // Copied because the node is freed before the trace and the return need its size.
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
    }
    return 0;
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
    // Checks the running counters against a fresh count of the list. Callers must have updated the
    // list and both counters before printing, or the alert appears without cause.
    if (count != ps->node_count || bytes != ps->total_bytes) {
        host_log_printf("*************** !!!!!!!!!! ALERT !!!!!!!!!! **********");
        host_log_printf("Recomputed size = %i, Registered size = %i", static_cast<int>(bytes), ps->total_bytes);
        host_log_printf("Recomputed nptr = %i, Registered nptr = %i", count, ps->node_count);
    }
}

int memory_request_too_large(double bytes) {
    int64_t kb = 0;
    // kb stays 0 unless the host fills it in, and then no request counts as small enough.
    host_get_real_memory(&kb, 0);
    const double k = bytes / 1024.0;
    // Compare in floating point: a request beyond the integer range is too large.
    if (!std::isless(k, 9.2e18)) return 1;
    // The fraction is dropped and equality counts as too large: 1536 bytes become 1 KB, which is
    // refused when the host reports 1.
    return static_cast<int64_t>(k) >= kb ? 1 : 0;
}

void release_all_pools() {
    PROCSTATE* ps = current_procstate();
    // Every node goes, so no kept link may outlive this call.
    g_pool_starts.clear();
    while (ps->nodes != nullptr) {
        MemStr* node = ps->nodes;
        // The head moves on before its node is freed, as the next field is gone afterwards.
        ps->nodes = node->next;
        ps->node_count -= 1;
        ps->total_bytes -= node->size;
        if (node->block != nullptr) raw_free(node->block);
        raw_free(node);
    }
    // Handles still held by callers are not reset here; only the slots and the level are.
    for (int s = 0; s < kTempPoolSlots; ++s) ps->temp_busy[s] = 0;
    ps->task_level = 0;
}
