// Finding and loading the BLAS routines: the routines this test program
// links, the BLAS module the build makes, and files that are not a BLAS.
#include "numeric/blas_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/test_util.h"

namespace pelox::numeric {
namespace {

bool table_is_empty(const BlasRoutines& t) {
    return t.ddot == nullptr && t.dgemm == nullptr && t.dtrtri == nullptr && t.init == nullptr &&
           t.set_num_threads == nullptr;
}

TEST(BlasLibrary, ThisProgramHasTheRoutinesAndTheWrappersUseThem) {
    BlasRoutines found;
    ASSERT_TRUE(find_blas_in_process(&found));
    EXPECT_EQ(blas_routines().dgemm, found.dgemm);
    EXPECT_EQ(blas_routines().dpotrf, found.dpotrf);
}

TEST(BlasLibrary, ModuleIsLookedForNextToTheCode) {
    // In a test program the code is the executable itself.
    const std::filesystem::path path = blas_module_path();
    EXPECT_EQ(path.filename(), kBlasModuleName);
    EXPECT_TRUE(std::filesystem::equivalent(
        path.parent_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path()))
        << path;
}

TEST(BlasLibrary, BuiltModuleHasEveryRoutine) {
    BlasRoutines table;
    std::string reason;
    ASSERT_TRUE(load_blas_library(test::binary_path(kBlasModuleName), &table, &reason)) << reason;
    table.init();
    table.set_num_threads(1);
    // 1·4 + 2·5 + 3·6 = 32, exact in binary.
    const double x[] = {1.0, 2.0, 3.0}, y[] = {4.0, 5.0, 6.0};
    const int n = 3, one = 1;
    EXPECT_EQ(table.ddot(&n, x, &one, y, &one), 32.0);
    // The 1×1 Cholesky factor of 4 is 2.
    double a = 4.0;
    int info = -1;
    table.dpotrf("L", &one, &a, &one, &info, 1);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(a, 2.0);
}

TEST(BlasLibrary, FileThatIsNotUsableIsRefusedWithTheReason) {
    struct Case {
        std::string path;
        std::string reason_part;
    };
    const Case cases[] = {
        // No such file.
        {"/nonexistent-pelox-dir/" + std::string(kBlasModuleName), "No such file"},
        // A library without the routines (the C library's mathematics).
        {"libm.so.6", "no routine ddot_"},
    };
    for (const Case& c : cases) {
        BlasRoutines table;
        std::string reason;
        EXPECT_FALSE(load_blas_library(c.path, &table, &reason)) << c.path;
        EXPECT_NE(reason.find(c.reason_part), std::string::npos) << c.path << ": " << reason;
        // The loader's text does not repeat the file name the message gives.
        EXPECT_EQ(reason.find(c.path), std::string::npos) << reason;
        EXPECT_TRUE(table_is_empty(table)) << c.path;
    }
}

}  // namespace
}  // namespace pelox::numeric
