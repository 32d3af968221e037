// The chain of missing-data patterns and the walk over it.
#include "core/data/miss_patterns.h"

#include <cstdlib>

namespace pelox::core {

namespace {

// Turns missing-data patterns into a chain in which a pattern close to its predecessor is stored
// as the few variables that change, and reads such a chain back into presence bytes.
// chain_patterns measures all pairwise distances, orders the patterns greedily and writes each
// list; pattern_presence walks a linked chain and applies each list with apply_pattern_list. A
// change list has meaning only against the presence bytes of the node before it, so nodes must be
// applied in chain order.
int32_t count_present(const std::vector<uint8_t>& present) {
    int32_t j = 0;
    for (uint8_t b : present) j += b != 0 ? 1 : 0;
    return j;
}

// Variables present in exactly one of the two sets, stopping above the
// largest recorded change.
int32_t pattern_distance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int32_t d = 0;
    // The loop leaves once d reaches 4, so patterns 10 variables apart also give 4. The length
    // comes from a, so b must be at least as long.
    for (size_t k = 0; k < a.size() && d <= kMaxPatternChange; ++k) d += (a[k] != 0) != (b[k] != 0);
    return d > kMaxPatternChange ? kMaxPatternChange + 1 : d;
}

}  // namespace

ChainedPattern full_pattern_list(const std::vector<uint8_t>& present, int32_t source) {
    ChainedPattern c;
    c.source = source;
    const int32_t p = static_cast<int32_t>(present.size());
    // Integer division settles odd p: of 5 variables with 2 present the list holds those 2, with 3
    // present it holds the 2 absent ones. The list is thus never longer than p/2.
    const bool list_present = count_present(present) <= p / 2;
    c.kind = list_present ? MISSLIST_PRESENT : MISSLIST_ABSENT;
    for (int32_t k = 0; k < p; ++k)
        if ((present[k] != 0) == list_present) c.list.push_back(k);
    return c;
}

std::vector<ChainedPattern> chain_patterns(const std::vector<std::vector<uint8_t>>& present,
                                           int32_t p) {
    const int32_t n = static_cast<int32_t>(present.size());
    std::vector<ChainedPattern> chain;
    if (n == 0) return chain;
    std::vector<int32_t> dist(static_cast<size_t>(n) * n, 0), neighbours(n, 0);
    for (int32_t a = 0; a < n; ++a)
        for (int32_t b = 0; b < a; ++b) {
            const int32_t d = pattern_distance(present[a], present[b]);
            dist[a * n + b] = dist[b * n + a] = d;
            // Equal patterns, at distance 0, do not count as neighbours of each other.
            if (d >= 1 && d <= kMaxPatternChange) {
                ++neighbours[a];
                ++neighbours[b];
            }
        }
    int32_t first = 0;
    // The strict comparison keeps the earliest pattern among equal counts.
    for (int32_t a = 1; a < n; ++a)
        if (neighbours[a] < neighbours[first]) first = a;
    std::vector<uint8_t> chained(n, 0);
    std::vector<int32_t> order{first};
    chained[first] = 1;
    while (static_cast<int32_t>(order.size()) < n) {
        const int32_t last = order.back();
        int32_t best = -1;
        // The lowest index wins a full tie, because c rises and replaces best only when strictly
        // better. Distances above 3 are all recorded as 4, so far patterns are ranked by
        // neighbours alone.
        for (int32_t c = 0; c < n; ++c) {
            if (chained[c]) continue;
            if (best < 0 || dist[last * n + c] < dist[last * n + best] ||
                (dist[last * n + c] == dist[last * n + best] && neighbours[c] < neighbours[best]))
                best = c;
        }
        chained[best] = 1;
        order.push_back(best);
    }
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t s = order[k];
        const int32_t d = k == 0 ? 0 : dist[order[k - 1] * n + s];
        // A duplicate of its predecessor (d = 0) also takes a full list, since kinds 1 to 3 cannot
        // express an empty change.
        if (k == 0 || d < 1 || d > kMaxPatternChange) {
            chain.push_back(full_pattern_list(present[s], s));
            continue;
        }
        ChainedPattern c;
        c.source = s;
        // The kind doubles as the list length, which holds as long as p is the length of the
        // presence vectors.
        c.kind = d;
        const std::vector<uint8_t>& prev = present[order[k - 1]];
        for (int32_t v = 0; v < p; ++v)
            if ((prev[v] != 0) != (present[s][v] != 0)) c.list.push_back(v);
        chain.push_back(std::move(c));
    }
    return chain;
}

int32_t apply_pattern_list(const MISSPATTERN& pattern, uint8_t* present, int32_t p) {
    const int32_t kind = pattern.list_kind;
    if (kind == MISSLIST_PRESENT || kind == MISSLIST_ABSENT) {
        const uint8_t listed = kind == MISSLIST_PRESENT ? 1 : 0;
        // A full list overwrites whatever the predecessor left: p = 4, kind absent and list {2}
        // give 1, 1, 0, 1.
        for (int32_t v = 0; v < p; ++v) present[v] = 1 - listed;
        for (int32_t k = 0; k < pattern.list_length; ++k) present[pattern.list[k]] = listed;
    } else {
        // The toggle and the sum below both need bytes of exactly 0 or 1.
        for (int32_t k = 0; k < pattern.list_length; ++k) present[pattern.list[k]] ^= 1;
    }
    int32_t j = 0;
    for (int32_t v = 0; v < p; ++v) j += present[v];
    return j;
}

std::vector<std::vector<uint8_t>> pattern_presence(const MISSPATTERN* first, int32_t count,
                                                   int32_t p) {
    std::vector<std::vector<uint8_t>> sets;
    // This one buffer carries the state from node to node; a chain that ends early yields fewer
    // than count sets.
    std::vector<uint8_t> present(static_cast<size_t>(p), 1);
    for (const MISSPATTERN* m = first; m != nullptr && static_cast<int32_t>(sets.size()) < count;
         m = m->next) {
        apply_pattern_list(*m, present.data(), p);
        sets.push_back(present);
    }
    return sets;
}

}  // namespace pelox::core
