// Memory pools of the matrix library over the host's matrix arena, the clock
// count and the outermost-call hook.
#include "host/services/matrix_services.h"

#include <chrono>
#include <cstring>

#include "host/step/host.h"

namespace pelox::host {

namespace {

Host& H() { return Host::current(); }

// Every block of a pool carries this header, linking it into its pool so
// that destroying the pool frees them all.  32 bytes keep blocks aligned.
struct BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    size_t size;
    size_t pool_tag;
};
static_assert(sizeof(BlockHeader) % 16 == 0);

constexpr size_t kPoolTag = 0x504F4F4CULL;  // marks a live block of a pool

struct HostPool {
    HOSTALLOC iface;
    BlockHeader head;  // circular list of the pool's blocks
    size_t bytes;
    Arena* arena;
    HostPool* prev_pool;
    HostPool* next_pool;
};

HostPool* g_pools = nullptr;  // pools alive in the running process
long long g_outermost_calls = 0;

HostPool* pool_of(HOSTALLOC* self) { return reinterpret_cast<HostPool*>(self); }

void* pool_allocate(HOSTALLOC* self, size_t size, uint32_t) {
    HostPool* p = pool_of(self);
    if (H().should_fail("pool_allocate")) return nullptr;
    // Arena blocks come back zero-filled, which zeroed requests rely on.
    auto* h = static_cast<BlockHeader*>(p->arena->allocate(sizeof(BlockHeader) + size));
    if (h == nullptr) return nullptr;
    h->size = size;
    h->pool_tag = kPoolTag;
    h->next = p->head.next;
    h->prev = &p->head;
    p->head.next->prev = h;
    p->head.next = h;
    p->bytes += size;
    return h + 1;
}

void pool_release(HOSTALLOC* self, void* block, int, int) {
    if (block == nullptr) return;
    HostPool* p = pool_of(self);
    BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
    if (h->pool_tag != kPoolTag) return;  // not a live block: leave it alone
    h->pool_tag = 0;
    h->prev->next = h->next;
    h->next->prev = h->prev;
    p->bytes -= h->size;
    p->arena->release(h);
}

HOSTALLOC* create_pool(int64_t, int, int) {
    if (H().should_fail("create_pool")) return nullptr;
    Arena& arena = H().matrix_arena();
    auto* p = static_cast<HostPool*>(arena.allocate(sizeof(HostPool)));
    if (p == nullptr) return nullptr;
    p->iface = HOSTALLOC{&pool_allocate, &pool_release, p};
    p->head.next = &p->head;
    p->head.prev = &p->head;
    p->arena = &arena;
    p->next_pool = g_pools;
    if (g_pools != nullptr) g_pools->prev_pool = p;
    g_pools = p;
    return &p->iface;
}

void destroy_pool(HOSTALLOC* self) {
    if (self == nullptr) return;
    HostPool* p = pool_of(self);
    for (BlockHeader* h = p->head.next; h != &p->head;) {
        BlockHeader* next = h->next;
        h->pool_tag = 0;
        p->arena->release(h);
        h = next;
    }
    if (p->prev_pool != nullptr)
        p->prev_pool->next_pool = p->next_pool;
    else
        g_pools = p->next_pool;
    if (p->next_pool != nullptr) p->next_pool->prev_pool = p->prev_pool;
    p->arena->release(p);
}

int64_t get_clock_ticks() {
    return static_cast<int64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

void note_outermost_call() { ++g_outermost_calls; }

}  // namespace

void install_matrix_services(Host& h) {
    using namespace hostsvc;
    h.install<CreatePool>(&create_pool);
    h.install<DestroyPool>(&destroy_pool);
    h.install<GetClockTicks>(&get_clock_ticks);
    h.install<NoteOutermostCall>(&note_outermost_call);
}

void forget_pools() { g_pools = nullptr; }

int live_pool_count() {
    int n = 0;
    for (HostPool* p = g_pools; p != nullptr; p = p->next_pool) ++n;
    return n;
}

long long live_pool_bytes() {
    long long n = 0;
    for (HostPool* p = g_pools; p != nullptr; p = p->next_pool)
        n += static_cast<long long>(p->bytes);
    return n;
}

long long outermost_call_count() { return g_outermost_calls; }

}  // namespace pelox::host
