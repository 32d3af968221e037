// The hashed name index against the linear search it stands in for.
#include "core/text/name_index.h"

#include <string>
#include <vector>

#include "core/memory/memory_pools.h"
#include "core/statements/statement_scope.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

class NameIndexTest : public FrameTest {};

// Case differences, trailing blanks, names listed twice (the first stays),
// deleted entries (never found), and names that only look alike.
TEST_F(NameIndexTest, FindsWhatTheLinearSearchFinds) {
    bare_procstate();
    const std::vector<std::string> texts = {"x1",  "X1",   "x1  ", "_Add1", "_ADD1", "gone", "Gone",
                                            "x10", "x1 0", "a",    "A ",    "",      "b",    "x2"};
    std::vector<NAMEREF> list;
    for (size_t i = 0; i < texts.size(); ++i) {
        list.push_back(NAMEREF{texts[i].c_str(), static_cast<int32_t>(texts[i].size()), 0});
    }
    list[5].index = kStateDeleted;  // "gone": the first spelling deleted, "Gone" kept
    list[13].index = kStateDeleted;
    NAMEINDEX index{};
    name_index_of_list(&index, kPoolStepLists, list.data(), static_cast<int>(list.size()));

    const std::vector<std::string> probes = {"x1",  "X1 ",  "x1   ", "_add1", "GONE", "gone",
                                             "x10", "X1 0", "a",     "a   ",  "",     "  ",
                                             "B",   "x2",   "x3",    "x 1"};
    for (const std::string& p : probes) {
        SCOPED_TRACE("'" + p + "'");
        int at = 0;
        const int found = find_name_in_list(p.c_str(), static_cast<int>(p.size()), list.data(),
                                            static_cast<int>(list.size()), &at);
        EXPECT_EQ(name_index_find(&index, p.c_str(), static_cast<int>(p.size())), found ? at : -1);
    }
    release_all_pools();
}

// Enough names to make the table grow several times; every one is found at
// its first position, and an equal name inserted later does not replace it.
TEST_F(NameIndexTest, KeepsTheFirstOfEqualNamesThroughGrowth) {
    bare_procstate();
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i) texts.push_back("v" + std::to_string(i));
    NAMEINDEX index{kPoolStepLists, 0, 0, nullptr};
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(name_index_insert(&index, texts[i].c_str(), static_cast<int>(texts[i].size()), i),
                  i);
    }
    EXPECT_EQ(name_index_insert(&index, "V17", 3, 5000), 17);
    EXPECT_EQ(index.count, 1000);
    for (int i = 0; i < 1000; i += 37) {
        std::string upper = "V" + std::to_string(i) + "  ";
        EXPECT_EQ(name_index_find(&index, upper.c_str(), static_cast<int>(upper.size())), i);
    }
    EXPECT_EQ(name_index_find(&index, "v1000", 5), -1);
    release_all_pools();
}

}  // namespace
}  // namespace pelox::test
