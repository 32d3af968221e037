// NLopt opened at run time: the installed library binds every function the
// bridge calls, a library that is missing or lacks them is refused with the
// reason, and a run that needs it is then refused through the error the
// procedure passes on, naming the library.
#include "bridge/nlopt_library.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "bridge/bridge_state.h"
#include "bridge/nlopt_setup.h"
#include "tests/bridge/bridge_harness.h"

namespace pelox::bridge::test {
namespace {

// Whether `text` contains `part`, for EXPECT_TRUE with the text shown.
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(BridgeNloptLibrary, InstalledLibraryBindsEveryFunction) {
    const NloptLibrary& lib = nlopt_library();
    // Fatal on failure, because the calls below go through the table and would otherwise jump
    // through null pointers.
    ASSERT_TRUE(lib.loaded()) << lib.error();
    EXPECT_EQ(lib.file(), kNloptLibraryFile);
    EXPECT_EQ(lib.error(), "");
    // Compares addresses: a second call must hand back the same object, not an equal one.
    EXPECT_EQ(&nlopt_library(), &lib) << "one load per process";
    const NloptApi& nl = lib.api();
    const bool bound[] = {nl.create != nullptr,
                          nl.destroy != nullptr,
                          nl.optimize != nullptr,
                          nl.force_stop != nullptr,
                          nl.set_min_objective != nullptr,
                          nl.set_lower_bounds != nullptr,
                          nl.set_upper_bounds != nullptr,
                          nl.set_maxeval != nullptr,
                          nl.set_maxtime != nullptr,
                          nl.set_ftol_rel != nullptr,
                          nl.set_xtol_rel != nullptr,
                          nl.set_stopval != nullptr,
                          nl.add_equality_constraint != nullptr,
                          nl.add_inequality_constraint != nullptr,
                          nl.add_equality_mconstraint != nullptr,
                          nl.add_inequality_mconstraint != nullptr};
    // A failure reports the position in the list above, counted from 0, so entry 2 is optimize.
    for (size_t i = 0; i < std::size(bound); ++i) EXPECT_TRUE(bound[i]) << "entry " << i;

    // min (x - 2)^2 from 0 through the table.
    nlopt_opt opt = nl.create(NLOPT_LN_NELDERMEAD, 1);
    ASSERT_NE(opt, nullptr);
    // A lambda without captures converts to the plain function pointer NLopt expects. The gradient
    // argument is ignored, as Nelder-Mead uses no derivatives.
    const nlopt_func parabola = [](unsigned, const double* x, double*, void*) {
        return (x[0] - 2.0) * (x[0] - 2.0);
    };
    nl.set_min_objective(opt, parabola, nullptr);
    // The relative step tolerance is the one stopping rule set here; it is far tighter than the
    // 1e-6 allowed on x below.
    nl.set_xtol_rel(opt, 1e-10);
    double x = 0.0, f = 1.0;
    // NLopt returns positive codes for success and negative ones for errors. The check is not
    // fatal, so the optimizer is destroyed either way.
    EXPECT_GT(nl.optimize(opt, &x, &f), 0);
    nl.destroy(opt);
    EXPECT_NEAR(x, 2.0, 1e-6);
}

// Covers two ways to fail: a file that cannot be opened, and one that opens but has no
// nlopt_create. In both the object still reports the file it was asked for, and its create entry
// stays null.
TEST(BridgeNloptLibrary, UnusableLibraryIsRefusedWithItsReason) {
    struct Case {
        const char* file;
        const char* reason;  // part of the error
    };
    const Case cases[] = {
        {"libnlopt-absent.so.0", "libnlopt-absent.so.0"},  // no such file
        {"libm.so.6", "no function nlopt_create"},         // a library without the functions
    };
    for (const Case& c : cases) {
        // Built directly and not through nlopt_library(), so the shared instance that other tests
        // use is untouched.
        const NloptLibrary lib(c.file);
        EXPECT_FALSE(lib.loaded()) << c.file;
        EXPECT_EQ(lib.file(), c.file);
        EXPECT_TRUE(has(lib.error(), c.reason)) << lib.error();
        EXPECT_EQ(lib.api().create, nullptr) << c.file << ": no half-bound table";
    }
}

TEST(BridgeNloptLibrary, RunsThatNeedItAreRefusedWithoutIt) {
    struct Case {
        int32_t technique;
        int32_t nl_rows;
        bool needs;
        // Null for the runs that do not need the library; the loop leaves those cases before it is
        // read.
        const char* named;  // how the refusal names the run
    };
    // QUANEW appears twice because the technique alone does not decide: with two nonlinear rows it
    // goes through NLopt, with none it does not.
    const Case cases[] = {
        {TECH_NMSIMP, 0, true, "NMSIMP needs"},
        {TECH_NMSIM2, 0, true, "NMSIM2 needs"},
        {TECH_QUANEW, 2, true, "QUANEW with nonlinear constraints needs"},
        {TECH_QUANEW, 0, false, nullptr},
        {TECH_LEVMAR, 0, false, nullptr},
        {TECH_NRRIDG, 0, false, nullptr},
        {TECH_TRUREG, 0, false, nullptr},
        {TECH_CONGRA, 0, false, nullptr},
    };
    const NloptLibrary absent("libnlopt-absent.so.0");
    for (const Case& c : cases) {
        // A new harness for each case starts with no error recorded, which the check after the
        // successful call relies on.
        Harness h(Problem{});
        ASSERT_EQ(h.entry_rc(), 0);
        BridgeState& st = *state_of(h.iface());
        // The rows are written straight into the state's options; prepare is not called, so the
        // two functions are tested on their own.
        st.options.nlcon_present = c.nl_rows > 0;
        st.options.nlcon_rows = c.nl_rows;
        EXPECT_EQ(runs_through_nlopt(c.technique, st.options), c.needs)
            << bridge_technique_name(c.technique);
        if (!c.needs) continue;

        // The installed library comes first: it must leave the error record at BRIDGE_OK, which
        // could no longer be seen once the refusal below has filled it.
        EXPECT_EQ(require_nlopt(st, nlopt_library(), c.technique), BRIDGE_OK);
        EXPECT_EQ(h.results().error.code, BRIDGE_OK);

        // Same state and technique, with only the library exchanged, so the refusal can come from
        // nothing else. The code must be both returned and recorded, and the text must name the
        // run, the library file and the failure to load.
        EXPECT_EQ(require_nlopt(st, absent, c.technique), BRIDGE_E_TECH_UNAVAILABLE);
        EXPECT_EQ(h.results().error.code, BRIDGE_E_TECH_UNAVAILABLE);
        const std::string text = h.results().error.text;
        EXPECT_TRUE(has(text, c.named)) << text;
        EXPECT_TRUE(has(text, "optimization library libnlopt-absent.so.0")) << text;
        EXPECT_TRUE(has(text, "could not be loaded")) << text;
    }
}

}  // namespace
}  // namespace pelox::bridge::test
