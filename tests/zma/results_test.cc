// Views into another matrix's storage, work matrices and their release, the
// reset between BY groups, and the debug words the library reads.
#include <functional>
#include <string>

#include "zma_fixture.h"

using namespace pelox::zma;

namespace pelox::test {
namespace {

class ZmaResultsTest : public ZmaTest {};

TEST_F(ZmaResultsTest, SuballocatedViews) {
    start();
    make(1, 4, 4, 'r', sequence(16, 1.0, 0.0));
    zmasuba(2, 2, 2, 'r', 1, 6);
    EXPECT_EQ(mat(2).lock, 's');
    EXPECT_EQ(el(2, 0, 0), 6.0);
    EXPECT_EQ(el(2, 1, 1), 9.0);
    zmasuba(3, 1, 2, 'r', 2, 1);  // a view of a view: the offsets add up
    EXPECT_EQ(mat(3).memnext, 1);
    EXPECT_EQ(mat(3).memspace, 7);
    EXPECT_EQ(el(3, 0, 1), 8.0);
    zma_set_element(3, 0, 0, -1.0);
    EXPECT_EQ(el(1, 1, 3), -1.0);  // writes land in the root
    zmakey(3, 'l');                // keys act on the root
    EXPECT_EQ(mat(1).lock, 'l');
    zmakey(3, 'p');
    zmasuba(2, 0, 0, 'r', -3, 0);
    EXPECT_EQ(mat(2).type, '.');
    EXPECT_STREQ(mat(2).name, "");
    EXPECT_EQ(mat(1).subnext, 3);
}

TEST_F(ZmaResultsTest, ViewsFollowTheirRootToDiskAndBack) {
    start("zmalimit=2");
    make(1, 4, 4, 'r', sequence(16, 1.0, 0.0));
    zmasuba(2, 2, 2, 'r', 1, 6);
    EXPECT_EQ(mat(1).ptr, nullptr);
    EXPECT_EQ(mat(2).diskindex, mat(1).diskindex + 48);
    EXPECT_EQ(el(2, 1, 0), 8.0);  // read from the root's disk copy
    zmakey(2, 'l');
    EXPECT_EQ(mat(2).ptr, mat(1).ptr + 6);
    zmakey(2, 'u');
    EXPECT_EQ(mat(2).ptr, nullptr);
}

TEST_F(ZmaResultsTest, ViewPastItsRootIsRefused) {
    start("zmaabort=5");
    make(1, 2, 2, 'r', sequence(4));
    zmasuba(2, 2, 2, 'r', 1, 2);  // 2 + 4 doubles in a block of 4
    EXPECT_EQ(z().error_count, 1);
    EXPECT_EQ(mat(2).type, '.');
    EXPECT_EQ(mat(2).ptr, nullptr);
    make(3, 2, 2, 'r', sequence(4));
    zmasuba(4, 1, 1, 'r', 1, 0);
    zmasuba(4, 1, 1, 'r', 3, 0);  // another root
    EXPECT_EQ(z().error_count, 2);
    EXPECT_EQ(mat(4).memnext, 1);
}

// A matrix number outside the table is refused before anything is read or
// written: the routine's message, one invalid use counted, its return
// code, and the call protocol's depth back where it was.
TEST_F(ZmaResultsTest, MatrixNumbersOutOfRangeAreRefused) {
    start("zmaabort=10");
    make(1, 2, 2, 'r', sequence(4));
    const int bad = 99;  // beyond matmax
    const struct {
        const char* routine;
        std::function<int()> call;
        int rc;
    } cases[] = {
        {"zmaelop", [&] { return zmaelop(2, ' ', 1, '+', bad); }, 0},
        {"zmamult", [&] { return zmamult(2, ' ', bad, 1); }, 0},
        {"zmatrip", [&] { return zmatrip(2, ' ', 1, bad, 0); }, 0},
        {"zmaxpx", [&] { return zmaxpx(bad, 1, 0); }, 1},
        {"zmaeig", [&] { return zmaeig(2, 3, bad, 0, ""); }, 1},
        {"zmaindx", [&] { return zmaindx(2, ' ', bad, kNoArg, kNoArg); }, 2},
    };
    const int depth = z().mem.depth;
    int errors = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.routine);
        EXPECT_EQ(tc.call(), tc.rc);
        EXPECT_EQ(z().error_count, ++errors);
        EXPECT_TRUE(log_has(std::string(tc.routine) + ": matrix number out of range."));
        EXPECT_EQ(z().mem.depth, depth);
        EXPECT_EQ(mat(2).type, '.');
        EXPECT_EQ(mat(3).type, '.');
    }
}

