// Closing the path diagrams' folder: memory that runs out while the output
// manager closes it is said before the step stops.
#include <gtest/gtest.h>

#include <cstring>

#include "core/output/output_folders.h"
#include "output/pathdiagram/pathdiagram_phase.h"
#include "pelox_codes.h"
#include "tests/output_test_util.h"

namespace pelox::test {
namespace {

class DiagramFolder : public OutputTest {
  protected:
    int logged(int number) const {
        int n = 0;
        for (const host::LoggedMessage& m : host_->log().messages())
            n += m.catalogue == 352 && m.number == number ? 1 : 0;
        return n;
    }
};

TEST_F(DiagramFolder, AFolderClosedWithoutMemoryIsSaidBeforeTheStepStops) {
    const auto close_in_a_step = [&] {
        return run_as_step(*host_, [&] {
            std::memset(&ps_, 0, sizeof ps_);
            host_->instance()->slots[kSlotProcState] = &ps_;
            pelox::core::open_output_manager(&ps_);
            OUTOBJ* folder = nullptr;
            pelox::core::open_output_folder(&ps_, &folder, 0, "PathDiagram", 4679);
            ASSERT_NE(folder, nullptr);
            output::close_path_diagram_folder(&folder);
            EXPECT_EQ(folder, nullptr);
        });
    };
    const host::StepResult closed = close_in_a_step();
    EXPECT_FALSE(closed.stopped);
    EXPECT_EQ(logged(1515), 0);

    host_->fail_service("output-memory:release", 1);
    const host::StepResult failed = close_in_a_step();
    EXPECT_TRUE(failed.stopped);
    EXPECT_EQ(failed.rc, RC_MEMORY);
    EXPECT_EQ(logged(1515), 1);

    // Another failure of the release stops the step without the warning.
    host_->fail_service("output:release", 1);
    const host::StepResult other = close_in_a_step();
    EXPECT_TRUE(other.stopped);
    EXPECT_EQ(other.rc, RC_HOST_FAILURE);
    EXPECT_EQ(logged(1515), 1);
}

}  // namespace
}  // namespace pelox::test
