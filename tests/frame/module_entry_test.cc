// The module's exports and records, the host bindings' used flags, and the
// step's end: status macro variables, the end-of-step callback, FP faults.
#include <cstring>

#include "core/host/host_bindings.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::core;
using pelox::frame::setup_procedure_task;

namespace pelox::test {
namespace {

using FrameEntryTest = FrameTest;

// The array is four words longer than the record and filled with a marker. A write past word 25
// would destroy a marker, and a word left unset would still hold one where null is expected.
TEST_F(FrameEntryTest, VersionRecordFillsExactly26Words) {
    void* words[30];
    for (auto& w : words) w = reinterpret_cast<void*>(0x5A5A);
    EXPECT_EQ(hvvercn1(words), 0);
    for (int k = 0; k < 16; ++k) EXPECT_NE(words[k], nullptr) << "word " << k;
    for (int k = 16; k < 26; ++k) EXPECT_EQ(words[k], nullptr) << "word " << k;
    for (int k = 26; k < 30; ++k)
        EXPECT_EQ(words[k], reinterpret_cast<void*>(0x5A5A)) << "word " << k;
    // Word 12 is the 65-character hot-fix tag field.
    const char* tag = static_cast<const char*>(words[12]);
    EXPECT_EQ(std::strlen(tag), 65u);
    // The prefix takes 26 of the 65 characters, which leaves 39 for the rest of the field.
    EXPECT_EQ(std::strncmp(tag, "QEL_VERSION_HOTFIX_NUMBER=", 26), 0);
}

// SetUp has already called mcn_main once, so this also checks that a repeated call returns a
// complete record.
TEST_F(FrameEntryTest, ImageInformationAndModuleTable) {
    const IMAGEINFO* info = mcn_main(host_.ctx(), nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(info);
    // The 22 visible characters are followed by two null bytes; memcmp is used because a string
    // comparison would stop at the first of them.
    EXPECT_EQ(std::memcmp(bytes, "QEL_Image_Information=\0\0", 24), 0);
    EXPECT_EQ(info->magic, 0xB0BDEBEDu);
    EXPECT_EQ(info->eight, 8u);
    EXPECT_STREQ(info->version_code, "001");
    // This word holds the address of the record's own table field, not of the table.
    EXPECT_EQ(info->table_word, &info->table);
    const MODULETABLE* t = info->table;
    EXPECT_EQ(t->zero, 0);
    EXPECT_EQ(t->all_ones, 0xFFFF);
    EXPECT_EQ(t->size_a, 1024u);
    EXPECT_EQ(t->size_b, 1024u);
    EXPECT_STREQ(t->name, "qelpelox");
    EXPECT_EQ(t->entry, &procedure_main);
    EXPECT_EQ(t->kind, 3u);
    EXPECT_EQ(t->number, 9683u);
    EXPECT_EQ(t->stamp, 0x00438987u);
    EXPECT_EQ(t->level, 15u);
    EXPECT_EQ(t->count, 3u);
    EXPECT_EQ(t->routines[1], reinterpret_cast<void*>(&host_get_option_number));
    EXPECT_EQ(g_hostctx, host_.ctx());
    EXPECT_EQ(g_kernelsvc, host_.ctx()->kernel);
}

// The used flag records that a service was called, not that it succeeded, so both calls are made
// to fail.
TEST_F(FrameEntryTest, FailingServiceStillMarksItsGroupUsed) {
    uint8_t* used = host_.ctx()->used;
    // Clears the flags so that calls made during set-up cannot satisfy the checks.
    std::memset(used, 0, hostsvc::kGroupCount);
    char buf[8];
    EXPECT_LT(host_get_option_by_id(1, buf, sizeof buf), 0);  // no such option: the call fails
    EXPECT_EQ(used[hostsvc::kGroupEnv], 1);
    EXPECT_EQ(used[hostsvc::kGroupText], 0);
    // Makes the next call of this service fail, once.
    host_.fail_service("open_statement_session", 1);
    int32_t failed = 0, errors = 0;
    // The first argument points to the flag that receives the failure; the other sixteen stay
    // null.
    void* args[17] = {&failed};
    host_open_statement_session(args, nullptr, &errors, nullptr);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(used[hostsvc::kGroupCompiler], 1);
}

// Drivers standing in for the phases.
void stop_with_spec_error(PROCSTATE* ps) {
    // Sets the return code in PROCSTATE as well as passing it to the stop call; the next driver
    // passes it to the call alone.
    ps->rc = RC_SPECIFICATION;
    host_stop_step(RC_SPECIFICATION, 0);
}
// The callback takes no arguments, so a global is its way to report back, and the test resets it
// before the step.
int g_callbacks = 0;
void count_callback() { ++g_callbacks; }
void register_and_stop(PROCSTATE*) {
    host_register_end_callback(&count_callback);
    host_stop_step(RC_SPECIFICATION, 0);
}
void divide_by_zero(PROCSTATE*) {
    // volatile keeps the division from being folded at compile time, so it takes place inside the
    // step where the trap can see it.
    volatile double zero = 0.0;
    volatile double x = 1.0 / zero;
    (void)x;
}
void do_nothing(PROCSTATE*) {}

// A stop requested by the driver reaches the caller as both a return code and the stopped flag,
// and the step's end still sets the macro variables. The second run shows that the registered
// callback also runs, exactly once.
TEST_F(FrameEntryTest, StopWithSpecificationErrorRunsCallbackOnce) {
    const host::StepResult r = run_step(&stop_with_spec_error);
    EXPECT_EQ(r.rc, RC_SPECIFICATION);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(macro("PELOX_RC"), "SPEC_PROBLEM");
    EXPECT_EQ(macro("PELOX_OPT"), "OPT_OK");

    g_callbacks = 0;
    run_step(&register_and_stop);
    EXPECT_EQ(g_callbacks, 1);
}

TEST_F(FrameEntryTest, EmptyStepReportsNoProblem) {
    const host::StepResult r = run_step(&do_nothing);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(macro("PELOX_RC"), "NO_PROBLEM");
    EXPECT_EQ(macro("PELOX_SE"), "SE_OK");
    EXPECT_EQ(macro("PELOX_HESS"), "HESS_OK");
}

// With traps on, the division ends the step as an OTHER problem. The second step on the same host
// shows that neither the fault nor its return code carries over.
TEST_F(FrameEntryTest, FloatingPointFaultEndsOnlyThatStep) {
    const host::StepResult r = run_step(&divide_by_zero);
    EXPECT_EQ(r.rc, RC_OTHER);
    EXPECT_EQ(r.fault, "floating-point division by zero");
    EXPECT_EQ(macro("PELOX_RC"), "OTHER_PROBLEM");
    bool named = false;
    // Searches all log lines, so the test does not depend on where the message stands or on its
    // full wording.
    for (const std::string& line : host_.log().lines())
        named |= line.find("division by zero") != std::string::npos;
    EXPECT_TRUE(named);

    const host::StepResult next = run_step(&do_nothing);
    EXPECT_EQ(next.rc, 0);
    EXPECT_EQ(macro("PELOX_RC"), "NO_PROBLEM");
}

// With traps off the division yields infinity, as IEEE arithmetic defines, and the driver returns
// normally.
TEST_F(FrameEntryTest, FaultsAreMaskedWhenTrapsAreOff) {
    const host::StepResult r = run_step(&divide_by_zero, /*traps=*/false);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.fault, "");
}

TEST_F(FrameEntryTest, SessionThatCannotOpenIsAFailure) {
    // The return code is still 0 when the session fails to open; the step
    // must not report that as success.
    host_.fail_service("open_statement_session", 1);
    // The driver does nothing, so the return code can come only from the failed session.
    const host::StepResult r = run_step(&do_nothing);
    EXPECT_EQ(r.rc, RC_OTHER);
    EXPECT_EQ(macro("PELOX_RC"), "OTHER_PROBLEM");
}

// The status macro variables for each return code and status bit.
struct StatusCase {
    int rc;
    uint8_t status_bits;  // options byte 65
    int method;
    // With 0 independent parameters the standard error and Hessian problems are not reported, as
    // the sixth row of the table shows.
    int indep;
    bool hessian;
    const char* pelox_rc;
    const char* opt;
    const char* se;
    const char* hess;
};

// Drivers are plain function pointers that receive only PROCSTATE, so the current case reaches
// them through a global.
StatusCase g_case;
// Must outlive the driver: the status byte is read through ps->options after the driver has
// returned.
STMTNODE g_options;

void apply_case(PROCSTATE* ps) {
    // Starts from a zeroed node, so no bit from the previous case remains.
    g_options = STMTNODE{};
    stmt_byte(&g_options, kOptByteStatus) = g_case.status_bits;
    ps->options = &g_options;
    ps->method = g_case.method;
    ps->indep_parm_count = g_case.indep;
    ps->hessian_problem = g_case.hessian ? 1 : 0;
    ps->rc = g_case.rc;
}

// The rows pin three rules. A nonzero return code resets the other three variables to OK. A failed
// standard error counts for ML but not for ULS or DWLS, nor without independent parameters. A
// Hessian problem is held back in the same cases, but shows for GLS with 3 parameters.
TEST_F(FrameEntryTest, StatusMacroTable) {
    const uint8_t opt = kStatusOptFailed, se = kStatusSeFailed;
    const StatusCase cases[] = {
        {0, 0, METHOD_ML, 5, false, "NO_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {0, opt, METHOD_ML, 5, false, "NO_PROBLEM", "OPT_FAIL", "SE_OK", "HESS_OK"},
        {0, se, METHOD_ML, 5, false, "NO_PROBLEM", "OPT_OK", "SE_FAIL", "HESS_OK"},
        {0, se, METHOD_ULS, 5, false, "NO_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {0, se, METHOD_DWLS, 5, true, "NO_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {0, se, METHOD_ML, 0, true, "NO_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {0, 0, METHOD_GLS, 3, true, "NO_PROBLEM", "OPT_OK", "SE_OK", "HESS_MP"},
        {2000, opt | se, METHOD_ML, 5, true, "SPEC_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {3000, 0, METHOD_ML, 5, false, "SYNTAX_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {108, 0, METHOD_ML, 5, false, "DATA_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {1008, 0, METHOD_ML, 5, false, "DATA_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {1016, 0, METHOD_ML, 5, false, "MEM_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {120, 0, METHOD_ML, 5, false, "OTHER_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {999, 0, METHOD_ML, 5, false, "OTHER_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {1012, 0, METHOD_ML, 5, false, "OTHER_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {1020, 0, METHOD_ML, 5, false, "OTHER_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
        {9999, 0, METHOD_ML, 5, false, "OTHER_PROBLEM", "OPT_OK", "SE_OK", "HESS_OK"},
    };
    for (const StatusCase& c : cases) {
        g_case = c;
        const host::StepResult r = run_step(&apply_case);
        EXPECT_EQ(r.rc, c.rc);
        // Names the row in a failure text, since the cases all run through the same checks.
        const std::string what = "rc " + std::to_string(c.rc) + " bits " +
                                 std::to_string(c.status_bits) + " method " + method_name(c.method);
        EXPECT_EQ(macro("PELOX_RC"), c.pelox_rc) << what;
        EXPECT_EQ(macro("PELOX_OPT"), c.opt) << what;
        EXPECT_EQ(macro("PELOX_SE"), c.se) << what;
        EXPECT_EQ(macro("PELOX_HESS"), c.hess) << what;
    }
}

// Earlier BY groups' failures, with the last run's status bits clear.
BYGROUPSTATUS g_by;
void apply_by_case(PROCSTATE* ps) {
    apply_case(ps);
    // Added on top of apply_case, whose status bits are 0 here, so a reported failure can come
    // only from the BY-group counts.
    ps->by_status = g_by;
}

// Failures of earlier BY groups must show even when the last run was successful, yet a nonzero
// return code still hides them, as in the last row.
TEST_F(FrameEntryTest, EarlierByGroupsCountTowardTheStatus) {
    struct ByCase {
        int rc;
        int method;
        int32_t opt_failed, se_failed, hessian_problems;
        const char *opt, *se, *hess;
    };
    const ByCase cases[] = {
        {0, METHOD_ML, 1, 1, 0, "OPT_FAIL", "SE_FAIL", "HESS_OK"},
        {0, METHOD_ML, 0, 1, 0, "OPT_OK", "SE_FAIL", "HESS_OK"},
        {0, METHOD_GLS, 0, 0, 1, "OPT_OK", "SE_OK", "HESS_MP"},
        {2000, METHOD_ML, 1, 1, 1, "OPT_OK", "SE_OK", "HESS_OK"},
    };
    for (const ByCase& c : cases) {
        // Five independent parameters keep the standard error and Hessian reports enabled. The
        // expected texts stay empty because this test takes them from ByCase.
        g_case = StatusCase{c.rc, 0, c.method, 5, false, "", "", "", ""};
        g_by = BYGROUPSTATUS{};
        g_by.count = 3;
        // Counts optimization and standard error failures only: the first row gives 1 + 1 > 0 and
        // so 1, while the GLS row with just a Hessian problem gives 0.
        g_by.failed = c.opt_failed + c.se_failed > 0 ? 1 : 0;
        g_by.opt_failed = c.opt_failed;
        g_by.se_failed = c.se_failed;
        g_by.hessian_problems = c.hessian_problems;
        run_step(&apply_by_case);
        const std::string what = "rc " + std::to_string(c.rc) + " " + method_name(c.method);
        EXPECT_EQ(macro("PELOX_OPT"), c.opt) << what;
        EXPECT_EQ(macro("PELOX_SE"), c.se) << what;
        EXPECT_EQ(macro("PELOX_HESS"), c.hess) << what;
    }
}

void timed_step(PROCSTATE* ps) {
    g_options = STMTNODE{};
    stmt_byte(&g_options, kOptByteTiming) = kTimingBit;
    ps->options = &g_options;
}

// Both steps write to the same log, which is not cleared between them, so a total of 1 means the
// step without the timing bit added nothing.
TEST_F(FrameEntryTest, ElapsedTimeMessageOnlyWithTimingBit) {
    run_step(&do_nothing);
    run_step(&timed_step);
    int count = 0;
    for (const host::LoggedMessage& m : host_.log().messages()) {
        if (m.catalogue == 352 && m.number == 2003) {
            ++count;
            // Ties the message to the second step, which is the latest one run on this host.
            EXPECT_EQ(m.step, host_.step().number);
            EXPECT_FALSE(m.missing_text);
        }
    }
    EXPECT_EQ(count, 1);
}

// The DEBUG text is searched for syn and sem anywhere and in either case: xsynx sets the first
// switch, SEMANTIC the second, and Syn sem both.
TEST_F(FrameEntryTest, DebugTextSetsParserSwitches) {
    struct Case {
        const char* debug;
        int syn, sem;
    };
    const Case cases[] = {
        {"        ", 0, 0}, {"xsynx", 1, 0}, {"zmaprint SEMANTIC", 0, 1}, {"Syn sem", 1, 1}};
    for (const Case& c : cases) {
        host_.set_option("DEBUG", c.debug);
        // The set-up routine is called outside a step here, so PROCSTATE has to be published by
        // hand first, anew for each case.
        bare_procstate();
        setup_procedure_task();
        auto* pr = static_cast<PARSEREC*>(host_.instance()->slots[kSlotParseRec]);
        // Fatal, because the checks below read through the pointer.
        ASSERT_NE(pr, nullptr);
        EXPECT_EQ(pr->syn, c.syn) << c.debug;
        EXPECT_EQ(pr->sem, c.sem) << c.debug;
        EXPECT_EQ(pr->page[0], 132);
    }
}

}  // namespace
}  // namespace pelox::test
