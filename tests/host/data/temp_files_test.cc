// Temporary files: unnamed until they are put in place, so that nothing of
// a run stays in a folder, whenever it ends; where the file system makes no
// unnamed files, named after their target and the user, and what a killed
// run left removed by the next writer of that target, by that name alone:
// never a live run's file, another user's, or any file pelox did not make.
#include "host/data/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/data/output_file.h"
#include "tests/host/data/killed_run_temp_file.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

class TempFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("pelox-temp-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename());
        return out;
    }

    // Writes `text` to `target` through a temporary file, as every output
    // is written.  Empty, or the problem.
    static std::string write_through(const fs::path& target, const std::string& text) {
        host::data::TempFile f;
        std::string problem = f.open(target);
        if (problem.empty() && ::write(f.fd(), text.data(), text.size()) != ssize_t(text.size()))
            problem = "write failed";
        if (problem.empty()) problem = f.put_in_place();
        return problem;
    }

    fs::path dir_;
};

// The names of `paths` and `more`.
std::set<std::string> names_of(const std::vector<fs::path>& paths,
                               std::initializer_list<const char*> more) {
    std::set<std::string> out(more.begin(), more.end());
    for (const fs::path& p : paths) out.insert(p.filename());
    return out;
}

// The file has no name in the folder while it is written, whether it makes
// a new file, replaces one or is given up; put in place it is the target.
TEST_F(TempFiles, AFileHasNoNameUntilItIsPutInPlace) {
    std::ofstream(dir_ / "old.json") << "old\n";
    for (const char* target : {"new.json", "old.json"}) {
        SCOPED_TRACE(target);
        const std::set<std::string> before = files();
        for (bool keep : {false, true}) {
            host::data::TempFile f;
            ASSERT_EQ(f.open(dir_ / target), "");
            ASSERT_EQ(::write(f.fd(), "new\n", 4), 4);
            EXPECT_EQ(files(), before);
            EXPECT_EQ(unnamed_files_held(::getpid(), dir_), 1);
            if (!keep) {
                f.discard();
                EXPECT_EQ(files(), before);
                continue;
            }
            ASSERT_EQ(f.put_in_place(), "");
            EXPECT_EQ(read_file(dir_ / target), "new\n");
        }
        EXPECT_EQ(unnamed_files_held(::getpid(), dir_), 0);
        EXPECT_EQ(files(), (std::set<std::string>{"new.json", "old.json"}));
    }
}

// Without unnamed files each file of a target gets a name of its own, made
// of the target's: two runs writing one report at once never meet, and a
// long name stays within the file system's limit, never cut inside a
// character.  Put in place, no name stays.
TEST_F(TempFiles, WithoutUnnamedFilesANameComesFromTheTarget) {
    const WithoutUnnamedFiles no_unnamed;
    const long limit = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 40);
    std::string long_name;
    while (long_name.size() + 2 + 5 <= static_cast<size_t>(limit)) long_name += "\xC3\xA9";
    long_name += ".json";
    const std::vector<std::string> targets = {"r.json", "r.json", "e.csv", long_name};
    std::vector<host::data::TempFile> made(targets.size());
    std::set<std::string> names;
    for (size_t k = 0; k < targets.size(); ++k) {
        ASSERT_EQ(made[k].open(dir_ / targets[k]), "");
        const std::string name = fs::path(path_of_descriptor(made[k].fd())).filename();
        SCOPED_TRACE(name);
        EXPECT_LE(name.size(), static_cast<size_t>(limit));
        EXPECT_TRUE(name.starts_with(".pelox-tmp." + targets[k].substr(0, 4)));
        for (size_t i = 0; i < name.size(); ++i) {
            if (static_cast<unsigned char>(name[i]) == 0xC3) {
                EXPECT_EQ(static_cast<unsigned char>(name[i + 1]), 0xA9) << i;
            }
        }
        names.insert(name);
    }
    EXPECT_EQ(names.size(), targets.size());
    EXPECT_EQ(files(), names);
    for (host::data::TempFile& f : made) EXPECT_EQ(f.put_in_place(), "");
    EXPECT_EQ(files(), (std::set<std::string>{"r.json", "e.csv", long_name}));
}

