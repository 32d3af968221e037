// Statement scopes, records in order of their numbers, names of statement slots.
#include "core/statements/statement_scope.h"

#include "core/memory/pool_arena.h"
#include "core/text/text_utils.h"

namespace pelox::core {

// Walks the flat statement list directly: a scope is just the stretch up to the next boundary
// keyword. A search that returns 0 leaves *found untouched, so callers set it beforehand or go by
// the result. order_by_numbers and slot_name do no searching; they arrange record numbers and read
// names from a node already found.
int find_statement_in_scope(const char* key1, const char* key2, STMTNODE* start, STMTNODE** found,
                            int n, const char* boundaries, int ignore_boundaries) {
    for (STMTNODE* node = start; node != nullptr; node = node->next) {
        // The key test comes first: a search for a boundary keyword finds it.
        if (stmt_keyword_is(node, key1) || (key2 != nullptr && stmt_keyword_is(node, key2))) {
            *found = node;
            return 1;
        }
        if (!ignore_boundaries) {
            for (int k = 0; k < n; ++k) {
                if (stmt_keyword_is(node, boundaries + 8 * k)) return 0;
            }
        }
    }
    return 0;
}

// Counts to the end of the list, across scope boundaries.
int count_statements(const char* key, STMTNODE* first) {
    int n = 0;
    for (STMTNODE* node = first; node != nullptr; node = node->next)
        n += stmt_keyword_is(node, key);
    return n;
}

int32_t* order_by_numbers(const int32_t* numbers, int count) {
    constexpr int32_t kNumberLimit = 10000;
    constexpr int32_t kSite = 110;
    int32_t* order = pool_array<int32_t>(kPoolStepLists, count, kSite);
    int32_t a = -1;
    // Each turn picks the smallest number above the last one placed: 3, 1, 3 gives the indexes 1,
    // 0, -1, because the second 3 is not above the first. Negative numbers are left out as well.
    for (int pos = 0; pos < count; ++pos) {
        int best = -1;
        for (int r = 0; r < count; ++r) {
            const int32_t v = numbers[r];
            if (v > a && v < kNumberLimit && (best < 0 || v < numbers[best])) best = r;
        }
        order[pos] = best;
        if (best >= 0) a = numbers[best];
    }
    return order;
}

NAMEREF slot_name(const STMTNODE* node, int k, int index, int32_t state) {
    const char* text = nullptr;
    int length = 0;
    name_list_get(node->values[k].extra, index, &text, &length);
    return NAMEREF{text, length, state};
}

}  // namespace pelox::core
