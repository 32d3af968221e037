// Temporary files a killed run left: removed by the next run that writes
// there when their names are of this program's making (marker and check),
// they belong to this user and no live process holds them; a live writer's
// file, and every other file, stays.
#include "host/data/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/host/data/killed_run_temp_file.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

class StaleTempFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("pelox-stale-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void touch(const std::string& name) { std::ofstream(dir_ / name) << "left behind\n"; }

    // The folder's files but the record of the runs in it, which the
    // removal of the files does not touch.
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != kRunRecord) out.insert(e.path().filename());
        return out;
    }

    int remove_stale() { return host::data::remove_stale_temp_files(dir_); }

    fs::path dir_;
};

// The name of a file a killed run left in dir.
std::string stale_temp_files_test_make(const fs::path& dir, const std::string& stem,
                                       const char* suffix) {
    return temp_file_left_by_killed_run(dir, stem, suffix).filename();
}

TEST_F(StaleTempFiles, OnlyFilesMadeHereAreRemoved) {
    // A data set's files and reports of any name: whatever their destination.
    std::set<std::string> stale;
    for (const fs::path& p : temp_files_left_by_killed_run({{dir_, "e", ".csv"},
                                                            {dir_, "m", ".meta.json"},
                                                            {dir_, "Long_member_2", ".csv"},
                                                            {dir_, "run 2024-05-01", ".html"},
                                                            {dir_, "report", ".json"}}))
        stale.insert(p.filename());
    // A made name with one character changed: the check no longer fits.
    auto altered = [](std::string name, size_t from_end) {
        char& c = name[name.size() - from_end];
        c = c == 'a' ? 'b' : 'a';
        return name;
    };
    const std::string made = *stale.begin();
    std::set<std::string> kept = {
        altered(made, 1),                   // the check altered
        altered(made, 10),                  // the random part altered
        ".pelox-tmp.e.csv.AbC123",          // the marker without a check
        ".pelox-tmp.e.csv.AbC123.0000000",  // a check of seven digits
        ".e.csv.AbC123",                    // a user's file named as copy tools name theirs
        ".hs.csv.backup",
        ".notes.csv.draft1",
        ".m.meta.json.x1Y2z3",
        ".e.csv.tmp",
        "e.csv.AbC123",
        ".keep",
        "e.csv",
        "e.meta.json",
    };
    for (const std::string& n : kept) touch(n);
    EXPECT_EQ(remove_stale(), static_cast<int>(stale.size()));
    EXPECT_EQ(files(), kept);
}

// A file of this program's own making that belongs to another user is not
// this run's to remove.
TEST_F(StaleTempFiles, AnotherUsersFileStays) {
    const std::string name = stale_temp_files_test_make(dir_, "e", ".csv");
    if (::chown((dir_ / name).c_str(), 54321, 54321) != 0)
        GTEST_SKIP() << "files cannot be given to another user here";
    EXPECT_EQ(remove_stale(), 0);
    EXPECT_EQ(files(), std::set<std::string>{name});
}

// A second writer at work in the same library: its temporary file is held
// by its own lock for as long as it is open, and stays; once its owner is
// gone (the descriptor closed, as at a kill) the file is stale.
TEST_F(StaleTempFiles, ALiveWritersFileStays) {
    std::string path;
    int fd = -1;
    host::data::TempFileMark mark;
    ASSERT_EQ(host::data::make_temp(dir_, "e", ".csv", &path, &fd, &mark), "");
    const std::string name = fs::path(path).filename();
    EXPECT_EQ(remove_stale(), 0);
    EXPECT_EQ(files(), std::set<std::string>{name});

    // A file made here that another writer holds locked.
    std::string other_path;
    int other = -1;
    host::data::TempFileMark other_mark;
    ASSERT_EQ(host::data::make_temp(dir_, "s", ".meta.json", &other_path, &other, &other_mark), "");
    const std::string other_name = fs::path(other_path).filename();
    EXPECT_EQ(remove_stale(), 0);
    EXPECT_EQ(files(), (std::set<std::string>{name, other_name}));

    ::close(fd);
    ::close(other);
    mark.forget();
    other_mark.forget();
    EXPECT_EQ(remove_stale(), 2);
    EXPECT_TRUE(files().empty());
}

// A destination's name close to the longest one the file system takes (a
// report of 250 bytes) is valid, and so must its temporary file be: the
// destination's part of the temporary name is cut short, never inside a
// character, and the name stays one this program knows as its own.
TEST_F(StaleTempFiles, ATemporaryFileOfALongNameFitsTheLimit) {
    const long limit = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 40);
    const size_t longest = static_cast<size_t>(limit);
    const std::string letters[] = {"r", "\xC3\xA9"};
    std::vector<TempFileToLeave> long_ones;
    for (const std::string& letter : letters) {
        std::string stem;
        while (stem.size() + letter.size() + 5 <= longest) stem += letter;
        long_ones.push_back({dir_, stem, ".json"});
    }
    const std::vector<fs::path> left = temp_files_left_by_killed_run(long_ones);
    std::set<std::string> made;
    for (size_t k = 0; k < left.size(); ++k) {
        const std::string& letter = letters[k];
        SCOPED_TRACE(long_ones[k].stem.size() + 5);
        const std::string name = left[k].filename();
        EXPECT_LE(name.size(), longest);
        EXPECT_EQ(name.rfind(".pelox-tmp." + letter + letter, 0), 0u) << name;
        // No character cut: every 0xC3 is followed by its 0xA9.
        for (size_t k = 0; k < name.size(); ++k) {
            if (static_cast<unsigned char>(name[k]) == 0xC3) {
                EXPECT_EQ(static_cast<unsigned char>(name[k + 1]), 0xA9) << k;
            }
        }
        made.insert(name);
    }
    EXPECT_EQ(files(), made);
    EXPECT_EQ(remove_stale(), 2);
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace pelox::test