// What a killed run left is removed by the next writer of its target, by
// unnamed file as by named, a new target or one replaced; a writer of
// another target leaves it.
TEST_F(TempFiles, AKilledRunsFileIsRemovedByTheNextWriterOfItsTarget) {
    std::ofstream(dir_ / "c.html") << "old\n";
    std::vector<fs::path> left;
    {
        const WithoutUnnamedFiles no_unnamed;
        left = temp_files_left_by_killed_run({dir_ / "a.csv", dir_ / "b.json", dir_ / "c.html"});
        EXPECT_EQ(files(), names_of(left, {"c.html"}));
        ASSERT_EQ(write_through(dir_ / "d.csv", "d\n"), "");
        EXPECT_EQ(files(), names_of(left, {"c.html", "d.csv"}));
        // Named too, it takes the killed run's name.
        ASSERT_EQ(write_through(dir_ / "a.csv", "a\n"), "");
        EXPECT_FALSE(fs::exists(left[0]));
    }
    // Unnamed: a new target, linked at once; a target replaced.
    ASSERT_EQ(write_through(dir_ / "b.json", "b\n"), "");
    EXPECT_FALSE(fs::exists(left[1]));
    ASSERT_EQ(write_through(dir_ / "c.html", "c\n"), "");
    EXPECT_EQ(files(), (std::set<std::string>{"a.csv", "b.json", "c.html", "d.csv"}));
    EXPECT_EQ(read_file(dir_ / "c.html"), "c\n");
}

// A live run's file of the same target stays while it works: the next
// writer takes another name, and the live run puts its own in place.
TEST_F(TempFiles, ALiveRunsFileStays) {
    const WithoutUnnamedFiles no_unnamed;
    const fs::path killed = temp_file_left_by_killed_run(dir_ / "a.csv");
    LiveRunTempFile live(dir_ / "a.csv");
    // It took the killed run's name, which was free to take.
    EXPECT_EQ(live.path(), killed);
    ASSERT_EQ(write_through(dir_ / "a.csv", "mine\n"), "");
    EXPECT_EQ(files(), (std::set<std::string>{"a.csv", live.path().filename()}));
    live.finish();
    EXPECT_EQ(files(), std::set<std::string>{"a.csv"});
    EXPECT_EQ(read_file(dir_ / "a.csv"), "live\n");
}

// What stands under a temporary file's name but is no file a killed run of
// this user left (a link to a file of the user's, a second name of one, a
// folder, another user's file), and every file named like one, stays as it
// is: the writer takes the next name, named or unnamed.  A file
// `.pelox-tmp.runs`, which an earlier version kept as a folder's record, is
// a file like any other.
TEST_F(TempFiles, WhatIsNoKilledRunsFileStays) {
    const fs::path mine = dir_.string() + "-mine.txt";
    const std::vector<std::pair<std::string, std::string>> users = {
        {".pelox-tmp.runs", "1"},
        {".pelox-tmp.runs.keep", std::string("\0\0", 2)},
        {".pelox-tmp.a.csv", "a draft"},
        {".pelox-tmp.a.csv.00000000", "forged"},
        {".a.csv.AbC123", "another program's copy"},
    };
    for (const std::string plant :
         {"symbolic link", "hard link", "folder", "another user's file"}) {
        SCOPED_TRACE(plant);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const auto& [name, text] : users) std::ofstream(dir_ / name) << text;
        std::ofstream(mine) << "my notes\n";
        fs::path first;
        {
            // The first name of a.csv's temporary files, as a killed run leaves it.
            const WithoutUnnamedFiles no_unnamed;
            first = temp_file_left_by_killed_run(dir_ / "a.csv");
        }
        fs::remove(first);
        if (plant == "symbolic link") {
            fs::create_symlink(mine, first);
        } else if (plant == "hard link") {
            fs::create_hard_link(mine, first);
        } else if (plant == "folder") {
            fs::create_directory(first);
        } else {
            std::ofstream(first) << "theirs\n";
            if (::chown(first.c_str(), 54321, 54321) != 0) {
                fs::remove(mine);
                GTEST_SKIP() << "files cannot be given to another user here";
            }
        }
        {
            const WithoutUnnamedFiles no_unnamed;
            ASSERT_EQ(write_through(dir_ / "a.csv", "1\n"), "");
        }
        // Unnamed, replacing a file: given a name before the rename.
        ASSERT_EQ(write_through(dir_ / "a.csv", "2\n"), "");
        EXPECT_EQ(read_file(dir_ / "a.csv"), "2\n");
        for (const auto& [name, text] : users) EXPECT_EQ(read_file(dir_ / name), text) << name;
        EXPECT_EQ(read_file(mine), "my notes\n");
        EXPECT_TRUE(fs::exists(fs::symlink_status(first)));
        if (plant == "another user's file") {
            EXPECT_EQ(read_file(first), "theirs\n");
        }
        EXPECT_EQ(files().size(), users.size() + 2);
        fs::remove(mine);
    }
}

