// Temporary files a killed run left: removed by the next run that writes
// there when they are of the system's own pattern and no live process holds
// them; a live writer's file, and every other file, stays.
#include "host/data/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/data/table.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMemberSuffixes[] = {".csv", ".meta.json"};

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

    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename());
        return out;
    }

    int remove_stale() {
        return host::data::remove_stale_temp_files(dir_, kMemberSuffixes,
                                                   host::data::valid_member_name);
    }

    fs::path dir_;
};

TEST_F(StaleTempFiles, OnlyTheSystemsOwnPatternIsRemoved) {
    const std::set<std::string> stale = {".e.csv.AbC123", ".m.meta.json.x1Y2z3",
                                         ".Long_member_2.csv.000000"};
    const std::set<std::string> kept = {
        ".e.csv.tmp",      // the random part is not six letters or digits
        ".e.csv.AbC12",    // five
        ".e.csv.AbC-12",   // not letters or digits
        "e.csv.AbC123",    // not hidden
        ".e.txt.AbC123",   // not a data-set file
        ".1e.csv.AbC123",  // not a member name
        ".bad name.csv.AbC123", ".keep", "e.csv", "e.meta.json",
    };
    for (const std::string& n : stale) touch(n);
    for (const std::string& n : kept) touch(n);
    EXPECT_EQ(remove_stale(), static_cast<int>(stale.size()));
    EXPECT_EQ(files(), kept);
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

    // A file of the pattern that another process holds locked.
    touch(".s.meta.json.LIVE01");
    const int other = ::open((dir_ / ".s.meta.json.LIVE01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(remove_stale(), 0);
    EXPECT_EQ(files(), (std::set<std::string>{name, ".s.meta.json.LIVE01"}));

    ::close(fd);
    ::close(other);
    mark.forget();
    EXPECT_EQ(remove_stale(), 2);
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace pelox::test
