// The chain of missing-data patterns: full lists, the order and list kinds
// of a chain, and the walk that reads the present sets back.
#include "core/data/miss_patterns.h"

#include <gtest/gtest.h>

using pelox::core::chain_patterns;
using pelox::core::ChainedPattern;
using pelox::core::full_pattern_list;
using pelox::core::pattern_presence;

namespace {

std::vector<uint8_t> set_of(int p, std::initializer_list<int> present) {
    std::vector<uint8_t> s(static_cast<size_t>(p), 0);
    for (int v : present) s[v] = 1;
    return s;
}

TEST(MissPatterns, FullListNamesTheShorterSide) {
    // p = 4: two present are listed as present, three present by the one absent.
    const ChainedPattern two = full_pattern_list(set_of(4, {0, 2}), 0);
    EXPECT_EQ(two.kind, MISSLIST_PRESENT) << miss_pattern_list_kind_name(two.kind);
    EXPECT_EQ(two.list, (std::vector<int32_t>{0, 2}));
    const ChainedPattern three = full_pattern_list(set_of(4, {0, 1, 3}), 0);
    EXPECT_EQ(three.kind, MISSLIST_ABSENT) << miss_pattern_list_kind_name(three.kind);
    EXPECT_EQ(three.list, (std::vector<int32_t>{2}));
}

TEST(MissPatterns, ChainStartsWhereNoNeighbourIsNear) {
    // {x1, x2}, {x1, x2, x3}, {x4, x5, x6}: the last has no neighbour within
    // three changes and starts the chain; {x1, x2} follows on creation order
    // with its full list; {x1, x2, x3} is one change from it.
    const std::vector<std::vector<uint8_t>> sets = {set_of(6, {0, 1}), set_of(6, {0, 1, 2}),
                                                    set_of(6, {3, 4, 5})};
    const std::vector<ChainedPattern> chain = chain_patterns(sets, 6);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0].source, 2);
    EXPECT_EQ(chain[0].kind, MISSLIST_PRESENT);
    EXPECT_EQ(chain[0].list, (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(chain[1].source, 0);
    EXPECT_EQ(chain[1].kind, MISSLIST_PRESENT);
    EXPECT_EQ(chain[1].list, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(chain[2].source, 1);
    EXPECT_EQ(chain[2].kind, MISSLIST_ONE_CHANGE);
    EXPECT_EQ(chain[2].list, (std::vector<int32_t>{2}));
}

TEST(MissPatterns, WalkingTheChainGivesBackEveryPresentSet) {
    const int p = 7;
    const std::vector<std::vector<uint8_t>> sets = {
        set_of(p, {0, 1, 2, 3, 4, 5}), set_of(p, {0, 1, 2, 3}), set_of(p, {4, 5, 6}),
        set_of(p, {0, 1, 2, 3, 4, 6}), set_of(p, {1}),          set_of(p, {0, 1, 3, 4, 5, 6})};
    const std::vector<ChainedPattern> chain = chain_patterns(sets, p);
    ASSERT_EQ(chain.size(), sets.size());
    std::vector<MISSPATTERN> nodes(chain.size());
    for (size_t k = 0; k < chain.size(); ++k) {
        nodes[k].list_kind = chain[k].kind;
        nodes[k].list_length = static_cast<int32_t>(chain[k].list.size());
        nodes[k].list = chain[k].list.data();
        nodes[k].next = k + 1 < chain.size() ? &nodes[k + 1] : nullptr;
        if (chain[k].kind <= MISSLIST_THREE_CHANGES)
            EXPECT_EQ(static_cast<size_t>(chain[k].kind), chain[k].list.size());
        else
            EXPECT_LE(chain[k].list.size(), static_cast<size_t>(p / 2));
    }
    const std::vector<std::vector<uint8_t>> walked =
        pattern_presence(nodes.data(), static_cast<int32_t>(nodes.size()), p);
    ASSERT_EQ(walked.size(), sets.size());
    for (size_t k = 0; k < chain.size(); ++k)
        EXPECT_EQ(walked[k], sets[chain[k].source]) << "chain position " << k;
}

}  // namespace
