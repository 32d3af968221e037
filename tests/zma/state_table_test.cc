// Start-up, the matrix table and its numbers, attributes, and the error
// routine's stop codes.
#include "host/services/matrix_services.h"
#include "zma_fixture.h"

using namespace pelox::zma;

namespace pelox::test {
namespace {

// Tests call start() themselves, because debug words, table size and service failures have to be
// set before zmainit runs.
class ZmaStateTest : public ZmaTest {};

TEST_F(ZmaStateTest, ElementCountsOfTheStorageTypes) {
    start();
    struct Case {
        int rows, cols;
        char type;
        int count;
    };
    // Types 's', 'l' and 'u' store one triangle, so 6 x 6 needs 6 * 7 / 2 = 21; 'r' and 'c' store
    // rows times columns. The 2 x 5 diagonal counts 5 and not 2.
    const Case cases[] = {{3, 3, 's', 6},  {4, 4, 'l', 10}, {5, 7, 'r', 35}, {2, 5, 'd', 5},
                          {6, 6, 'u', 21}, {7, 7, 'b', 7},  {3, 4, 'c', 12}, {0, 0, '.', 0},
                          {9, 9, 's', 45}, {1, 1, 'l', 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(zmanele(c.rows, c.cols, c.type), c.count)
            << c.rows << "x" << c.cols << " " << zma_type_name(c.type);
    }
    // The largest matrix allowed: 2^31 - 1 bytes rounded down to doubles.
    EXPECT_EQ(zmanele(1, 268435455, 'r'), 268435455);
}

TEST_F(ZmaStateTest, StartUpNumbersTheFixedMatrices) {
    start();
    // Negative numbers index the table directly, so its pointer has to stand past the entries for
    // -3 to -1.
    EXPECT_STREQ(mat(-3).name, "(NOARG)");
    EXPECT_STREQ(mat(-2).name, "(WORK-2)");
    EXPECT_STREQ(mat(0).name, "(TEMP-0)");
    EXPECT_EQ(mat(0).numused, 1);
    EXPECT_EQ(mat(0).locknext, kNoArg);
    EXPECT_EQ(z().mem.matmax, 20);
    EXPECT_EQ(z().type, 'r');
    EXPECT_EQ(z().singular, kZmaTolerance);
    EXPECT_EQ(z().mem.diskend, 1.0);
    for (int n = -2; n <= 20; ++n) {
        EXPECT_EQ(mat(n).type, '.');
        EXPECT_EQ(mat(n).lock, 'u');
    }
}

// zmanum returns the first free number at or after its argument and takes it, so repeated calls
// with the same argument move on.
TEST_F(ZmaStateTest, WorkNumbersAndTableGrowth) {
    start("", 10);
    EXPECT_EQ(zmanum(-2), -2);
    EXPECT_EQ(zmanum(-2), -1);
    EXPECT_EQ(zmanum(-2), 1);
    EXPECT_EQ(zmanum(0), 2);  // matrix 0 is never handed out
    for (int n = 3; n <= 10; ++n) EXPECT_EQ(zmanum(1), n);
    // Every number taken: the table grows by ten past the first new number.
    EXPECT_EQ(zmanum(1), 11);
    // 11 is the first new number, and ten more make 21.
    EXPECT_EQ(z().mem.matmax, 21);
    EXPECT_STREQ(mat(-2).name, "(WORK-2)");  // entries survive the move
    // A number beyond the table is granted as asked and grows it by the same rule: 30 + 10 = 40.
    EXPECT_EQ(zmanum(30), 30);
    EXPECT_EQ(z().mem.matmax, 40);
    int a = 0, b = 0, c = 0;
    // 11 is already taken, and the growth to 40 made 12 to 14 available; the return value is how
    // many numbers were given out.
    EXPECT_EQ(zmanuml(12, {&a, &b, &c}), 3);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 13);
    EXPECT_EQ(c, 14);
}

TEST_F(ZmaStateTest, AttributesShapeAndNames) {
    start();
    make(3, 3, 4, 'r', sequence(12));
    // Zero dimensions leave the shape to the type: as a column, the 3 x 4 matrix becomes 12 x 1.
    zmashap(3, 0, 0, 'c');
    EXPECT_EQ(mat(3).nrows, 12);
    EXPECT_EQ(mat(3).ncols, 1);
    EXPECT_EQ(mat(3).type, 'c');
    make(4, 1, 5, 'c', sequence(5));
    // 'v' gives the length of a row or column vector, here 5, and 0 for a matrix such as the 2 x 2
    // one below.
    EXPECT_EQ(zmatabl(4, 'v'), 5);
    EXPECT_EQ(zmatabl(4, 'i'), 1);
    EXPECT_EQ(zmatabl(4, 'm'), 'm');
    make(5, 2, 2, 'r', sequence(4));
    EXPECT_EQ(zmatabl(5, 'v'), 0);
    EXPECT_EQ(zmatabl(5, 'i'), 1);
    EXPECT_EQ(zmatabl(5, 'j'), 0);
    EXPECT_EQ(zmatabl(6, 'm'), '.');
    int r = 0, c = 0;
    EXPECT_EQ(zmagord(5, &r, &c), 'r');
    EXPECT_EQ(r * 10 + c, 22);
    // Names are cut to eight characters; the last argument ends up in collabels.
    zmaname(5, "ABCDEFGHIJK", 1, 2, 3, 4);
    EXPECT_STREQ(mat(5).name, "ABCDEFGH");
    EXPECT_EQ(mat(5).collabels, 4);
}

TEST_F(ZmaStateTest, MainPoolIsHalvedUntilItCanBeCreated) {
    host_.fail_service("create_pool", 2);  // the first main pool; the structure pool comes first
    start();
    EXPECT_NE(z().mem.mainpool, nullptr);
    // The expression is 2048, half of the 4096 that start() passes, so one halving was enough.
    EXPECT_EQ(z().mem.limit, 8.0 * 4096 / 16);
}

TEST_F(ZmaStateTest, StartUpFailsWithoutAStructurePool) {
    host_.fail_service("create_pool", 1);
    // start() cannot be used because it asserts that zmainit returns 0. The table stays null, so
    // TearDown does not call zmaend.
    ps_ptr = bare_procstate();
    EXPECT_EQ(zmainit(20, 512, 4096, 2, 90), 1);
    EXPECT_EQ(z().table, nullptr);
    EXPECT_EQ(host::live_pool_count(), 0);
}

TEST_F(ZmaStateTest, LimitTwoKeepsOneDoubleAndFillsJunk) {
    // The value 2 is not taken as two doubles: it sets the limit to 1.0 and switches junkfill on.
    start("zmalimit=2");
    EXPECT_EQ(z().mem.limit, 1.0);
    EXPECT_EQ(z().junkfill, 1);
}

TEST_F(ZmaStateTest, MemoryTestsRunOnVerboseStartUpAndLeaveNoPools) {
    start("zmainit zmamemtest3=64 zmamemtest19=8 zmamemreps=3 zmamemnums=4");
    std::string log;
    for (const std::string& line : host_.log().lines()) log += line + "\n";
    EXPECT_NE(log.find("memory test 3: 64 of 64 blocks"), std::string::npos) << log;
    EXPECT_NE(log.find("end test 3."), std::string::npos);
    EXPECT_NE(log.find("memory test 19: 3 cycles of 4 blocks, 0 failed"), std::string::npos) << log;
    // The colon matters: without it the text would also match the line of test 19.
    EXPECT_EQ(log.find("memory test 1:"), std::string::npos);
    EXPECT_EQ(host::live_pool_count(), 2);  // the library's structure and main pools only
}

// --- stops of the step ---------------------------------------------------------------------

struct StopCase {
    const char* debug;
    // A plain function pointer takes only lambdas without captures, so actions hand results out
    // through static variables.
    void (*action)();
};
// run_step passes nothing but the PROCSTATE, so the action travels to run_case through this
// global.
StopCase g_case;

void run_case(PROCSTATE*) {
    if (zmainit(20, 512, 4096, 2, 90) != 0) return;
    g_case.action();
}

class ZmaStopTest : public ZmaTest {
  protected:
    host::StepResult run(const char* debug, void (*action)()) {
        // The option must be in place before run_step, as zmainit reads the debug words inside the
        // step.
        host_.set_option("DEBUG", debug);
        g_case = StopCase{debug, action};
        return run_step(&run_case);
    }
};

TEST_F(ZmaStopTest, OneInvalidUseEndsTheStepAfterTheLibraryEnds) {
    const host::StepResult r = run("", [] {
        zmaallo(3, 2, 3, 's');  // a symmetric matrix must be square
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.rc, RC_MATRIX_ERRORS);
    // zmaend destroyed the pools and the state before the stop.
    EXPECT_EQ(host::live_pool_count(), 0);
    EXPECT_TRUE(log_has("zmaallo: matrix 3 is type s but not square."));
}

TEST_F(ZmaStopTest, RaisedAbortLimitCountsErrors) {
    // The last call does not return, so the count is saved before it; being static, it outlives
    // the stopped step.
    static int errors_seen = 0;
    const host::StepResult r = run("zmaabort=2", [] {
        zmatabl(3, 'q');
        zmatabl(3, 'q');
        errors_seen = zst().error_count;
        zmatabl(3, 'q');  // the third passes the limit
    });
    EXPECT_EQ(errors_seen, 2);
    EXPECT_EQ(r.rc, RC_MATRIX_ERRORS);
}

TEST_F(ZmaStopTest, TooBigMatrixIsAMemoryStop) {
    // 268435456 doubles are 2^31 bytes, one byte more than the largest size allowed.
    const host::StepResult r = run("", [] { zmanele(1, 268435456, 'r'); });
    EXPECT_EQ(r.rc, RC_MEMORY);
}

TEST_F(ZmaStopTest, DiskFailureGivesMessages52And53) {
    host_.fail_service("scratch_write", 1);
    const host::StepResult r = run("zmalimit=2 zmaabort=5", [] {
        zmaallo(1, 3, 3, 'r');
        zmakey(1, 'u');  // outside the main pool: written to disk on unlock
    });
    // The disk failure stops the step even though zmaabort=5 would let several invalid uses pass.
    EXPECT_EQ(r.rc, RC_DISK);
    EXPECT_EQ(logged(210, 52), 1);
    EXPECT_EQ(logged(210, 53), 1);
    EXPECT_EQ(host_.log().missing_texts(), 0);
    EXPECT_EQ(host::live_pool_count(), 0);
}

TEST_F(ZmaStopTest, ExhaustedMemoryStopsWith1016) {
    // The cap is 262144 bytes, while a full 1000 x 1000 matrix needs 8,000,000.
    host_.matrix_arena().set_byte_cap(256 * 1024);
    const host::StepResult r = run("", [] { zmaallo(1, 1000, 1000, 'r'); });
    EXPECT_EQ(r.rc, RC_MEMORY);
}

TEST_F(ZmaStopTest, MemoryErrorWhileIgnoredChangesNothing) {
    // Starting at -1 makes the 0 expected below prove that the action got past both zmaerr calls.
    static int after = -1;
    const host::StepResult r = run("", [] {
        zst().ignoremem = 1;
        zmaerr('m');
        zmaerr('r');
        after = zst().error_count;
        zst().ignoremem = 0;
    });
    EXPECT_EQ(after, 0);
    EXPECT_EQ(r.rc, 0);
}

TEST_F(ZmaStopTest, AbendWordStopsAtStartUp) {
    const host::StepResult r =
        run("zmaabend", [] { ADD_FAILURE() << "start-up should have stopped the step"; });
    EXPECT_EQ(r.rc, RC_MATRIX_ERRORS);
}

}  // namespace
}  // namespace pelox::test
