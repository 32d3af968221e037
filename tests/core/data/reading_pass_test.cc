// Who closes the variable list of a reading pass: the pass closes the list it
// opened, and never one it reads through for another owner or released.
#include "core/data/reading_pass.h"

#include <vector>

#include "tests/host/data/data_fixture.h"

using pelox::core::host_close_var_list;
using pelox::core::ReadingPass;

namespace pelox::test {
namespace {

using ReadingPassTest = DataTest;

// Reads every observation of the list's data set through a pass over it.
std::vector<double> read_through(HOSTDS* ds, VARLIST* list, const double& value) {
    ReadingPass pass;
    pass.over(ds, list);
    pass.rewind();
    std::vector<double> got;
    while (pass.next()) {
        if (pass.fetch() != 0) break;
        got.push_back(value);
    }
    return got;
}

TEST_F(ReadingPassTest, AReleasedListOutlivesItsPassesUntilItsOwnerClosesIt) {
    write_file("r.csv", "v\n1\n2\n");
    HOSTDS* ds = input("r");
    double v = 0.0;
    VARLIST* list = nullptr;
    {
        ReadingPass pass;
        ASSERT_EQ(pass.open(ds, 1), 0);
        ASSERT_EQ(pass.bind(1, &v, 8), 0);
        ASSERT_EQ(pass.end_binding(), 0);
        list = pass.release();
    }
    // Two passes through the list, each ended, as the readers of one model
    // data set take turns with it.
    EXPECT_EQ(read_through(ds, list, v), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(read_through(ds, list, v), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(host_close_var_list(list), 0);
    EXPECT_EQ(count_messages(230, 111), 0);  // no call on a closed list

    // A pass closes the list it opened itself.
    VARLIST* own = nullptr;
    {
        ReadingPass pass;
        ASSERT_EQ(pass.open(ds, 1), 0);
        own = pass.list();
    }
    EXPECT_EQ(host_close_var_list(own), hostdata::kBadHandle);
}

}  // namespace
}  // namespace pelox::test
