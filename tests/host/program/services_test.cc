// The statement-compiler services as the module calls them: the sequence of
// the parameter-table phase, the session's life within a step, failures
// injected in place of memory shortage, and lists the host did not make.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/procedure_main.h"
#include "host/step/step_runner.h"
#include "tests/host/program/program_fixture.h"

using namespace pelox::core;
using pelox::frame::procedure_step;

namespace pelox::test {
namespace {

using ProgramServicesTest = ProgramTest;

// Marks a symbol as registration does: a parameter, independent unless the
// statements assign it, with its role.
void register_parameter(PGMSYMBOL* s) {
    s->flags |= PGMFLAG_PARAMETER;
    // The assigned flag comes from compiling the statements, so the session must be open by now.
    // For b4 = k * b2, k and b2 become independent and b4 dependent.
    if (s->flags & PGMFLAG_ASSIGNED) {
        s->role = PGMROLE_DEPENDENT;
    } else {
        s->flags |= PGMFLAG_INDEPENDENT;
        s->role = PGMROLE_INDEPENDENT;
    }
}

// The order of calls matters: roles before lists, lists before analysis and relations, and
// bindings before the code is prepared, completed and run. The symbol t is left unregistered on
// purpose of the counts below: it belongs to none of the three lists and is the one unused symbol.
TEST_F(ProgramServicesTest, TheParameterPhaseSequence) {
    open({"b4 = k * b2;", "t = k + 1;"});
    for (const char* n : {"k", "b2", "b4"}) register_parameter(sym(n));

    PGMLISTSET lists{};
    const int classes[3] = {PGMROLE_INDEPENDENT, PGMROLE_DEPENDENT, PGMROLE_FUNCTION};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(host_list_program_symbols(&lists.lists[i], classes[i], -1, session_), 0);
        for (int j = 0; j < lists.lists[i].count; ++j)
            lists.lists[i].symbols[j]->marks |= PGMMARK_LISTED;
    }
    EXPECT_EQ(lists.lists[0].count, 2);
    EXPECT_EQ(lists.lists[1].count, 1);
    EXPECT_EQ(lists.lists[2].count, 0);
    ASSERT_EQ(host_analyze_program(&lists, 0, 0, 0, 0, session_), 0);
    EXPECT_EQ(lists.pool, nullptr);
    EXPECT_EQ(failure_, 0);
    ASSERT_EQ(host_relate_symbol_lists(&first_, &lists.lists[1], &lists.lists[0],
                                       PGMREL_FIRST_PARAMETERS, PGMREL_INPUTS, session_),
              0);
    ASSERT_EQ(host_relate_symbol_lists(&second_, &first_.nested, &lists.lists[0], PGMREL_SECOND,
                                       PGMREL_INPUTS, session_),
              0);
    for (PGMSYMLIST& l : lists.lists) {
        ASSERT_EQ(host_free_symbol_list(&l, session_), 0);
        EXPECT_EQ(l.count, 0);
        EXPECT_EQ(l.symbols, nullptr);
    }
    // The relation keeps its own arrays after the lists are freed.
    EXPECT_EQ(name(first_.first.symbols[0]), "b4");
    // The first free reset the count and the pointer, and a second one is answered with -1.
    EXPECT_EQ(host_free_symbol_list(&lists.lists[0], session_), -1) << "a list is freed once";

    // After renumbering: the class-2 list again, then the bindings.
    PGMSYMLIST again{};
    ASSERT_EQ(host_list_program_symbols(&again, PGMROLE_DEPENDENT, -1, session_), 0);
    EXPECT_EQ(again.count, 1);
    host_free_symbol_list(&again, session_);
    double values[3] = {1.0, 0.5, 0.0};  // k, b2, then b4 computed
    bind("k", &values[0]);
    bind("b2", &values[1]);
    bind("b4", &values[2]);

