// A hash index of counted names under the rules of the name comparison
// (case folded, trailing blanks ignored), so that look-ups over long name
// lists stay linear in the list's length instead of quadratic.
#pragma once

#include <cstdint>

#include "modelrec.h"

namespace pelox::core {

struct NAMEINDEXSLOT {
    const char* name;  // null: the slot is free
    int32_t length;
    int32_t value;
    uint64_t hash;
    void* item;  // what the caller keeps with the name (may be null)
};

// Open addressing over a power-of-two table in one memory pool; the table is
// released with its pool.  Zero-initialise, then set the pool.
struct NAMEINDEX {
    int32_t pool;
    int32_t capacity;
    int32_t count;
    NAMEINDEXSLOT* slots;
};

// The hash of a name; names that compare equal (names_equal) hash alike.
uint64_t name_hash(const char* name, int length);
// The value stored with a name equal to (name, length), or -1.
int32_t name_index_find(const NAMEINDEX* index, const char* name, int length);
// The slot of a name equal to (name, length), or null.
const NAMEINDEXSLOT* name_index_slot(const NAMEINDEX* index, const char* name, int length);
// Stores value under the name unless an equal name is already there: the
// first name stored keeps its place, as the first match of a linear search
// from the front of a list does.  Returns the value the index now holds for
// the name.
int32_t name_index_insert(NAMEINDEX* index, const char* name, int length, int32_t value,
                          void* item = nullptr);
// The same three with the name's hash (name_hash) already at hand, for
// callers that look a name up and then store it, or store many names they
// have hashed once.
const NAMEINDEXSLOT* name_index_slot_hashed(const NAMEINDEX* index, const char* name, int length,
                                            uint64_t hash);
int32_t name_index_find_hashed(const NAMEINDEX* index, const char* name, int length, uint64_t hash);
int32_t name_index_insert_hashed(NAMEINDEX* index, const char* name, int length, uint64_t hash,
                                 int32_t value, void* item = nullptr);
// Asks for the slot where a name of this hash is looked up to be brought
// into the cache: a caller about to look up many names in a large index
// issues it some names ahead, so that the look-ups overlap their waits.
void name_index_prefetch(const NAMEINDEX* index, uint64_t hash);
// Makes room for names more names at once, for a caller that knows how
// many are coming (at most): the table then does not grow, and rehash, on
// the way there.
void name_index_reserve(NAMEINDEX* index, int64_t names);
// An index of the names of a list that are not deleted, each with its
// position; a name listed twice keeps its first position, as
// find_name_in_list finds it.
void name_index_of_list(NAMEINDEX* index, int32_t pool, const NAMEREF* list, int count);

}  // namespace pelox::core