TEST_F(ZmaResultsTest, ResetUndoesViewsOfReleasedRoots) {
    start();
    make(1, 3, 3, 's', sequence(6));
    zmasuba(2, 2, 2, 's', 1, 0);
    zmarset(1);
    EXPECT_EQ(z().error_count, 0);
    EXPECT_EQ(mat(1).type, '.');
    EXPECT_EQ(mat(2).type, '.');
    EXPECT_EQ(mat(2).lock, 'u');
}

// A routine at depth 2 whose work matrices go at its end, while those of
// its caller at depth 1 stay until the caller ends.
TEST_F(ZmaResultsTest, WorkMatricesBelongToTheirRoutine) {
    start();
    zma_enter(z());  // the caller, at depth 1
    const int outer = zmanum(-2);
    zmaallo(outer, 2, 2, 'r');
    zma_enter(z());  // the routine it calls, at depth 2
    int a = 0, b = 0;
    zmanum(-2);
    zmanuml(-2, {&a, &b});
    zmaallo(a, 1, 1, 'r');
    zmaallo(b, 1, 1, 'r');
    zmaclea(0);
    zma_leave(z());
    EXPECT_EQ(mat(a).type, '.');
    EXPECT_EQ(mat(b).type, '.');
    EXPECT_EQ(mat(-1).worklevel, 0);
    EXPECT_EQ(mat(outer).type, 'r');
    zmaclea(0);
    zma_leave(z());
    EXPECT_EQ(mat(outer).type, '.');
    EXPECT_EQ(mat(0).locknext, kNoArg);
}

TEST_F(ZmaResultsTest, DebugWordsSetTheSwitches) {
    start("zmageneral zmarecent zmanofree keepmem zmaabort=3 zmamatmax=33 nozma");
    EXPECT_EQ(z().general, 1);
    EXPECT_EQ(z().recent, 1);
    EXPECT_EQ(z().nofree, 1);
    EXPECT_EQ(z().keepmem, 1);
    EXPECT_EQ(z().abort, 3);
    EXPECT_EQ(z().mem.matmax, 33);
    EXPECT_EQ(z().check, 0);
    EXPECT_EQ(z().junkfill, 0);
}

// --- the state a stop leaves ------------------------------------------------------------

ZMAPROC* g_stopped = nullptr;

void stop_in_library(PROCSTATE*) {
    if (zmainit(20, 512, 4096, 2, 90) != 0) return;
    g_stopped = &zst();
    zmakey(99, 'l');  // no such number
}

TEST_F(ZmaResultsTest, StopEndsTheLibraryFirst) {
    const host::StepResult r = run_step(&stop_in_library);
    EXPECT_EQ(r.rc, RC_MATRIX_ERRORS);
    ASSERT_NE(g_stopped, nullptr);
    EXPECT_EQ(g_stopped->table, nullptr);
    EXPECT_EQ(g_stopped->mem.utilfile, nullptr);
    EXPECT_EQ(g_stopped->mem.mainpool, nullptr);
    EXPECT_EQ(g_stopped->mem.depth, 0);
}

}  // namespace
}  // namespace pelox::test
