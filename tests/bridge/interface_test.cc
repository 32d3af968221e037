// The interface contract: what the entry fills, the automatic technique,
// prepare's checks and clear errors, NLOPTIONS settings read from a
// statement node, and a shutdown that may be called any number of times.
#include <cmath>
#include <cstring>

#include "grammar/value_blocks.h"
#include "tests/bridge/bridge_harness.h"

namespace pelox::bridge::test {
namespace {

namespace nlopt = pelox::grammar::nloptblock;

// Sum of (v - 2)^2 over the parameters, started at 1.0 in each, so f begins at n and its minimum 0
// lies at 2 in every coordinate. No gradient or Hessian function is set here. With n = 0 the
// vector is empty and f is 0.
Problem simple(int n) {
    Problem p;
    p.n = n;
    p.x.assign(n, 1.0);
    p.f = [](const Vec& x) {
        double s = 0.0;
        for (double v : x) s += (v - 2) * (v - 2);
        return s;
    };
    return p;
}

// An NLOPTIONS node with its value block.
struct NlNode {
    STMTNODE node{};
    // The node keeps a raw pointer into this vector, so the slots must live as long as the node is
    // read. A copied NlNode would still point at the slots of the one it was copied from.
    std::vector<OPTSLOT> slots = std::vector<OPTSLOT>(nlopt::kSlotCount);
    NlNode() {
        // Exactly the eight characters are copied, without a terminating zero.
        std::memcpy(node.keyword, "NLOPTION", 8);
        node.values = slots.data();
        node.nvalues = static_cast<int32_t>(slots.size());
    }
    // Marks slot k as given and stores v unchecked, so that a test can also hand over values the
    // bridge must refuse.
    void set(int k, double v) {
        slots[k].given = 1;
        slots[k].value.number = v;
    }
    void flag(OptFlag f) { opt_set(&node, f, true); }
};

TEST(BridgeInterface, EntryFillsTheRecordsAndTheTechniqueWaitsForPrepare) {
    Harness h(simple(10));
    ASSERT_EQ(h.entry_rc(), 0);
    BRIDGEIFACE* i = h.iface();
    // These are ASSERTs because the later lines dereference the pointers. Each record is checked
    // before anything is read through it, as with output ahead of output->request.
    ASSERT_NE(i->callbacks, nullptr);
    ASSERT_NE(i->output, nullptr);
    ASSERT_NE(i->output->request, nullptr);
    ASSERT_NE(i->options, nullptr);
    ASSERT_NE(i->problem, nullptr);
    ASSERT_NE(i->funcs, nullptr);
    ASSERT_NE(i->results, nullptr);
    ASSERT_NE(i->problem->technique, nullptr);
    // The entries have different signatures; the casts to void* give the list one element type so
    // that a single loop can check them.
    for (auto fn :
         {(void*)i->funcs->shutdown, (void*)i->funcs->run, (void*)i->funcs->apply_nloptions,
          (void*)i->funcs->prepare, (void*)i->funcs->compute})
        EXPECT_NE(fn, nullptr);
    // Until prepare has run, the option still asks for the automatic choice and the settled
    // technique reads 0. For ten parameters without constraints prepare then settles on LEVMAR.
    EXPECT_EQ(i->options->technique, TECH_AUTOMATIC);
    EXPECT_EQ(*i->problem->technique, 0);
    h.describe();
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    EXPECT_EQ(*i->problem->technique, TECH_LEVMAR);
    // Every technique has a Hessian buffer, first-order ones included.
    EXPECT_NE(i->problem->result.matrix, nullptr);
    EXPECT_NE(i->problem->ctx.gradient, nullptr);
}

// The sizes 499 and 500 sit on either side of the switch from LEVMAR to QUANEW, and 1000 reaches
// CONGRA. With the fiml flag, 10 parameters give NRRIDG and 700 give QUANEW. Two nonlinear rows
// force QUANEW even at n = 5, where size alone would not.
TEST(BridgeInterface, AutomaticTechnique) {
    const struct {
        int32_t n, nlc;
        bool fiml;
        int32_t want;
    } cases[] = {{10, 0, false, TECH_LEVMAR},  {10, 0, true, TECH_NRRIDG},
                 {499, 0, false, TECH_LEVMAR}, {500, 0, false, TECH_QUANEW},
                 {700, 0, true, TECH_QUANEW},  {1000, 0, false, TECH_CONGRA},
                 {5, 2, false, TECH_QUANEW},   {0, 0, false, TECH_NONE}};
    for (const auto& c : cases)
        EXPECT_EQ(bridge_automatic_technique(c.n, c.nlc, c.fiml), c.want)
            << c.n << " " << c.nlc << " " << c.fiml << ": " << bridge_technique_name(c.want);
    // Without parameters prepare settles on NONE whatever was asked.
    Harness h(simple(0));
    // The technique is asked for explicitly after the description, so NONE can only come from
    // prepare overriding it for n = 0.
    h.describe();
    h.options().technique = TECH_LEVMAR;
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    EXPECT_EQ(*h.problem().technique, TECH_NONE);
}

// NRRIDG does not take nonlinear rows, so prepare must fail rather than drop the two rows. The
// text is searched for "nonlinear" so that the user learns the cause.
TEST(BridgeInterface, NonlinearConstraintsAreRefusedClearly) {
    Harness h(simple(2));
    h.describe();
    h.options().nlcon_present = 1;
    h.options().nlcon_rows = 2;
    h.options().technique = TECH_NRRIDG;
    EXPECT_EQ(h.prepare(), BRIDGE_E_NLCON_UNAVAILABLE);
    EXPECT_NE(std::strstr(h.results().error.text, "nonlinear"), nullptr);
}

TEST(BridgeInterface, PrepareRefusesAnIncompleteOrInconsistentProblem) {
    const struct {
        const char* name;
        std::function<void(Harness&)> spoil;
    } cases[] = {
        {"problem not described", [](Harness& h) { h.options().problem_set = 0; }},
        {"negative n", [](Harness& h) { h.options().n = -1; }},
        {"no parameter vector", [](Harness& h) { h.options().parameters = nullptr; }},
        {"crossed bounds",
         [](Harness& h) {
             // The bounds are stored in the harness's own problem because the options hold bare
             // pointers to them; vectors local to this lambda would be gone by the time prepare
             // reads them. The first pair crosses, 3 above 1, while the second pair, 0 to 5, is
             // valid.
             h.p().lower = {3.0, 0.0};
             h.p().upper = {1.0, 5.0};
             h.options().bounds_present = 1;
             h.options().lower = h.p().lower.data();
             h.options().upper = h.p().upper.data();
         }},
        {"missing bound",
         [](Harness& h) {
             // One missing value among otherwise valid bounds is enough for a refusal.
             h.p().lower = {missing_value(), 0.0};
             h.p().upper = {1.0, 5.0};
             h.options().bounds_present = 1;
             h.options().lower = h.p().lower.data();
             h.options().upper = h.p().upper.data();
         }},
        {"more equality rows than rows",
         [](Harness& h) {
             h.options().lincon_present = 1;
             h.options().lincon_rows = 1;
             h.options().lincon_eq_rows = 2;
         }},
        {"negative iteration limit", [](Harness& h) { h.options().max_iter = -1.0; }},
        {"bad generalized-inverse kind", [](Harness& h) { h.options().g4_kind = 2; }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh, completely described problem and breaks one thing, so a
        // refusal cannot be left over from the case before.
        Harness h(simple(2));
        h.describe();
        c.spoil(h);
        const int32_t rc = h.prepare();
        EXPECT_NE(rc, BRIDGE_OK) << c.name;
        // The returned code and the recorded one must agree, since the procedure may look at
        // either. The length check asks for a real message, not just a non-empty text.
        EXPECT_EQ(h.results().error.code, rc) << c.name;
        EXPECT_GT(std::strlen(h.results().error.text), 10u) << c.name;
    }
}

TEST(BridgeInterface, ShutdownIsIdempotentAndClearsTheHandle) {
    BRIDGEIFACE iface;
    std::memset(&iface, 0, sizeof iface);
    ASSERT_EQ(qelnlobr_entry(&iface, nullptr), 0);
    // Any non-null value will do here; it makes the clearing by shutdown visible.
    iface.module_handle = &iface;  // as the host's loader leaves it
    BRIDGEFUNCS* funcs = iface.funcs;
    // The function pointer is copied out first because shutdown sets iface.funcs to null, so the
    // second call could not be made through the interface.
    const auto shutdown = funcs->shutdown;
    EXPECT_EQ(shutdown(&iface), 0);
    EXPECT_EQ(iface.module_handle, nullptr);
    EXPECT_EQ(iface.funcs, nullptr);
    EXPECT_EQ(iface.impl, nullptr);
    EXPECT_EQ(shutdown(&iface), 0);
    EXPECT_EQ(shutdown(nullptr), 0);
    // A new load in the same step works as the first.
    ASSERT_EQ(qelnlobr_entry(&iface, nullptr), 0);
    EXPECT_NE(iface.funcs, nullptr);
    EXPECT_EQ(iface.funcs->shutdown(&iface), 0);
}

// Follows values and flags from the node into the options, then through prepare into a run. The
// tolerance and its count of successive iterations travel in two separate slots and meet again in
// absgconv. A SOCKET value is accepted but leaves a note instead of an error.
TEST(BridgeInterface, NloptionsSettingsFromTheStatementNode) {
    Harness h(simple(2));
    NlNode nl;
    nl.set(nlopt::kTechnique, TECH_NRRIDG);
    nl.set(nlopt::kMaxIter, 1.0);
    nl.set(nlopt::kAbsGConv, 1e-9);  // ABSGCONV=1e-9 2
    nl.set(nlopt::kAbsGConvN, 2.0);
    nl.set(nlopt::kGConv, 1e-10);
    nl.set(nlopt::kSocket, 0.0);
    nl.flag(nlopt::kPAll);
    nl.flag(nlopt::kPHistParms);
    ASSERT_EQ(h.apply_nloptions(&nl.node), BRIDGE_OK) << h.results().error.text;
    const BRIDGEOPTIONS& o = h.options();
    EXPECT_EQ(o.technique, TECH_NRRIDG);
    EXPECT_EQ(o.max_iter, 1.0);
    EXPECT_EQ(o.absgconv.tol, 1e-9);
    EXPECT_EQ(o.absgconv.successive, 2);
    EXPECT_EQ(o.gconv, 1e-10);
    EXPECT_EQ(o.print_level, 4);
    EXPECT_EQ(o.print_history_parms, 1);
    EXPECT_EQ(h.results().note.code, BRIDGE_NOTE_SOCKET_IGNORED);
    // The procedure overwrites only what its own statement gives; here nothing.
    h.describe();
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    EXPECT_EQ(*h.problem().technique, TECH_NRRIDG);
    const int32_t status = h.run();
    // With one iteration allowed the run may either converge or stop at the limit, so both are
    // accepted; a status from -4 to -1 would be a different failure.
    EXPECT_TRUE(status >= 0 || status <= -5) << status;
    EXPECT_LE(h.results().iterations, 1);
}

// MAXITER=1 on a quartic, where Newton's method converges only linearly.
TEST(BridgeInterface, NloptionsIterationLimitEndsTheRun) {
    // A full Newton step on d^4 is d/3, which leaves two thirds of the distance. From x = (1, 1)
    // the distances 1 and 2 shrink only to 2/3 and 4/3, so one iteration cannot converge.
    Problem p = simple(2);
    p.f = [](const Vec& x) { return std::pow(x[0] - 2, 4) + std::pow(x[1] + 1, 4); };
    Harness h(std::move(p));
    NlNode nl;
    nl.set(nlopt::kMaxIter, 1.0);
    // The limit is applied once, ahead of the loop, and has to survive the describe and prepare of
    // all three runs.
    ASSERT_EQ(h.apply_nloptions(&nl.node), BRIDGE_OK);
    for (int32_t tech : {TECH_LEVMAR, TECH_NRRIDG, TECH_NEWRAP}) {
        // A run moves the parameters, so the start is put back for each technique.
        h.p().x = {1.0, 1.0};
        h.describe();
        h.options().technique = tech;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        EXPECT_LE(h.run(), -5) << bridge_technique_name(tech);
        EXPECT_EQ(h.results().status, BRIDGE_RUN_MAX_ITER);
        EXPECT_EQ(h.results().termination, TERM_PROBLEMS);
        EXPECT_LT(h.results().values.run_state, 0.0);
    }
}

TEST(BridgeInterface, NloptionsRefusesBadValuesWithoutChangingAnything) {
    const struct {
        int slot;
        double value;
        const char* word;
    } cases[] = {{nlopt::kTechnique, 99.0, "TECHNIQUE"},
                 {nlopt::kMaxIter, -3.0, "MAXITER"},
                 {nlopt::kSingular, 2.0, "SINGULAR"},
                 {nlopt::kVersion, 1.5, "VERSION"},
                 {nlopt::kFConv, missing_value(), "FCONV"}};
    for (const auto& c : cases) {
        Harness h(simple(2));
        NlNode nl;
        // MAXFUNC must not get through on its own: max_func has to stay missing after the refusal,
        // which shows that the settings are taken together or not at all.
        nl.set(nlopt::kMaxFunc, 77.0);  // a valid MAXFUNC beside the bad value
        nl.set(c.slot, c.value);
        EXPECT_EQ(h.apply_nloptions(&nl.node), BRIDGE_E_BAD_OPTION) << c.word;
        EXPECT_NE(std::strstr(h.results().error.text, c.word), nullptr) << h.results().error.text;
        EXPECT_TRUE(is_special(h.options().max_func)) << c.word;
    }
    // A null node is refused with the same code as a bad value.
    Harness h(simple(2));
    EXPECT_EQ(h.apply_nloptions(nullptr), BRIDGE_E_BAD_OPTION);
}

TEST(BridgeInterface, NoprintAndMissingMaxiter) {
    Harness h(simple(2));
    NlNode nl;
    nl.flag(nlopt::kPAll);
    nl.flag(nlopt::kNoPrint);  // NOPRINT wins
    // A slot that is given but missing differs from one not given. MAXITER accepts it and leaves
    // max_iter missing, whereas FCONV refuses a missing value in the test above.
    nl.slots[nlopt::kMaxIter].given = 1;
    nl.slots[nlopt::kMaxIter].value.number = missing_value();  // MAXITER=MISSING
    ASSERT_EQ(h.apply_nloptions(&nl.node), BRIDGE_OK);
    EXPECT_EQ(h.options().print_level, 0);
    EXPECT_TRUE(is_special(h.options().max_iter));
}

TEST(BridgeInterface, UnknownComputeRequest) {
    Harness h(simple(2));
    h.describe();
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    EXPECT_EQ(h.compute(5), BRIDGE_E_BAD_REQUEST);
    // The message has to repeat the request number that was refused.
    EXPECT_NE(std::strstr(h.results().error.text, "5"), nullptr);
}

}  // namespace
}  // namespace pelox::bridge::test
