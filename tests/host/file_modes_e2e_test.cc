// The permissions of the files a run replaces: an output data set (CSV file
// and sidecar) and a report keep the mode and group of the file they
// replace, a file of a data set that is new takes the other file's, and a
// file with no predecessor gets the mode the umask gives.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

// The program of both runs: two output data sets, and one over a CSV file
// that has no sidecar (a data set written by another program).
constexpr const char* kModesProgram =
    "proc pelox data=hs method=ml outest=est outstat=mom outmodel=bare;\n"
    " path x1 ===> x4, x4 ===> x2;\nrun;\n";

// A library with hs and the program; returns its directory.
fs::path modes_library(const std::string& name) {
    const fs::path dir = library_with_holzinger(scratch_dir() / name);
    std::ofstream(dir / "p.pelox") << kModesProgram;
    return dir;
}

mode_t mode_of(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

gid_t group_of(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

// A group other than this process's own that it may give its files, or -1.
gid_t another_group() {
    if (::geteuid() == 0) return ::getegid() + 1;  // root gives any group
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    for (int k = 0; k < n; ++k) {
        if (groups[k] != ::getegid()) return groups[k];
    }
    return static_cast<gid_t>(-1);
}

// Runs pelox in `dir` as it is run from a shell with this umask; the exit
// status.
int run_in(const fs::path& dir, mode_t mask, const std::string& reports) {
    const mode_t old = ::umask(mask);
    const std::string cmd = "cd " + dir.string() + " && " + binary_path("pelox") + " --work . " +
                            reports + " p.pelox > /dev/null 2> err.txt";
    const int status = std::system(cmd.c_str());
    ::umask(old);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileModes, AReplacedFileKeepsItsModeAndGroupAndANewOneFollowsTheUmask) {
    const fs::path dir = modes_library("kept_modes");
    const std::string reports = "--json report.json --html report.html";
    ASSERT_EQ(run_in(dir, 022, reports), 0) << read_file(dir / "err.txt");
    ASSERT_TRUE(fs::exists(dir / "bare.meta.json"));
    fs::remove(dir / "bare.meta.json");  // as another program left it: a CSV file alone

    const struct {
        const char* file;
        mode_t before;  // and after the second run
    } kept[] = {
        {"est.csv", 0600},     {"est.meta.json", 0600},  // private
        {"mom.csv", 0664},     {"mom.meta.json", 0640},  // the group's, one writable
        {"report.json", 0600}, {"report.html", 0604},    // a private report, an odd mode
        {"bare.csv", 0600},
    };
    for (const auto& k : kept) fs::permissions(dir / k.file, fs::perms(k.before));
    const gid_t group = another_group();
    const bool regroup = group != static_cast<gid_t>(-1);
    if (regroup) {
        ASSERT_EQ(::chown((dir / "mom.csv").c_str(), -1, group), 0);
    }

    // Under a umask that would give a new file 0640: the replaced files keep
    // what they had, the new sidecar of bare takes its CSV file's mode.
    ASSERT_EQ(run_in(dir, 027, reports + " --log run.log"), 0) << read_file(dir / "err.txt");
    for (const auto& k : kept) {
        SCOPED_TRACE(k.file);
        EXPECT_EQ(mode_of(dir / k.file), k.before) << std::oct << mode_of(dir / k.file);
    }
    EXPECT_EQ(mode_of(dir / "bare.meta.json"), 0600u);
    if (regroup) {
        EXPECT_EQ(group_of(dir / "mom.csv"), group);
        EXPECT_EQ(group_of(dir / "mom.meta.json"), ::getegid());
    }
    // The files were replaced, not rewritten: the estimates are there.
    EXPECT_EQ(read_file(dir / "bare.csv").rfind("_TYPE_", 0), 0u);
    // A file that replaces nothing: what the umask gives.
    EXPECT_EQ(mode_of(dir / "run.log"), 0640u);
    fs::remove(dir / "report.html");
    fs::remove(dir / "mom.csv");
    fs::remove(dir / "mom.meta.json");
    ASSERT_EQ(run_in(dir, 077, reports), 0) << read_file(dir / "err.txt");
    EXPECT_EQ(mode_of(dir / "report.html"), 0600u);
    EXPECT_EQ(mode_of(dir / "mom.csv"), 0600u);
    EXPECT_EQ(mode_of(dir / "mom.meta.json"), 0600u);
}

// A user who may not give a file the group of the one it replaces: the new
// file is in the user's own group, which must not read what only the old
// group could: it gets no more than others have.
TEST(FileModes, AGroupThatCannotBeKeptGetsNoMoreThanOthers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root to test";
    constexpr uid_t kUser = 65534;  // "nobody", in none of the groups below
    constexpr gid_t kOtherGroup = 0;
    const fs::path dir = modes_library("unkept_group");
    std::ofstream(dir / "report.json") << "{}\n";
    std::ofstream(dir / "est.csv") << "a\n1\n";
    std::ofstream(dir / "mom.csv") << "a\n1\n";
    for (const auto& e : fs::directory_iterator(dir))
        ASSERT_EQ(::chown(e.path().c_str(), kUser, kOtherGroup), 0);
    ASSERT_EQ(::chown(dir.c_str(), kUser, kUser), 0);
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(scratch_dir(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(dir / "est.csv", fs::perms(0660));
    fs::permissions(dir / "report.json", fs::perms(0640));
    fs::permissions(dir / "mom.csv", fs::perms(0664));

    const fs::path pelox = pelox_for_every_user(scratch_dir() / "unkept_group_program");
    const RunAs run =
        run_as(kUser, pelox, dir, {"--work", ".", "--json", "report.json", "p.pelox"});
    if (const std::string why = run_not_made(run, kUser, dir); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(run.outcome, RunAs::Outcome::kRan);
    ASSERT_EQ(run.exit_status, 0);
    const struct {
        const char* file;
        mode_t after;
    } cases[] = {{"est.csv", 0600},
                 {"est.meta.json", 0600},
                 {"report.json", 0600},
                 {"mom.csv", 0644},
                 {"mom.meta.json", 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(group_of(dir / c.file), kUser);
        EXPECT_EQ(mode_of(dir / c.file), c.after) << std::oct << mode_of(dir / c.file);
    }
}

}  // namespace
}  // namespace pelox::test