// In a folder that two users share (mode 1777), each user's temporary files
// have names of their own: what one user's killed run left is removed by
// that user's next writer of its target, and never taken for the other
// user's.
TEST_F(TempFiles, InASharedFolderEachUsersKilledRunIsTidiedByItsNextWriter) {
    if (::geteuid() != 0) GTEST_SKIP() << "two users take root";
    constexpr uid_t kOther = 65534;  // nobody
    fs::permissions(dir_, fs::perms(01777));
    const WithoutUnnamedFiles no_unnamed;
    const fs::path theirs = temp_file_left_by_killed_run(dir_ / "e.csv", kOther);
    if (theirs.empty()) GTEST_SKIP() << "user " << kOther << " cannot write in " << dir_;
    const fs::path own = temp_file_left_by_killed_run(dir_ / "e.csv");
    EXPECT_NE(theirs, own);
    EXPECT_EQ(fs::status(theirs).permissions() & fs::perms::all, fs::perms(0600));

    // The other user's next writer of e.csv removes its own file alone.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!become(kOther)) ::_exit(2);
        ::_exit(write_through(dir_ / "e.csv", "theirs\n").empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(theirs));
    EXPECT_TRUE(fs::exists(own));
    // Root's, its own.
    ASSERT_EQ(write_through(dir_ / "e.csv", "root\n"), "");
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(files(), std::set<std::string>{"e.csv"});
    EXPECT_EQ(read_file(dir_ / "e.csv"), "root\n");
}

// A signal that ends the run removes its named files, as it does in every
// run (unnamed files need nothing).
TEST_F(TempFiles, ASignalRemovesTheNamedFiles) {
    const WithoutUnnamedFiles no_unnamed;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::signal(SIGTERM, SIG_DFL);
        host::data::install_temp_file_cleanup();
        host::data::set_signal_log(-1);
        host::data::TempFile a;
        host::data::TempFile b;
        const bool made = a.open(dir_ / "a.csv").empty() && b.open(dir_ / "a.meta.json").empty();
        (void)!::write(ready[1], made ? "y" : "n", 1);
        ::pause();
        ::_exit(1);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(files().size(), 2u);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(files().empty()) << *files().begin();
}

// A temporary file that the limit of open files keeps from being made says
// so, and what to do, whether it would have had a name or not.
TEST_F(TempFiles, OutOfDescriptorsIsSaidWithWhatToDo) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        std::unique_ptr<WithoutUnnamedFiles> no_unnamed;
        if (!unnamed) no_unnamed = std::make_unique<WithoutUnnamedFiles>();
        int said[2];
        ASSERT_EQ(::pipe(said), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(said[0]);
            // No descriptor left above those open.
            const int next = ::dup(0);
            const rlimit none{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
            ::close(next);
            std::string problem = "the limit could not be set";
            if (::setrlimit(RLIMIT_NOFILE, &none) == 0) {
                host::data::TempFile f;
                problem = f.open(dir_ / "r.json");
            }
            (void)!::write(said[1], problem.data(), problem.size());
            ::_exit(0);
        }
        ::close(said[1]);
        std::string text;
        char buf[512];
        for (ssize_t n; (n = ::read(said[0], buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<size_t>(n));
        ::close(said[0]);
        ::waitpid(pid, nullptr, 0);
        EXPECT_EQ(text, "cannot create a temporary file in " + dir_.string() +
                            ": Too many open files; the run has as many files open as its limit "
                            "allows: raise the limit of open files (ulimit -n)");
        EXPECT_TRUE(files().empty());
    }
}

// A data set's pair goes in place through named files as through unnamed
// ones, each file keeping the mode of the one it replaces and a new one
// getting the umask's; nothing else stays in the folder.
TEST_F(TempFiles, ADataSetsPairKeepsItsModesEitherWay) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::unique_ptr<WithoutUnnamedFiles> no_unnamed;
        if (!unnamed) no_unnamed = std::make_unique<WithoutUnnamedFiles>();
        const mode_t old_mask = ::umask(0377);
        for (int round = 0; round < 2; ++round) {
            host::data::OutputFile out;
            ASSERT_EQ(out.open(dir_.string(), "est"), "");
            ASSERT_EQ(out.write("x\n1\n"), "");
            ASSERT_EQ(out.commit("EST", "", {}), "");
            EXPECT_EQ(fs::status(dir_ / "est.csv").permissions() & fs::perms::all,
                      round == 0 ? fs::perms(0400) : fs::perms(0640));
            fs::permissions(dir_ / "est.csv", fs::perms(0640));
        }
        ::umask(old_mask);
        EXPECT_EQ(read_file(dir_ / "est.csv"), "x\n1\n");
        EXPECT_EQ(files(), (std::set<std::string>{"est.csv", "est.meta.json"}));
    }
}

}  // namespace
}  // namespace pelox::test