    int32_t unresolved = -1, unused = -1;
    ASSERT_EQ(host_check_program_symbols(1, &unresolved, &unused, 0, session_), 0);
    EXPECT_EQ(unresolved, 0);
    EXPECT_EQ(unused, 1) << "t";
    int64_t statements = 0;
    ASSERT_EQ(host_prepare_program_code(0, &statements, 0, session_), 0);
    EXPECT_EQ(statements, 2);
    ASSERT_EQ(host_complete_program_code(session_), 0);
    EXPECT_EQ(failure_, 0);
    EXPECT_EQ(host_prepare_program_run(1, 0, 0, session_), PGMRUN_DONE);
    int32_t a = -1, b = -1;
    // The sixth argument turns derivatives on. With k = 1 and b2 = 0.5 the result is b4 = 0.5. The
    // first entry of the relation is the derivative by k, which equals b2 = 0.5; the derivative by
    // b2 would be k = 1, so the check on it also fixes the order of the entries.
    EXPECT_EQ(host_run_program(0, 0, 0, 0, 0, 1, 0, 0, &a, &b, session_), PGMRUN_DONE);
    EXPECT_EQ(values[2], 0.5) << "the result is written to the module's cell";
    EXPECT_EQ(*first_.nested.symbols[0]->value, 0.5);

