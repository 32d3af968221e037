// Where a write lands: a descriptor's name (/dev/stdout, /dev/fd/N) ends a
// chain of links as the open file it names, never read as an ordinary link;
// and the one writer of data sets renames its pair over nothing but regular
// files, whatever stands there by the time it commits.
#include "host/data/write_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/data/output_file.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;
using host::data::FileKind;
using host::data::WriteTarget;

class WriteTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("pelox-target-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static WriteTarget target(const std::string& path) {
        WriteTarget t;
        std::string problem;
        EXPECT_TRUE(host::data::find_write_target(path, &t, &problem)) << problem;
        return t;
    }

    fs::path dir_;
};

TEST_F(WriteTargetTest, ADescriptorsNameEndsTheChainAsTheOpenFile) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string writer = std::to_string(ends[1]);
    // Links to a descriptor's name, the last one relative through /dev/fd.
    fs::create_symlink("/dev/fd/" + writer, dir_ / "to_pipe");
    fs::create_symlink("to_pipe", dir_ / "chain");
    const struct {
        std::string path;
        int number;
        FileKind kind;
    } cases[] = {
        {"/dev/fd/" + writer, ends[1], FileKind::kFifo},
        {"/proc/self/fd/" + writer, ends[1], FileKind::kFifo},
        {(dir_ / "chain").string(), ends[1], FileKind::kFifo},
        {"/dev/stdout", 1, host::data::file_kind([] {
             struct stat st;
             return ::fstat(1, &st) == 0 ? st.st_mode : mode_t{0};
         }())},
        // A descriptor that is not open: still a descriptor's name, with nothing there.
        {"/dev/fd/999999", 999999, FileKind::kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const WriteTarget t = target(c.path);
        EXPECT_TRUE(t.descriptor);
        EXPECT_TRUE(t.own_descriptor());
        EXPECT_EQ(t.number, c.number);
        EXPECT_EQ(t.kind, c.kind) << host::data::file_kind_name(t.kind);
        EXPECT_EQ(t.file,
                  "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(c.number));
    }
    // Two names of one descriptor are one file; another descriptor is not.
    EXPECT_TRUE(host::data::same_written_file("/dev/fd/" + writer, (dir_ / "chain").string()));
    EXPECT_FALSE(
        host::data::same_written_file("/dev/fd/" + writer, "/dev/fd/" + std::to_string(ends[0])));
    ::close(ends[0]);
    ::close(ends[1]);

    // Ordinary files: a name not yet taken, through a link, and a loop.
    fs::create_symlink("new.csv", dir_ / "to_new");
    const WriteTarget fresh = target((dir_ / "to_new").string());
    EXPECT_FALSE(fresh.descriptor);
    EXPECT_EQ(fresh.kind, FileKind::kNone);
    EXPECT_EQ(fs::path(fresh.file), fs::canonical(dir_) / "new.csv");
    fs::create_symlink("loop", dir_ / "loop");
    WriteTarget t;
    std::string problem;
    EXPECT_FALSE(host::data::find_write_target((dir_ / "loop").string(), &t, &problem));
    EXPECT_NE(problem.find("too many levels of symbolic links"), std::string::npos) << problem;
}

// The writer refuses to open over a file of the pair that is no regular file,
// and looks again as it commits: a FIFO put in the sidecar's place after the
// data were written is not renamed over; nothing is put in place, the FIFO
// stays a FIFO and no temporary file is left.
TEST_F(WriteTargetTest, TheWriterReplacesNothingButRegularFiles) {
    const std::string dir = dir_.string();
    ASSERT_EQ(::mkfifo((dir_ / "pipe.csv").c_str(), 0600), 0);
    host::data::OutputFile refused;
    const std::string why = refused.open(dir, "pipe");
    EXPECT_NE(why.find(dir + "/pipe.csv is a named pipe (FIFO)"), std::string::npos) << why;

    host::data::OutputFile late;
    ASSERT_EQ(late.open(dir, "est"), "");
    ASSERT_EQ(late.write("a\n1\n"), "");
    ASSERT_EQ(::mkfifo((dir_ / "est.meta.json").c_str(), 0600), 0);
    const std::string problem = late.commit("", "", {});
    EXPECT_NE(problem.find(dir + "/est.meta.json is a named pipe (FIFO)"), std::string::npos)
        << problem;
    EXPECT_TRUE(fs::is_fifo(dir_ / "est.meta.json"));
    EXPECT_FALSE(fs::exists(dir_ / "est.csv"));
    for (const auto& e : fs::directory_iterator(dir_)) {
        const std::string name = e.path().filename();
        EXPECT_TRUE(name == "pipe.csv" || name == "est.meta.json") << name;
    }
}

}  // namespace
}  // namespace pelox::test
