// The reading protocol through the module's reading pass: bindings to
// buffers and to block rows, positioning, read statuses, and seeking
// through byte copies of observation references.
#include <bit>
#include <cstring>
#include <vector>

#include "core/data/missing.h"
#include "core/data/reading_pass.h"
#include "tests/host/data/data_fixture.h"

using pelox::core::host_fetch_variables;
using pelox::core::host_position_data_set;
using pelox::core::observation_record_size;
using pelox::core::ReadingPass;

namespace pelox::test {
namespace {

using ReadingTest = DataTest;

// Gives the bit pattern, so that a missing value is checked for its exact letter, which
// floating-point equality could not do.
uint64_t bits_reading(double d) { return std::bit_cast<uint64_t>(d); }

// One variable may be bound to several buffers and several variables to one buffer: each fetch
// fills every binding, and where two share a buffer the one bound last is what remains.
TEST_F(ReadingTest, BuffersTakeValuesTextsCutOrPaddedAndSharedBuffersTheLastBound) {
    // The .C in column a is a missing value that keeps its letter; the column stays numeric.
    write_file("r.csv", "a,b,name\n1,10,short\n2,20,a much longer text\n.C,30,x\n");
    HOSTDS* ds = input("r");
    ReadingPass pass;
    ASSERT_EQ(pass.open(ds, 4), 0);
    double a = 0, shared = 0;
    char name8[8];
    char name20[20];
    ASSERT_EQ(pass.bind(1, &a, 8), 0);
    ASSERT_EQ(pass.bind(1, &shared, 8), 0);
    ASSERT_EQ(pass.bind(2, &shared, 8), 0);  // b overwrites a in the shared buffer
    ASSERT_EQ(pass.bind(3, name8, 8), 0);
    ASSERT_EQ(pass.bind(3, name20, 20), 0);
    ASSERT_EQ(pass.end_binding(), 0);
    ASSERT_EQ(pass.rewind(), 0);

    std::vector<std::string> got8, got20;
    std::vector<uint64_t> as;
    std::vector<double> shareds;
    while (pass.next()) {
        ASSERT_EQ(pass.fetch(), 0);
        as.push_back(bits_reading(a));
        shareds.push_back(shared);
        // The text buffers are filled to their full width with no terminating NUL, so the length
        // has to be given here.
        got8.emplace_back(name8, 8);
        got20.emplace_back(name20, 20);
    }
    // next returns false both at the end and on a failed read; only the status tells them apart.
    EXPECT_EQ(pass.read_status(), hostdata::kReadEndOfData);
    ASSERT_EQ(as.size(), 3u);
    EXPECT_EQ(as[0], bits_reading(1.0));
    EXPECT_EQ(as[2], missing_letter_bits('C'));
    EXPECT_EQ(shareds, (std::vector<double>{10, 20, 30}));
    // The 18 characters of the second name are cut to 8 in name8 and padded with two blanks to 20
    // in name20.
    EXPECT_EQ(got8, (std::vector<std::string>{"short   ", "a much l", "x       "}));
    EXPECT_EQ(got20[1], "a much longer text  ");

    // Position 66 starts the data set again.
    ASSERT_EQ(pass.rewind(), 0);
    ASSERT_TRUE(pass.next());
    pass.fetch();
    EXPECT_EQ(a, 1.0);
    // The list is kept from before the close, so that the fetch below presents a handle that is no
    // longer open.
    VARLIST* closed = pass.list();
    pass.close();
    EXPECT_EQ(host_fetch_variables(closed, nullptr), hostdata::kBadHandle);
}

TEST_F(ReadingTest, BlockModeFillsOneRowOfEachColumnPerFetch) {
    write_file("b.csv", "x,y,f\n1,2,3\n4,5,6\n7,8,9\n10,11,12\n13,14,15\n");
    constexpr int kRows = 4;  // rows per block
    constexpr int kCols = 3;
    HOSTDS* ds = input("b");
    ReadingPass pass;
    ASSERT_EQ(pass.open(ds, kCols), 0);
    // Offsets are in bytes: with four rows of 8-byte doubles the columns start at 0, 32 and 64.
    for (int k = 0; k < kCols; ++k)
        ASSERT_EQ(pass.bind_at_offset(k + 1, int64_t{8} * kRows * k), 0);
    ASSERT_EQ(pass.end_binding(), 0);
    pass.rewind();
    std::vector<double> block(kRows * kCols, -1.0);
    std::vector<std::vector<double>> blocks;
    int row = 0;
    while (pass.next()) {
        // Moving the base by one double per row puts column k of row r at index r + 4k: the 5 of
        // the second record lands at 1 + 4 = 5.
        ASSERT_EQ(pass.fetch(block.data() + row), 0);
        if (++row == kRows) {
            blocks.push_back(block);
            row = 0;
        }
    }
    // The fifth record starts a second block that never fills, so it is stored here. Its rows 1 to
    // 3 still hold values of the first block, which is why only row 0 of each column is checked
    // below.
    blocks.push_back(block);
    // Columns are contiguous: x of rows 0..3, then y, then f.
    EXPECT_EQ(blocks[0], (std::vector<double>{1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12}));
    EXPECT_EQ(blocks[1][0], 13.0);
    EXPECT_EQ(blocks[1][kRows], 14.0);
    EXPECT_EQ(blocks[1][2 * kRows], 15.0);
    // A list bound by offset needs the base address.
    EXPECT_EQ(pass.rewind(), 0);
    ASSERT_TRUE(pass.next());
    EXPECT_EQ(pass.fetch(nullptr), hostdata::kBadArgument);
}

TEST_F(ReadingTest, SeekThroughByteCopiesOfReferences) {
    write_file("s.csv", "v\n0.5\n1.5\n2.5\n3.5\n");
    write_file("other.csv", "v\n9\n");
    HOSTDS* ds = input("s");
    const int size = observation_record_size(ds);
    ASSERT_GT(size, 0);
    ReadingPass pass;
    double v = 0;
    ASSERT_EQ(pass.open(ds, 1), 0);
    pass.bind(1, &v, 8);
    pass.end_binding();
    pass.rewind();
    // Copy the references back to back, the way case data are stored.
    std::vector<unsigned char> store;
    while (pass.next()) {
        const auto* r = static_cast<const unsigned char*>(pass.current());
        store.insert(store.end(), r, r + size);
    }
    ASSERT_EQ(store.size(), 4u * static_cast<size_t>(size));
    // Going backwards, after the pass has already reached its end, makes each value depend on the
    // seek and not on reading order: k = 3 must give 3.5.
    for (int k = 3; k >= 0; --k) {
        ASSERT_TRUE(pass.seek(store.data() + static_cast<size_t>(k) * size)) << k;
        ASSERT_EQ(pass.fetch(), 0);
        EXPECT_EQ(v, 0.5 + k);
    }
    // A reference of another data set, or garbage, is not an observation here.
    ReadingPass other;
    other.open(input("other"), 1);
    other.end_binding();
    other.rewind();
    ASSERT_TRUE(other.next());
    std::vector<unsigned char> foreign(static_cast<const unsigned char*>(other.current()),
                                       static_cast<const unsigned char*>(other.current()) + size);
    EXPECT_FALSE(pass.seek(foreign.data()));
    std::vector<unsigned char> garbage(static_cast<size_t>(size), 0xAB);
    EXPECT_FALSE(pass.seek(garbage.data()));
    EXPECT_FALSE(pass.seek(nullptr));
}

TEST_F(ReadingTest, AFailedReadEndsThePassAndIsReported) {
    write_file("f.csv", "v\n1\n2\n3\n");
    ReadingPass pass;
    double v = 0;
    pass.open(input("f"), 1);
    pass.bind(1, &v, 8);
    pass.end_binding();
    pass.rewind();
    ASSERT_TRUE(pass.next());
    // Armed only after the first record was read, so the failure strikes with two records still to
    // come and cannot be mistaken for the end of the data.
    host_.fail_service("data_read", 1);
    EXPECT_FALSE(pass.next());
    EXPECT_EQ(pass.read_status(), hostdata::kReadFailed);
    EXPECT_EQ(count_messages(230, 103), 1);
    // The failed read leaves no current observation, although an earlier one was read.
    EXPECT_EQ(pass.fetch(), hostdata::kNoObservation);
}

TEST_F(ReadingTest, MisusedCallsAreRefusedWithAMessage) {
    write_file("m.csv", "n,t\n1,a\n");
    ReadingPass pass;
    pass.open(input("m"), 2);
    char small[4];
    double d;
    EXPECT_EQ(pass.bind(1, small, 4), hostdata::kBadArgument);  // a double needs 8 bytes
    EXPECT_EQ(pass.bind(3, &d, 8), hostdata::kBadArgument);     // no third variable
    // Bindings must be ended before a fetch, and this pass never calls end_binding.
    EXPECT_EQ(pass.fetch(), hostdata::kWrongState);             // binding not ended
    EXPECT_EQ(host_position_data_set(pass.data_set(), 99), hostdata::kBadArgument);
    // One message for each of the four refused calls above.
    EXPECT_EQ(count_messages(230, 111), 4);
}

}  // namespace
}  // namespace pelox::test