    // The session's bytes still exist in the fixture after the close, so these calls show that a
    // closed session is recognised: no symbol, -1 for a list and a fatal status for a run. The log
    // is cleared first, so 3996 must come from them. TearDown then closes the same session once
    // more.
    host_close_statement_session(session_);
    clear_log();
    EXPECT_EQ(sym("k"), nullptr);
    PGMSYMLIST none{};
    EXPECT_EQ(host_list_program_symbols(&none, PGMROLE_INDEPENDENT, -1, session_), -1);
    EXPECT_EQ(host_run_program(0, 0, 0, 0, 0, 0, 0, 0, &a, &b, session_), PGMRUN_FATAL);
    EXPECT_TRUE(logged(3996));
}

// Where memory could run short the service sets the module's failure flag.
TEST_F(ProgramServicesTest, FailuresSetTheSessionFailureFlag) {
    const char* services[] = {"list_program_symbols", "analyze_program", "relate_symbol_lists",
                              "prepare_program_code", "complete_program_code"};
    for (const char* service : services) {
        // Opening afresh sets failure_ and errors_ back to 0, so one service's failure cannot pass
        // for the next one's.
        open({"y = 2 * x;"});
        double x = 1;
        bind("x", &x);
        sym("x")->role = PGMROLE_INDEPENDENT;
        sym("y")->role = PGMROLE_DEPENDENT;
        host_.fail_service(service, 1);
        PGMLISTSET lists{};
        int rc = host_list_program_symbols(&lists.lists[0], PGMROLE_INDEPENDENT, -1, session_);
        // Services return 0 or -1, and the minimum keeps a -1 from any of them. The sequence goes
        // on after a failure, as no call is skipped, so the later services also meet what a failed
        // one left behind. That is why errors_ is checked for at least 1 and not for an exact
        // count.
        rc = std::min(rc,
                      host_list_program_symbols(&lists.lists[1], PGMROLE_DEPENDENT, -1, session_));
        rc = std::min(rc, host_analyze_program(&lists, 0, 0, 0, 0, session_));
        rc = std::min(rc,
                      host_relate_symbol_lists(&first_, &lists.lists[1], &lists.lists[0],
                                               PGMREL_FIRST_PARAMETERS, PGMREL_INPUTS, session_));
        rc = std::min(rc, host_prepare_program_code(0, nullptr, 0, session_));
        rc = std::min(rc, host_complete_program_code(session_));
        EXPECT_EQ(rc, -1) << service;
        EXPECT_EQ(failure_, 1) << service;
        EXPECT_GE(errors_, 1) << service;
        EXPECT_TRUE(logged(3999)) << service;
    }
}

TEST_F(ProgramServicesTest, ListsTheHostDidNotMakeAreRefused) {
    open({"y = 2 * x;"});
    sym("x")->role = PGMROLE_INDEPENDENT;
    sym("y")->role = PGMROLE_DEPENDENT;
    PGMSYMLIST inputs{}, results{};
    host_list_program_symbols(&inputs, PGMROLE_INDEPENDENT, -1, session_);
    host_list_program_symbols(&results, PGMROLE_DEPENDENT, -1, session_);

    // The copy has the same name and role as y and differs in its address alone, so the refusal
    // has to rest on the identity of the record and not on its contents.
    PGMSYMBOL stranger = *results.symbols[0];  // a copy: not a record of the session
    PGMSYMBOL* strangers[1] = {&stranger};
    const PGMSYMLIST forged{1, strangers, nullptr};
    PGMSYMTABLE t{};
    EXPECT_EQ(host_relate_symbol_lists(&t, &forged, &inputs, PGMREL_FIRST_PARAMETERS, PGMREL_INPUTS,
                                       session_),
              -1);
    EXPECT_TRUE(logged(3997));
    EXPECT_EQ(t.first.count, 0);
    // The list holds y itself; in the parameter phase the rows of a second-order relation are the
    // nested symbols of a first-order one.
    EXPECT_EQ(
        host_relate_symbol_lists(&t, &results, &inputs, PGMREL_SECOND, PGMREL_INPUTS, session_), -1)
        << "a second-order relation needs first derivatives";
    EXPECT_EQ(host_relate_symbol_lists(&t, &results, &inputs, 301, PGMREL_INPUTS, session_), -1);
    EXPECT_EQ(
        host_relate_symbol_lists(&t, &results, &inputs, PGMREL_FIRST_PARAMETERS, 102, session_),
        -1);
    // Checked once after the three refusals, so it shows that at least one of them logged 3998,
    // not which.
    EXPECT_TRUE(logged(3998));
    // Refused arguments leave the flag alone, unlike the injected failures of the test above.
    EXPECT_EQ(failure_, 0) << "no memory problem";
}

// The procedure entry opens the session before the statements are parsed
// and its end-of-step callback closes it; a stop inside the step does too.
void* g_session = nullptr;
// The step's body hands its findings out through globals, to be checked after the step has ended.
// The -1 values match no expected outcome, so a body that never ran is noticed.
int g_status = -1;
int32_t g_faults = -1;

void run_statements(PROCSTATE* ps) {
    g_session = ps->session;
    PGMSYMBOL* x = host_find_program_symbol("x", 1, ps->session);
    // Static, so the cell x is bound to still exists when the stop below has ended this function
    // and the session is being closed.
    static double cell = 0;
    x->value = &cell;
    x->binding = PGMBIND_BOUND;
    int32_t unresolved = 0, unused = 0;
    host_check_program_symbols(1, &unresolved, &unused, 0, ps->session);
    int64_t statements = 0;
    host_prepare_program_code(0, &statements, 0, ps->session);
    host_complete_program_code(ps->session);
    int32_t notes = 0;
    host_prepare_program_run(1, 0, 0, ps->session);
    // The seventh argument stops the run at its first fault. With x = 0 that is log(0), so the
    // count is 1 and the division by the same zero cannot add to it.
    g_status = host_run_program(0, 0, 0, 0, 0, 0, 1, 0, &g_faults, &notes, ps->session);
    host_stop_step(RC_MATRIX_ERRORS, 0);
}

TEST_F(ProgramServicesTest, TheStepOpensAndClosesTheSession) {
    host_.step().program_statements = {{3, "y = log(x) / x;"}};
    const host::StepResult r =
        host::StepRunner(host_).run([] { procedure_step(&run_statements); }, true);
    EXPECT_EQ(r.fault, "") << "no trap inside the step";
    EXPECT_EQ(r.rc, RC_MATRIX_ERRORS);
    EXPECT_EQ(g_status, PGMRUN_CANNOT_COMPUTE);
    EXPECT_EQ(g_faults, 1);
    // Shows that the body ran and stored its session, so the failed lookup below speaks for the
    // close.
    ASSERT_NE(g_session, nullptr);
    EXPECT_EQ(host_find_program_symbol("x", 1, g_session), nullptr)
        << "closed at the end of the step";
}

}  // namespace
}  // namespace pelox::test
