// Hash index of counted names: FNV-1a over the upper-cased, blank-trimmed
// text; equality is decided by names_equal itself, so the index finds
// exactly the names a linear search with names_equal finds.
#include "core/text/name_index.h"

#include <cstdint>
#include <cstring>

#include "core/memory/pool_arena.h"
#include "core/text/name_lists.h"
#include "core/text/text_utils.h"

namespace pelox::core {

namespace {

// Maps counted names to int values in an open-addressing table. Look-ups and inserts both end in
// probe, which walks from the hash's home slot to an equal name or a free slot; the variants
// without a hash argument compute it with name_hash first. An insert calls grow before probing, so
// at least half the slots stay free and a probe loop comes to an end. Slots keep the caller's text
// pointer, not a copy, so the text must outlive the index.
constexpr int32_t kSite = 1109;
constexpr int32_t kFirstCapacity = 64;

NAMEINDEXSLOT* new_slots(int32_t pool, int32_t capacity) {
    return pool_array<NAMEINDEXSLOT>(pool, capacity, kSite);
}

// The slot of an equal name, or the free slot where it would go.
NAMEINDEXSLOT* probe(const NAMEINDEX* index, const char* name, int length, uint64_t hash) {
    // With 64 slots, hash 130 starts at slot 2. At capacity 0 the mask would be all ones and slots
    // null, which is why look-ups test count first.
    const uint64_t mask = static_cast<uint64_t>(index->capacity) - 1;
    for (uint64_t at = hash & mask;; at = (at + 1) & mask) {
        NAMEINDEXSLOT* slot = &index->slots[at];
        if (slot->name == nullptr) return slot;
        if (slot->hash == hash && names_equal(slot->name, slot->length, name, length)) return slot;
    }
}

// Doubles the table until it is at most half full with extra more names,
// so that probes stay short.
void grow(NAMEINDEX* index, int32_t extra) {
    // With 64 slots the 32nd name needs exactly 64 and fits; the 33rd needs 66 and doubles the
    // table to 128.
    const int64_t needed = 2 * (static_cast<int64_t>(index->count) + extra);
    if (index->capacity > 0 && needed <= index->capacity) return;
    NAMEINDEXSLOT* old = index->slots;
    const int32_t old_capacity = index->capacity;
    int32_t capacity = old_capacity > 0 ? 2 * old_capacity : kFirstCapacity;
    while (capacity < needed) capacity *= 2;
    // probe reads capacity and slots from the index, so both must describe the new table before
    // the old entries are placed again.
    index->capacity = capacity;
    index->slots = new_slots(index->pool, index->capacity);
    for (int32_t i = 0; i < old_capacity; ++i) {
        if (old[i].name != nullptr) *probe(index, old[i].name, old[i].length, old[i].hash) = old[i];
    }
    if (old != nullptr) pmemfrp(index->pool, old);
}

}  // namespace

uint64_t name_hash(const char* name, int length) {
    const int n = trimmed_length(name, length);
    uint64_t h = 14695981039346656037ull;
    char folded[64];
    // Folding in a buffer leaves the caller's text untouched; a 100-byte name takes chunks of 64
    // and 36.
    for (int at = 0; at < n; at += static_cast<int>(sizeof folded)) {
        const int chunk = min_int(n - at, static_cast<int>(sizeof folded));
        std::memcpy(folded, name + at, static_cast<size_t>(chunk));
        upcase_text(folded, chunk);
        for (int i = 0; i < chunk; ++i) {
            h ^= static_cast<unsigned char>(folded[i]);
            h *= 1099511628211ull;
        }
    }
    return h;
}

const NAMEINDEXSLOT* name_index_slot_hashed(const NAMEINDEX* index, const char* name, int length,
                                            uint64_t hash) {
    if (index->count == 0) return nullptr;
    const NAMEINDEXSLOT* slot = probe(index, name, length, hash);
    return slot->name != nullptr ? slot : nullptr;
}

const NAMEINDEXSLOT* name_index_slot(const NAMEINDEX* index, const char* name, int length) {
    if (index->count == 0) return nullptr;
    return name_index_slot_hashed(index, name, length, name_hash(name, length));
}

int32_t name_index_find_hashed(const NAMEINDEX* index, const char* name, int length,
                               uint64_t hash) {
    const NAMEINDEXSLOT* slot = name_index_slot_hashed(index, name, length, hash);
    return slot != nullptr ? slot->value : -1;
}

int32_t name_index_find(const NAMEINDEX* index, const char* name, int length) {
    const NAMEINDEXSLOT* slot = name_index_slot(index, name, length);
    return slot != nullptr ? slot->value : -1;
}

int32_t name_index_insert_hashed(NAMEINDEX* index, const char* name, int length, uint64_t hash,
                                 int32_t value, void* item) {
    // Growth comes before the probe, since it moves the slots and would leave the slot pointer
    // dangling; pointers from earlier look-ups go stale the same way.
    grow(index, 1);
    NAMEINDEXSLOT* slot = probe(index, name, length, hash);
    if (slot->name != nullptr) return slot->value;
    *slot = NAMEINDEXSLOT{name, length, value, hash, item};
    index->count += 1;
    return value;
}

int32_t name_index_insert(NAMEINDEX* index, const char* name, int length, int32_t value,
                          void* item) {
    return name_index_insert_hashed(index, name, length, name_hash(name, length), value, item);
}

void name_index_prefetch(const NAMEINDEX* index, uint64_t hash) {
    if (index->capacity == 0) return;
    __builtin_prefetch(&index->slots[hash & (static_cast<uint64_t>(index->capacity) - 1)]);
}

void name_index_reserve(NAMEINDEX* index, int64_t names) {
    // A table too large for one block is left to grow as it goes.
    const int64_t bytes = 4 * (index->count + names) * static_cast<int64_t>(sizeof(NAMEINDEXSLOT));
    // The factor 4 covers the rounding up to a power of two: 100 names need 200 slots and get 256,
    // which stays below 400.
    if (names > 0 && bytes <= INT32_MAX) grow(index, static_cast<int32_t>(names));
}

void name_index_of_list(NAMEINDEX* index, int32_t pool, const NAMEREF* list, int count) {
    *index = NAMEINDEX{pool, 0, 0, nullptr};
    for (int i = 0; i < count; ++i) {
        // Positions count deleted entries too: with the second of three entries deleted, the third
        // is stored as 2.
        if (list[i].index != kStateDeleted)
            name_index_insert(index, list[i].name, list[i].length, i);
    }
}

}  // namespace pelox::core
