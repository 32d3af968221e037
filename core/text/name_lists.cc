// Name lists: equality, look-ups and removals.
#include "core/text/name_lists.h"

#include <cstring>

#include "core/text/text_utils.h"

namespace pelox::core {

// Compares counted names and uses that comparison to search and thin out name lists by linear
// scan. names_equal decides the matches, and entries whose index is kStateDeleted are passed over.
// remove_listed_names looks its entries up in the other list with find_name_in_list, marks the
// hits, then closes the gaps.
bool names_equal(const char* a, int la, const char* b, int lb) {
    if (a == b && la == lb) return true;
    if (la == lb) return compare_names(a, la, b, lb) == 0;
    const int ta = trimmed_length(a, la);
    const int tb = trimmed_length(b, lb);
    return ta == tb && compare_names(a, ta, b, tb) == 0;
}

int find_name_in_list(const char* name, int length, const NAMEREF* list, int count, int* index) {
    for (int i = 0; i < count; ++i) {
        if (list[i].index == kStateDeleted) continue;
        if (names_equal(name, length, list[i].name, list[i].length)) {
            *index = i;
            return 1;
        }
    }
    *index = count;
    return 0;
}

int find_name_pair_in_lists(const char* name1, int l1, const char* name2, int l2,
                            const NAMEREF* list1, const NAMEREF* list2, int count, int* index,
                            int ordered) {
    for (int i = 0; i < count; ++i) {
        // The deleted mark is read from list1 alone and stands for the pair at that position.
        if (list1[i].index == kStateDeleted) continue;
        if (names_equal(name1, l1, list1[i].name, list1[i].length) &&
            names_equal(name2, l2, list2[i].name, list2[i].length)) {
            *index = i;
            return 1;
        }
    }
    // Crossed pairs are tried only after the whole straight pass fails: among (B,A), (A,B), a
    // search for (A,B) gives 1, not 0. On a miss *index keeps its old value, unlike in
    // find_name_in_list.
    if (!ordered) {
        for (int j = 0; j < count; ++j) {
            if (list1[j].index == kStateDeleted) continue;
            if (names_equal(name1, l1, list2[j].name, list2[j].length) &&
                names_equal(name2, l2, list1[j].name, list1[j].length)) {
                *index = j;
                return 1;
            }
        }
    }
    return 0;
}

void remove_listed_names(NAMEREF* list, int n, void* values, int* remaining, const NAMEREF* other,
                         int count) {
    for (int i = 0; i < n; ++i) {
        // Entries deleted beforehand are not taken off *remaining again.
        if (list[i].index == kStateDeleted) continue;
        int at = 0;
        if (find_name_in_list(list[i].name, list[i].length, other, count, &at)) {
            list[i].index = kStateDeleted;
            *remaining -= 1;
        }
    }
    auto* vals = static_cast<unsigned char*>(values);
    int to = 0;
    // Places after the last entry kept still hold old copies, so the caller must go by its count.
    for (int i = 0; i < n; ++i) {
        if (list[i].index == kStateDeleted) continue;
        if (to != i) {
            list[to] = list[i];
            if (vals != nullptr) std::memmove(vals + 16 * to, vals + 16 * i, 16);
        }
        ++to;
    }
}

}  // namespace pelox::core
