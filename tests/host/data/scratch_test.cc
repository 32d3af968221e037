// Scratch files: private and unlinked, zeros past what was written, 64-bit
// positions, 1-based far positions, and failures as statuses.
#include <cstdlib>
#include <limits>
#include <vector>

#include "host/data/data_state.h"
#include "tests/host/data/data_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

class ScratchTest : public DataTest {
  protected:
    void SetUp() override {
        DataTest::SetUp();
        // Scratch files go to TMPDIR: here the test's own directory, so that
        // it can see that none of them has a name.
        const char* old = std::getenv("TMPDIR");
        old_tmpdir_ = old != nullptr ? old : "";
        had_tmpdir_ = old != nullptr;
        setenv("TMPDIR", work_.c_str(), 1);
    }
    void TearDown() override {
        if (had_tmpdir_) {
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        DataTest::TearDown();
    }
    std::string old_tmpdir_;
    bool had_tmpdir_ = false;
};

TEST_F(ScratchTest, ReadsPastWhatWasWrittenGiveZerosAndCloseLeavesNoFile) {
    unsigned char block[240] = {};
    SCRATCHFILE* f = nullptr;
    ASSERT_EQ(host_open_scratch_file(&f, block), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(files().empty()) << "a scratch file has no name";

    const double out[3] = {1.5, -2.25, 1e-300};
    ASSERT_EQ(host_seek_scratch_file(f, 0), 0);
    ASSERT_EQ(host_write_scratch_file(f, out, sizeof out), 0);
    double in[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(host_seek_scratch_file(f, 0), 0);
    ASSERT_EQ(host_read_scratch_file(f, in, sizeof in), 0);
    EXPECT_EQ(std::vector<double>(in, in + 5), (std::vector<double>{1.5, -2.25, 1e-300, 0, 0}));

    // Far positions count from 1; seeking past the end extends with zeros.
    ASSERT_EQ(host_seek_scratch_file_far(f, 9.0), 0);
    double one = 0;
    ASSERT_EQ(host_read_scratch_file(f, &one, 8), 0);
    EXPECT_EQ(one, -2.25);
    ASSERT_EQ(host_seek_scratch_file_far(f, 1001.0), 0);
    ASSERT_EQ(host_write_scratch_file(f, &out[0], 8), 0);
    std::vector<double> gap(124, 7.0);
    ASSERT_EQ(host_seek_scratch_file(f, 8), 0);
    ASSERT_EQ(host_read_scratch_file(f, gap.data(), 8 * 124), 0);
    EXPECT_EQ(gap[0], -2.25);
    EXPECT_EQ(gap[2], 0.0);
    EXPECT_EQ(gap[123], 0.0);

    ASSERT_EQ(host_close_scratch_file(f, 1), 0);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(host_write_scratch_file(f, out, 8), hostdata::kScratchFailed)
        << "a closed file is refused";
}

TEST_F(ScratchTest, PositionsBeyondFourGigabytes) {
    SCRATCHFILE* f = nullptr;
    ASSERT_EQ(host_open_scratch_file(&f, nullptr), 0);
    const int64_t far = int64_t{5} << 30;  // 5 GiB: a sparse extent
    const double v = 3.75;
    ASSERT_EQ(host_seek_scratch_file_far(f, static_cast<double>(far) + 1.0), 0);
    ASSERT_EQ(host_write_scratch_file(f, &v, 8), 0);
    double back = 0;
    ASSERT_EQ(host_seek_scratch_file(f, far), 0);
    ASSERT_EQ(host_read_scratch_file(f, &back, 8), 0);
    EXPECT_EQ(back, 3.75);
    EXPECT_EQ(host_close_scratch_file(f, 1), 0);
}

TEST_F(ScratchTest, FailuresAreStatusesWithAMessage) {
    SCRATCHFILE* f = nullptr;
    ASSERT_EQ(host_open_scratch_file(&f, nullptr), 0);
    for (double bad : {0.0, -5.0, 1.5, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(host_seek_scratch_file_far(f, bad), hostdata::kScratchFailed) << bad;
    }
    host_.fail_service("scratch_write", 1);
    const double v = 1;
    EXPECT_EQ(host_write_scratch_file(f, &v, 8), hostdata::kScratchFailed);
    EXPECT_EQ(count_messages(230, 107), 6);
    host_.fail_service("scratch_open", 1);
    SCRATCHFILE* g = nullptr;
    EXPECT_EQ(host_open_scratch_file(&g, nullptr), hostdata::kScratchFailed);
    EXPECT_EQ(g, nullptr);
    // A file the step leaves open is closed when the step ends.
    host::data::end_data_step(host_, 0);
    EXPECT_EQ(host_read_scratch_file(f, nullptr, 0), hostdata::kScratchFailed);
}

}  // namespace
}  // namespace pelox::test
