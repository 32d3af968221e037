// Shell sort of name lists by upper-cased, blank-padded keys.
#include "core/text/name_sort.h"

#include <cstring>
#include <utility>

#include "core/memory/pool_arena.h"
#include "core/text/text_utils.h"

namespace pelox::core {

namespace {
// Sorts names through a block of fixed-width key rows, one per name plus a spare row for swaps.
// Because the rows are already folded and padded, a plain memcmp orders them, and each key swap is
// repeated in the name list and the optional parallel arrays to keep them in step.
constexpr int kSite = 1121;
}  // namespace

void sort_names(NAMEREF* names, NAMEREF* companion, int32_t* ints, int n) {
    if (n < 2) return;
    int w = 1;
    // Starting from 1 keeps the rows from having zero width when all names are empty.
    for (int i = 0; i < n; ++i) w = max_int(w, names[i].length);
    PoolArena task(TASKMEM, kSite);
    char* keys = task.take<char>(static_cast<int64_t>(n + 1) * w);
    std::memset(keys, ' ', static_cast<size_t>(n + 1) * static_cast<size_t>(w));
    for (int i = 0; i < n; ++i) {
        if (names[i].length > 0)
            std::memcpy(keys + static_cast<int64_t>(i) * w, names[i].name,
                        static_cast<size_t>(names[i].length));
        upcase_text(keys + static_cast<int64_t>(i) * w, w);
    }
    char* spare = keys + static_cast<int64_t>(n) * w;
    // For 10 names the gaps run 5, 2, 1; the last pass is a plain insertion sort, which settles
    // the order whatever the earlier ones left.
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < n; ++i) {
            for (int j = i - gap; j >= 0; j -= gap) {
                char* a = keys + static_cast<int64_t>(j) * w;
                char* b = keys + static_cast<int64_t>(j + gap) * w;
                if (std::memcmp(a, b, static_cast<size_t>(w)) <= 0) break;
                std::memcpy(spare, a, static_cast<size_t>(w));
                std::memcpy(a, b, static_cast<size_t>(w));
                std::memcpy(b, spare, static_cast<size_t>(w));
                std::swap(names[j], names[j + gap]);
                if (companion != nullptr) std::swap(companion[j], companion[j + gap]);
                if (ints != nullptr) std::swap(ints[j], ints[j + gap]);
            }
        }
    }
}

}  // namespace pelox::core
