// A folder's record of the runs that hold temporary files in it: a folder
// is listed for what killed runs left only where the record names a run
// that ended without leaving, the last run to leave removes the record, and
// a file under the record's name that is not one is never written.
#include "host/data/temp_folder_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/data/temp_files.h"
#include "tests/host/data/killed_run_temp_file.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

class TempFolderRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("pelox-record-" + std::to_string(::getpid()) + "-" +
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

    // A run in a process of its own: it makes a temporary file here, puts
    // it in place as `name` and ends as a run ends (leaving the folder).
    void clean_run(const std::string& name) const {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::string path;
            int fd = -1;
            host::data::TempFileMark mark;
            const bool made = host::data::make_temp(dir_, name, "", &path, &fd, &mark).empty() &&
                              std::rename(path.c_str(), (dir_ / name).c_str()) == 0;
            mark.forget();
            ::close(fd);
            host::data::leave_temp_folders();
            ::_exit(made ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    fs::path dir_;
};

// Runs that end as runs end neither list the folder nor leave a record; a
// killed run's byte makes the next run list it and remove what it left.
TEST_F(TempFolderRecord, AFolderIsListedOnlyAfterARunThatDidNotLeave) {
    // A file a killed run left before there was a record (its record gone):
    // no run has a reason to look for it.
    const std::string unrecorded = temp_file_left_by_killed_run(dir_, "old", ".csv").filename();
    fs::remove(dir_ / kRunRecord);
    clean_run("a.csv");
    clean_run("b.csv");
    EXPECT_EQ(files(), (std::set<std::string>{unrecorded, "a.csv", "b.csv"}));

    const std::string killed = temp_file_left_by_killed_run(dir_, "c", ".csv").filename();
    EXPECT_EQ(read_file(dir_ / kRunRecord), "1");
    EXPECT_TRUE(files().contains(killed));
    clean_run("d.csv");
    EXPECT_EQ(files(), (std::set<std::string>{"a.csv", "b.csv", "d.csv"}));
}

// A live run's byte keeps the record (and its files) while it works; the
// last to leave removes the record.
TEST_F(TempFolderRecord, ALiveRunKeepsTheRecordUntilItLeaves) {
    LiveRunTempFile live(dir_, "live.csv");
    const std::string killed = temp_file_left_by_killed_run(dir_, "k", ".csv").filename();
    clean_run("e.csv");
    // The killed run's file is gone, the live run's stays, and so does the
    // record that holds its byte.
    EXPECT_EQ(files(), (std::set<std::string>{"e.csv", live.path().filename(), kRunRecord}));
    live.finish();
    EXPECT_EQ(files(), (std::set<std::string>{"e.csv"}));
}

// A file under the record's name that is not a record of this user's (a
// link to a file of the user's own, another name of one, a file of other
// text) is never written: the folder is listed as by every run then.
TEST_F(TempFolderRecord, AFileThatIsNoRecordIsNeverWritten) {
    const fs::path mine = fs::path(::testing::TempDir()) /
                          ("pelox-record-mine-" + std::to_string(::getpid()) + ".txt");
    const std::string text = "notes of my own\n";
    for (const char* form : {"symbolic link", "hard link", "other text"}) {
        SCOPED_TRACE(form);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(mine) << text;
        if (std::string(form) == "symbolic link")
            fs::create_symlink(mine, dir_ / kRunRecord);
        else if (std::string(form) == "hard link")
            fs::create_hard_link(mine, dir_ / kRunRecord);
        else
            std::ofstream(dir_ / kRunRecord) << text;
        const std::string killed = temp_file_left_by_killed_run(dir_, "k", ".csv").filename();
        clean_run("f.csv");
        EXPECT_EQ(read_file(mine), text);
        EXPECT_EQ(read_file(dir_ / kRunRecord), text);
        EXPECT_EQ(files(), (std::set<std::string>{kRunRecord, "f.csv"}));
    }
    fs::remove(mine);
}

}  // namespace
}  // namespace pelox::test
