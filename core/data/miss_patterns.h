// Missing-data patterns as sets of present variables: the chain in which
// consecutive patterns differ in few variables, each described by its
// shortest index list, and the walk that reads the present sets back.
#pragma once

#include <cstdint>
#include <vector>

#include "misspattern.h"

namespace pelox::core {

// Patterns further apart than this are recorded at distance 4.
inline constexpr int kMaxPatternChange = 3;

// One pattern of a chain: its index in the input order, its list kind and
// its list (zero-based variable positions, ascending).
struct ChainedPattern {
    int32_t source = 0;
    int32_t kind = MISSLIST_PRESENT;
    std::vector<int32_t> list;
};

// The full list of a present set of p variables: the present variables
// (kind 7) when at most p/2 are present, else the absent ones (kind 8).
ChainedPattern full_pattern_list(const std::vector<uint8_t>& present, int32_t source);

// Orders the patterns (presence bytes, 1 = present, each of p bytes) into a
// chain: distance = variables present in exactly one of two patterns,
// recorded as 4 above 3; the chain starts at the first pattern without a
// neighbour within 3 changes (else the first with the fewest neighbours)
// and goes on to the nearest pattern not yet chained, ties to fewer
// neighbours, then to input order.  A pattern 1 to 3 changes from its
// predecessor lists those changes (kind = number of changes); the first and
// any farther one keep their full list.
std::vector<ChainedPattern> chain_patterns(const std::vector<std::vector<uint8_t>>& present,
                                           int32_t p);

// Applies one pattern's list to the presence bytes of its predecessor in
// the chain (the walk starts from all present): kinds 7 and 8 set the
// bytes from the list, kinds 1 to 3 toggle the listed variables.  Returns
// the number of present variables.
int32_t apply_pattern_list(const MISSPATTERN& pattern, uint8_t* present, int32_t p);

// The present sets of a chain in its order, walked from its first node
// over `count` nodes.
std::vector<std::vector<uint8_t>> pattern_presence(const MISSPATTERN* first, int32_t count,
                                                   int32_t p);

}  // namespace pelox::core
