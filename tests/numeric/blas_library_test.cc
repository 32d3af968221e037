// Finding and loading the BLAS routines: the routines this test program
// links, the BLAS module the build makes, and files that are not a BLAS.
#include "numeric/blas_library.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "tests/test_util.h"

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the limit on the address space is set after the
// sanitizer has reserved its shadow (the address space in use counts it), and
// its allocator answers a request it cannot map with null, as malloc does,
// instead of ending the process: the refusal the test makes is then the
// module's to handle, as in a build without the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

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

// A work buffer the module's BLAS cannot get (a limit of the address space
// below its size) is refused by std::bad_alloc, and the slot of the
// library's buffer table that the attempt took is given back: a thousand
// refusals in one process (more than the table and its overflow array
// hold) leave the library whole, and once memory can be had again the
// routine runs and gives the right numbers.  Run in a child process, whose
// address-space limit and buffer table the test may spend, on a copy of the
// module of its own: a fresh library, without a buffer from another test,
// started single-threaded as the procedure module starts it.
TEST(BlasLibrary, RefusedWorkBuffersLeaveTheLibraryWhole) {
    const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                       ("pelox_blas_refusals_" + std::to_string(getpid()) + ".so");
    std::filesystem::copy_file(test::binary_path(kBlasModuleName), copy,
                               std::filesystem::copy_options::overwrite_existing);
    constexpr int kRefusals = 1000;
    enum ChildEnd : int {
        kWhole = 0,
        kNotLoaded = 1,
        kNotRefused = 2,
        kWrongNumbers = 3,
        kNoLimit = 4
    };
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        BlasRoutines table;
        std::string reason;
        if (!load_blas_library(copy.string(), &table, &reason)) _exit(kNotLoaded);
        table.init();
        table.set_num_threads(1);
        // C = A·Aᵀ of A = [1 2; 3 4] (by columns 1 3 2 4): lower triangle
        // 5, 11, 25, exact in binary.
        const double a[] = {1.0, 3.0, 2.0, 4.0};
        double c[4] = {0.0, 0.0, 0.0, 0.0};
        const int n = 2;
        const double one = 1.0, zero = 0.0;
        const auto rank_k = [&] { table.dsyrk("L", "N", &n, &n, &one, a, &n, &zero, c, &n, 1, 1); };
        // The address space in use now and 32 MiB more: well below the
        // buffer the routine asks for (128 MiB and more).
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t in_use =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        const rlimit tight{in_use + (32u << 20), limit.rlim_max};
        if (pages <= 0 || setrlimit(RLIMIT_AS, &tight) != 0) _exit(kNoLimit);
        for (int k = 0; k < kRefusals; ++k) {
            try {
                rank_k();
                _exit(kNotRefused);
            } catch (const std::bad_alloc&) {
            }
        }
        setrlimit(RLIMIT_AS, &limit);
        rank_k();
        _exit(c[0] == 5.0 && c[1] == 11.0 && c[3] == 25.0 ? kWhole : kWrongNumbers);
    }
    int status = 0;
    const bool waited = waitpid(pid, &status, 0) == pid;
    std::filesystem::remove(copy);
    ASSERT_TRUE(waited);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kWhole) << "1: not loaded, 2: a buffer was had under the "
                                              "limit, 3: wrong numbers, 4: no limit could be set";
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
