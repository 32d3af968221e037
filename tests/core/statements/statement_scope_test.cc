// Scope searches over the flat statement list and the name-list helpers.
#include "core/statements/statement_scope.h"

#include <cstring>
#include <deque>
#include <string>

#include "core/memory/memory_pools.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

// Runs the statement searches and name-list helpers on small hand-built inputs and checks both the
// return value and the position handed back. chain links nodes owned by the fixture, so a list
// lives as long as its test, and ref points at the caller's text with an explicit length. The
// order-array test also sets up a process state first and releases the pools after its last read.
class StatementScopeTest : public FrameTest {
  protected:
    // Builds a statement list from 8-character keywords.
    STMTNODE* chain(std::initializer_list<const char*> keywords) {
        STMTNODE* first = nullptr;
        // link is the slot awaiting the next node's address: first itself, then the latest node's
        // next. An empty keyword list therefore returns null.
        STMTNODE** link = &first;
        for (const char* k : keywords) {
            // A deque keeps its elements in place as it grows at the end; the stored next pointers
            // rely on that.
            nodes_.emplace_back();
            STMTNODE& n = nodes_.back();
            std::memset(n.keyword, ' ', 8);
            // Leaves out the terminator, so VAR stays padded to eight bytes like the search keys.
            // A keyword may have at most 8 characters.
            std::memcpy(n.keyword, k, std::strlen(k));
            *link = &n;
            link = &n.next;
        }
        return first;
    }
    NAMEREF ref(const char* name, int32_t state = kStateFresh) {
        return NAMEREF{name, static_cast<int32_t>(std::strlen(name)), state};
    }
    std::deque<STMTNODE> nodes_;
};

TEST_F(StatementScopeTest, FindsInScopeAndStopsAtBoundaries) {
    STMTNODE* first = chain({"PROC", "VAR", "MODEL", "PATH", "GROUP", "PATH"});
    STMTNODE* found = nullptr;
    // The first PATH lies behind MODEL, where the search gives up.
    EXPECT_EQ(
        find_statement_in_scope("PATH    ", nullptr, first, &found, 3, kModelGroupBoundaries, 0),
        0);
    EXPECT_EQ(
        find_statement_in_scope("VAR     ", nullptr, first, &found, 3, kModelGroupBoundaries, 0),
        1);
    EXPECT_EQ(found, first->next);
    // Started on a boundary keyword that is also the key: the key test comes first.
    STMTNODE* model = first->next->next;
    EXPECT_EQ(
        find_statement_in_scope("MODEL   ", nullptr, model, &found, 3, kModelGroupBoundaries, 0),
        1);
    EXPECT_EQ(found, model);
    EXPECT_EQ(find_statement_in_scope("PATH    ", nullptr, model->next, &found, 3,
                                      kModelGroupBoundaries, 0),
              1);
    // n = 0 and ignore_boundaries both search to the end of the list.
    EXPECT_EQ(
        find_statement_in_scope("LINEQS  ", "GROUP   ", first, &found, 0, kModelGroupBoundaries, 0),
        1);
    // No LINEQS exists, so the second key matched, at a node beyond MODEL.
    EXPECT_EQ(found, model->next->next);
    EXPECT_EQ(
        find_statement_in_scope("PATH    ", nullptr, first, &found, 3, kModelGroupBoundaries, 1),
        1);
    EXPECT_EQ(count_statements("PATH    ", first), 2);
    EXPECT_EQ(count_statements("NLOPTION", first), 0);
}

TEST_F(StatementScopeTest, NameLists) {
    NAMEREF list[] = {ref("x1", kStateDeleted), ref("X1  "), ref("y")};
    int at = -1;
    EXPECT_EQ(find_name_in_list("x1", 2, list, 3, &at), 1);
    EXPECT_EQ(at, 1);  // the deleted entry is skipped even though its text matches
    EXPECT_EQ(find_name_in_list("z", 1, list, 3, &at), 0);
    // A failed search leaves the list length as the position.
    EXPECT_EQ(at, 3);

    NAMEREF l1[] = {ref("a"), ref("c")};
    NAMEREF l2[] = {ref("b"), ref("d")};
    // The last argument 1 demands the given order: (b, a) is not (a, b). With 0 either order
    // matches.
    EXPECT_EQ(find_name_pair_in_lists("b", 1, "a", 1, l1, l2, 2, &at, 1), 0);
    EXPECT_EQ(find_name_pair_in_lists("b", 1, "a", 1, l1, l2, 2, &at, 0), 1);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(find_name_pair_in_lists("C", 1, "D ", 2, l1, l2, 2, &at, 1), 1);
    EXPECT_EQ(at, 1);

    NAMEREF vars[] = {ref("a"), ref("b"), ref("c"), ref("d")};
    double values[8] = {1, 10, 2, 20, 3, 30, 4, 40};  // 16-byte entries
    NAMEREF drop[] = {ref("B"), ref("d")};
    int remaining = 4;
    remove_listed_names(vars, 4, values, &remaining, drop, 2);
    EXPECT_EQ(remaining, 2);
    EXPECT_EQ(std::string(vars[0].name, 1), "a");
    EXPECT_EQ(std::string(vars[1].name, 1), "c");
    // c's pair moved down from values[4] and values[5] together with its name.
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(values[3], 30);
}

TEST_F(StatementScopeTest, OrderArrays) {
    bare_procstate();
    const int32_t numbers[] = {3, 1, 2};
    int32_t* order = order_by_numbers(numbers, 3);
    // Entry k is the index of the k-th smallest number: 1 is at index 1, 2 at index 2, 3 at index
    // 0.
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 0);
    const int32_t repeated[] = {5, 5, 10000};
    int32_t* o2 = order_by_numbers(repeated, 3);
    EXPECT_EQ(o2[0], 0);
    // Neither the second 5 nor 10000 gets a place, and the unfilled slots hold -1.
    EXPECT_EQ(o2[1], -1);
    EXPECT_EQ(o2[2], -1);
    release_all_pools();
}

}  // namespace
}  // namespace pelox::test
