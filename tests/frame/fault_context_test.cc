// The report of a trap that unwinds through the data phase of a group: the
// phase and the largest standard deviation of the group's variables, by
// name (a trap is stood in for by the host's own FloatFault).
#include "frame/fault_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>

#include "grouprec.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "host/step/host.h"
#include "tests/frame/frame_fixture.h"

namespace pelox::test {
namespace {

using FaultContextTest = FrameTest;

constexpr int kFaultWithLargestDeviation = 8906;
constexpr int kFaultInPhase = 8862;
constexpr int kFaultWithSmallestDeviation = 8972;

NAMEREF fault_name(const char* text) {
    return NAMEREF{text, static_cast<int32_t>(std::char_traits<char>::length(text)), 0};
}

// The group the driver's data phase runs under.
GROUPREC g_fault_group{};

void trap_in_data_phase(PROCSTATE* ps) {
    const pelox::frame::FaultContext fault(ps, &g_fault_group);
    throw host::FloatFault{"floating-point overflow"};
}

TEST_F(FaultContextTest, ATrapInTheDataPhaseNamesTheLargestStandardDeviation) {
    NAMEREF vars[] = {fault_name("x1"), fault_name("x2")};
    NAMEREF partial[] = {fault_name("age")};
    // A missing value is passed over; a PARTIAL variable counts too.
    double sd[] = {1.5, missing_value(), -4e45};
    g_fault_group = GROUPREC{};
    g_fault_group.nvar = 2;
    g_fault_group.npartial = 1;
    g_fault_group.var_list = vars;
    g_fault_group.partial_list = partial;
    g_fault_group.std_devs_g = sd;
    const host::StepResult result = run_step(&trap_in_data_phase);
    EXPECT_EQ(result.fault, "floating-point overflow");
    int named = 0;
    for (const host::LoggedMessage& m : host_.log().messages()) {
        if (m.catalogue != 352 || m.number != kFaultWithLargestDeviation) continue;
        ++named;
        EXPECT_FALSE(m.missing_text);
        ASSERT_EQ(m.args.size(), 3u);
        EXPECT_EQ(m.args[0], "the statistics of the data were computed");
        EXPECT_EQ(m.args[1], "-4e+45");
        EXPECT_EQ(m.args[2], "age");
    }
    EXPECT_EQ(named, 1);

    // Data of a tiny scale: the smallest deviation lies farther from 1 than
    // the largest, and is named (a constant variable's 0 is passed over).
    double tiny[] = {2e-160, 0.0, 3e-158};
    g_fault_group.std_devs_g = tiny;
    host_.log().clear();
    run_step(&trap_in_data_phase);
    int smallest = 0;
    for (const host::LoggedMessage& m : host_.log().messages()) {
        EXPECT_NE(m.number, kFaultWithLargestDeviation);
        if (m.catalogue != 352 || m.number != kFaultWithSmallestDeviation) continue;
        ++smallest;
        ASSERT_EQ(m.args.size(), 3u);
        EXPECT_EQ(m.args[1], "2e-160");
        EXPECT_EQ(m.args[2], "x1");
    }
    EXPECT_EQ(smallest, 1);

    // Before the standard deviations exist the phase alone is named.
    g_fault_group.std_devs_g = nullptr;
    run_step(&trap_in_data_phase);
    int phase_only = 0;
    for (const host::LoggedMessage& m : host_.log().messages())
        if (m.catalogue == 352 && m.number == kFaultInPhase) ++phase_only;
    EXPECT_EQ(phase_only, 1);
}

void memory_runs_out_in_data_phase(PROCSTATE* ps) {
    pelox::frame::FaultContext fault(ps, &g_fault_group);
    fault.run([] { throw std::bad_alloc(); });
}

// An allocation that fails inside a context is no trap: the context reports
// nothing (once the statistics of the data were said to have trapped), and
// the step ends as out of memory, its status MEM_PROBLEM, with the host's
// message that says so.
TEST_F(FaultContextTest, ALackOfMemoryIsNoTrapAndEndsTheStepAsOutOfMemory) {
    NAMEREF vars[] = {fault_name("v8")};
    double sd[] = {0.954};
    g_fault_group = GROUPREC{};
    g_fault_group.nvar = 1;
    g_fault_group.var_list = vars;
    g_fault_group.std_devs_g = sd;
    const host::StepResult result = run_step(&memory_runs_out_in_data_phase);
    EXPECT_TRUE(result.out_of_memory);
    EXPECT_TRUE(result.fault.empty());
    EXPECT_EQ(result.rc, RC_MEMORY);
    EXPECT_EQ(macro("PELOX_RC"), "MEM_PROBLEM");
    int out_of_memory = 0;
    for (const host::LoggedMessage& m : host_.log().messages()) {
        EXPECT_FALSE(m.catalogue == 352 &&
                     (m.number == kFaultWithLargestDeviation ||
                      m.number == kFaultWithSmallestDeviation || m.number == kFaultInPhase))
            << m.text;
        if (m.catalogue == 352 && m.number == msg::kStepOutOfMemory) ++out_of_memory;
        EXPECT_FALSE(m.missing_text) << m.text;
    }
    EXPECT_EQ(out_of_memory, 1);
}

}  // namespace
}  // namespace pelox::test
