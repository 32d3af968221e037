// The optimizer's tables through a recording stand-in of the host's output
// manager: which tables appear at which print level, their templates and the
// values they carry, and a host failure that costs a table but not the run.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "host/output.h"
#include "tests/bridge/bridge_harness.h"

namespace pelox::bridge::test {
namespace {

// The Lagrange multiplier as the table prints it, from an SQP solution at its default criteria.
constexpr double kPrintedMultiplier = 1e-6;
// The constrained quadratic's solution at the default criteria.
constexpr double kTablesSolutionTol = 1e-8;
// A bounded quadratic's solution in its own units (x / d) at the default
// criteria, where a quasi-Newton run stops short of the exact minimum.
constexpr double kBoundSolutionTol = 1e-5;

// A copy of one table as it stood when it was rendered, so a test can read it after the run has
// moved on.
struct RenderedTable {
    std::string name, templ;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // cells as text
};

// One class for the manager and its tables; every method is in one chain.
struct Recorder {
    // base must stay the first member: the host interface passes OUTOBJ pointers, and method casts
    // them straight back to Obj.
    struct Obj {
        OUTOBJ base;
        Recorder* rec;
        bool is_table;
        RenderedTable table;
        // Holds addresses in the caller's storage, not values. OUT_ADD_ROW reads through them anew
        // for each row, so that storage must outlive the table's last row.
        std::vector<std::tuple<int, int, const void*>> cells;  // column type, width, cell
    };
    // Held by unique_ptr so that an Obj keeps its address when the vector grows; handles to
    // earlier objects are still in use by then.
    std::vector<std::unique_ptr<Obj>> objects;
    // In the order of rendering, which the default-tables test compares as well as the names.
    std::vector<RenderedTable> rendered;
    int fail_selector = 0;  // a selector that fails with an error status

    // Points the new object at the recorder's own class, so calls on a table reach the same method
    // as calls on the manager. The recorder keeps ownership of the returned pointer.
    Obj* make(bool table) {
        objects.push_back(std::make_unique<Obj>());
        Obj* o = objects.back().get();
        o->base.cls = &cls;
        o->rec = this;
        o->is_table = table;
        return o;
    }
    // The length comes from the attribute's count, so the text needs no terminator. An attribute
    // of another type reads as an empty string.
    static std::string text(const OUTATTR& a) {
        return a.type == OUTTYPE_COUNTED ? std::string(static_cast<const char*>(a.ptr), a.v.w.count)
                                         : "";
    }
    // Returns a pointer into the caller's array, which lets method write a result back through it.
    // An absent key gives null, and method dereferences without a test, so the keys it asks for
    // must be present in the call.
    static OUTATTR* find(int count, OUTATTR* attrs, uint16_t key) {
        for (int i = 0; i < count; ++i) {
            if (attrs[i].key == key) return &attrs[i];
        }
        return nullptr;
    }
    // Handles every registered selector. The constructor stores the selector number in the
    // method's data pointer, and that number, not the unnamed third argument, picks the case.
    static int32_t method(OUTOBJ* object, void* data, int32_t, int32_t count, OUTATTR* attrs) {
        auto* o = reinterpret_cast<Obj*>(object);
        Recorder* r = o->rec;
        const int32_t sel = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
        // Tested before the switch, so a call made to fail records nothing.
        if (sel == r->fail_selector) return OUT_E_INJECTED;
        switch (sel) {
            case OUT_NEW_OBJECT: {
                Obj* t = r->make(true);
                // The new table goes back to the caller through the handle attribute; the return
                // value carries just the status.
                t->table.name = text(*find(count, attrs, OUTATTR_NAME));
                find(count, attrs, OUTATTR_HANDLE_OUT)->v.p = &t->base;
                return OUT_OK;
            }
            case OUT_ADD_COLUMN:
                o->table.columns.push_back(text(*find(count, attrs, OUTATTR_NAME)));
                // Only the cell's address is noted here, together with the type and width needed
                // to decode it when a row is added.
                o->cells.emplace_back(find(count, attrs, OUTATTR_COLUMN_TYPE)->v.i,
                                      find(count, attrs, OUTATTR_WIDTH)->v.i,
                                      find(count, attrs, OUTATTR_CELL)->v.p);
                return OUT_OK;
            case OUT_ADD_ROW: {
                std::vector<std::string> row;
                // Cells are read in the order the columns were added, so position i in a row
                // belongs to columns[i].
                for (auto [type, width, cell] : o->cells) {
                    if (type == OUTTYPE_DOUBLE) {
                        double v;
                        // Copied bytewise because the cell is an untyped address; this assumes
                        // nothing about its alignment.
                        std::memcpy(&v, cell, sizeof v);
                        // Special values become a dot. Others get the six decimals of
                        // std::to_string: 2.0 reads "2.000000", and a value such as 1e-8 reads
                        // "0.000000", so tests on cells cannot ask for finer agreement.
                        row.push_back(is_special(v) ? "." : std::to_string(v));
                    } else if (type == OUTTYPE_INT) {
                        int32_t v;
                        std::memcpy(&v, cell, sizeof v);
                        row.push_back(std::to_string(v));
                    } else {
                        // Text cells have a fixed width and are padded with blanks. For "X3" in a
                        // width of 8 the last non-blank is at index 1, so two characters are kept.
                        // An all-blank cell gives npos, npos + 1 wraps to 0, and the result is
                        // empty.
                        std::string s(static_cast<const char*>(cell), static_cast<size_t>(width));
                        row.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
                    }
                }
                o->table.rows.push_back(row);
                return OUT_OK;
            }
            case OUT_BIND_TEMPLATE: {
                // These two attributes are taken by position: attrs[1] brings the table in and
                // attrs[0] takes the bound output back, which OUT_RENDER then receives as its own
                // attrs[0].
                auto* t = reinterpret_cast<Obj*>(attrs[1].v.p);
                t->table.templ = text(*find(count, attrs, OUTATTR_TEMPLATE));
                attrs[0].v.p = &t->base;  // the bound output stands for the table here
                return OUT_OK;
            }
            case OUT_RENDER:
                // Stores a copy. This is the one place that fills rendered, so a table that was
                // built but never rendered stays invisible to the tests.
                r->rendered.push_back(reinterpret_cast<Obj*>(attrs[0].v.p)->table);
                return OUT_OK;
            // The selectors that end the columns and the rows land here; they succeed and leave
            // nothing to record.
            default:
                return OUT_OK;
        }
    }
    // Frees nothing: objects live until the recorder is destroyed, so a handle stays valid after
    // its release.
    static int32_t release(OUTOBJ*, void*, int32_t, int32_t, OUTATTR*) { return OUT_OK; }

    // Builds the class by hand from the recorder's own members. Since cls, bucket and the chain
    // point into this object, a recorder must stay at the address where it was constructed.
    Recorder() {
        const int32_t sels[] = {OUT_NEW_OBJECT, OUT_ADD_COLUMN,    OUT_END_COLUMNS, OUT_ADD_ROW,
                                OUT_END_ROWS,   OUT_BIND_TEMPLATE, OUT_RENDER};
        for (size_t i = 0; i < std::size(sels); ++i) {
            // Each entry links to the next and the last one, i = 6 of seven, gets null, which ends
            // the chain. A selector added to sels needs a larger methods array too.
            methods[i] = OUTMETHOD{i + 1 < std::size(sels) ? &methods[i + 1] : nullptr,
                                   reinterpret_cast<void*>(static_cast<intptr_t>(sels[i])),
                                   &rec_method, sels[i]};
        }
        bucket = &methods[0];
        cls = OUTCLASS{nullptr, &bucket, {nullptr, nullptr}, {&rec_release, nullptr}, 0};
        manager = make(false);
    }
    // Gives the first rendered table of that name, or null if none was rendered. The pointer goes
    // into a vector, so a later render may invalidate it.
    const RenderedTable* table(const std::string& name) const {
        for (const RenderedTable& t : rendered) {
            if (t.name == name) return &t;
        }
        return nullptr;
    }

    OUTMETHODREC rec_method{&Recorder::method, 0};
    OUTMETHODREC rec_release{&Recorder::release, OUTCLS_RELEASE};
    OUTMETHOD methods[7];
    const OUTMETHOD* bucket;
    OUTCLASS cls;
    Obj* manager;
};

// The procedure's output request: all tables (print level 4) or the defaults.
void request_tables(Harness& h, Recorder& rec, bool all) {
    // The tests call this after describe() and before prepare().
    BRIDGEOUTREQ& r = *h.iface()->output->request;
    // Cleared first, so that the slots named below are the whole request.
    for (auto& t : r.tables) t = nullptr;
    // No terminator is copied; the length beside each part delimits it. The two parts become the
    // prefix "Vetr.Pelox." of a template name.
    std::memcpy(r.template1, "Vetr", 4);
    r.template1_length = 4;
    std::memcpy(r.template2, "Pelox", 5);
    r.template2_length = 5;
    r.manager = &rec.manager->base;
    for (int32_t slot : {TABLE_CONVERGENCE_STATUS, TABLE_ITER_HIST, TABLE_ITER_START,
                         TABLE_ITER_STOP, TABLE_PROBLEM_DESCRIPTION})
        r.tables[slot] = bridge_table_name(slot);
    if (all) {
        for (int32_t slot : {TABLE_INPUT_OPTIONS, TABLE_LAGRANGE, TABLE_LIN_CON, TABLE_LIN_CON_DEL,
                             TABLE_LIN_CON_SOL, TABLE_PROJ_GRAD, TABLE_LIN_DEP})
            r.tables[slot] = bridge_table_name(slot);
        h.options().print_level = 4;
    }
}

// min (x1-1)^2 + (x2-2)^2 + (x3-3)^2 with x1 + x2 = 1 twice (one dropped).
Problem constrained() {
    // The minimum on the line x1 + x2 = 1 is (0, 1, 3). The start (0, 0, 0) violates the
    // constraint, so the run also has to become feasible.
    Problem p;
    p.n = 3;
    p.x = {0, 0, 0};
    p.f = [](const Vec& x) {
        return std::pow(x[0] - 1, 2) + std::pow(x[1] - 2, 2) + std::pow(x[2] - 3, 2);
    };
    p.grad = [](const Vec& x) { return Vec{2 * (x[0] - 1), 2 * (x[1] - 2), 2 * (x[2] - 3)}; };
    p.hess = [](const Vec&) { return Vec{2, 0, 0, 0, 2, 0, 0, 0, 2}; };
    // The second row and its right-hand side are twice the first, so the two are consistent but
    // dependent.
    p.rows = {{1, 1, 0}, {2, 2, 0}};
    p.rhs = {1, 2};
    p.meq = 2;
    return p;
}

// LinDep is requested too but not expected here: it comes from a separate compute request, which
// another test makes.
TEST(BridgeTables, AllTablesAtPrintLevelFour) {
    Recorder rec;
    Harness h(constrained());
    h.describe();
    request_tables(h, rec, true);
    h.options().technique = TECH_NRRIDG;
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    ASSERT_GE(h.run(), 0);
    for (const char* name :
         {"ProblemDescription", "InputOptions", "LinCon", "IterStart", "IterHist", "IterStop",
          "ConvergenceStatus", "LinConDel", "LinConSol", "Lagrange", "ProjGrad"})
        EXPECT_NE(rec.table(name), nullptr) << name;
    const RenderedTable* conv = rec.table("ConvergenceStatus");
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(conv->templ, "Vetr.Pelox.ConvergenceStatus");
    EXPECT_EQ(conv->rows.at(0).at(0), "0");
    const RenderedTable* del = rec.table("LinConDel");
    ASSERT_NE(del, nullptr);
    ASSERT_EQ(del->rows.size(), 1u);
    // Rows are numbered from 1, and the dropped one is shown with its own coefficients, not
    // reduced to the row that was kept.
    EXPECT_EQ(del->rows[0][0], "2");
    EXPECT_EQ(del->rows[0][1], "2 * X1 + 2 * X2 = 2");
    const RenderedTable* lag = rec.table("Lagrange");
    ASSERT_NE(lag, nullptr);
    ASSERT_EQ(lag->rows.size(), 1u);
    // At (0, 1, 3) the gradient is (-2, -2, 0), which is 2 times the row (1, 1, 0) in size; the
    // table prints it as positive.
    EXPECT_NEAR(std::stod(lag->rows[0][1]), 2.0, kPrintedMultiplier);
    // Three parameters less one independent equality leave two free directions, one row for each.
    EXPECT_EQ(rec.table("ProjGrad")->rows.size(), 2u);
    EXPECT_EQ(rec.table("IterHist")->rows.size(), static_cast<size_t>(h.results().iterations));
}

TEST(BridgeTables, DefaultTablesOnlyAndNoneWhenSwitchedOff) {
    {
        Recorder rec;
        Harness h(constrained());
        h.describe();
        request_tables(h, rec, false);
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        ASSERT_GE(h.run(), 0);
        std::vector<std::string> names;
        for (const RenderedTable& t : rec.rendered) names.push_back(t.name);
        // Compares whole lists, so an additional table or a changed order fails as well as a lost
        // one.
        EXPECT_EQ(names, (std::vector<std::string>{"ProblemDescription", "IterStart", "IterHist",
                                                   "IterStop", "ConvergenceStatus"}));
    }
    {
        Recorder rec;
        Harness h(constrained());
        h.describe();
        // Asks for all tables at print level 4, so the empty result below can be put down to the
        // two switches.
        request_tables(h, rec, true);
        h.iface()->output->request->all_off = 1;
        h.iface()->output->request->no_output = 1;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        ASSERT_GE(h.run(), 0);
        EXPECT_TRUE(rec.rendered.empty());
    }
}

TEST(BridgeTables, HostFailureCostsTheTablesNotTheRun) {
    Recorder rec;
    // Tables and columns can still be created; the failure comes at the first row, and none of the
    // tables may be rendered after it.
    rec.fail_selector = OUT_ADD_ROW;
    Harness h(constrained());
    h.describe();
    request_tables(h, rec, true);
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    EXPECT_GE(h.run(), 0);
    EXPECT_TRUE(rec.rendered.empty());
    EXPECT_NEAR(h.p().x[1], 1.0, kTablesSolutionTol);
}

TEST(BridgeTables, LinearDependencesTable) {
    Recorder rec;
    Problem p;
    p.n = 3;
    p.x = {0.1, 0.2, 0.3};
    // Information with column 3 = column 1 + 2 column 2.
    p.f = [](const Vec& x) {
        // The three parameters enter through two combinations, u and v, in which the curvature
        // [[2, 1], [1, 3]] is nonsingular. The information therefore has rank 2 and exactly one
        // dependence.
        const double u = x[0] + x[2], v = x[1] + 2 * x[2];
        return u * u + u * v + 1.5 * v * v;
    };
    Harness h(std::move(p));
    h.describe();
    request_tables(h, rec, true);
    h.options().technique = TECH_NONE;
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    ASSERT_GE(h.run(), 0);
    h.running = false;
    // The table is made on this request after the run, and the recorder collects it like the
    // others.
    ASSERT_EQ(h.compute(BRIDGE_REQ_LINDEP), BRIDGE_OK);
    const RenderedTable* t = rec.table("LinDep");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->rows.size(), 1u);
    EXPECT_EQ(t->rows[0][0], "X3");
}

// The procedure's verdict on the point of a converged run decides the run's
// status and its Convergence Status row: a failure shows status 1 and why.
int32_t verdict_for_test = 0;
// The callback is a plain function pointer and cannot capture the case, so the verdict reaches it
// through a variable that must be set before the run.
int32_t give_verdict(BRIDGEIFACE*) { return verdict_for_test; }

TEST(BridgeTables, ProcedureVerdictDecidesTheConvergenceStatus) {
    const struct {
        int32_t verdict;
        int32_t status;
        const char* row_status;
    } cases[] = {
        {0, BRIDGE_RUN_CONVERGED, "0"},
        {BRIDGE_RUN_CONSTRAINT_VIOLATED, BRIDGE_RUN_CONSTRAINT_VIOLATED, "1"},
        {BRIDGE_RUN_LOST_EVALUATION, BRIDGE_RUN_LOST_EVALUATION, "1"},
    };
    for (const auto& c : cases) {
        Recorder rec;
        Harness h(constrained());
        h.describe();
        request_tables(h, rec, false);
        verdict_for_test = c.verdict;
        h.iface()->callbacks->solution_check = &give_verdict;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        EXPECT_EQ(h.run(), c.status) << bridge_run_status_name(c.verdict);
        EXPECT_EQ(h.results().status, c.status);
        const RenderedTable* conv = rec.table("ConvergenceStatus");
        // The table has to appear after a failed verdict too, with a single row.
        ASSERT_NE(conv, nullptr);
        ASSERT_EQ(conv->rows.size(), 1u);
        EXPECT_EQ(conv->rows[0][0], c.row_status) << bridge_run_status_name(c.verdict);
        if (c.verdict != 0) {
            // The second cell must contain the name of the status, which ties the printed reason
            // to the code the run returned.
            EXPECT_NE(conv->rows[0][1].find(bridge_run_status_name(c.status)), std::string::npos)
                << conv->rows[0][1];
        }
    }
}

// Each parameter bounded below at 0.3 d and started there, in units d of the
// parameters and v of the function: f = v sum (x_i / d - c_i)^2.  With
// c_i above 0.3 the bounds do not bind at the minimum; a threshold that keeps
// them (LCDEACT=1e6) must not end in a converged run, whatever d and v.
Problem held_at_start(double d, double v, const Vec& c) {
    Problem p;
    p.n = static_cast<int>(c.size());
    // Starting on the bounds makes them active at once. For c = 0.5 the slope there is 2v(0.3 -
    // 0.5)/d = -0.4 v/d, so f falls on leaving the bound; for c = 0.1 it is +0.4 v/d and the bound
    // holds.
    p.x.assign(p.n, 0.3 * d);
    p.lower.assign(p.n, 0.3 * d);
    p.upper.assign(p.n, kHuge);
    p.f = [=](const Vec& x) {
        double f = 0.0;
        for (size_t i = 0; i < c.size(); ++i) f += std::pow(x[i] / d - c[i], 2);
        return v * f;
    };
    p.grad = [=](const Vec& x) {
        Vec g(c.size());
        for (size_t i = 0; i < c.size(); ++i) g[i] = 2.0 * v * (x[i] / d - c[i]) / d;
        return g;
    };
    p.hess = [=](const Vec&) {
        Vec h(c.size() * c.size(), 0.0);
        // Two factors of 1/d come from the chain rule. With d = 1e-4 and v = 1e6 the diagonal is
        // 2e14, with d = 1e4 and v = 1e-6 it is 2e-14, so a threshold in absolute units would
        // behave differently in the two.
        for (size_t i = 0; i < c.size(); ++i) h[i * c.size() + i] = 2.0 * v / (d * d);
        return h;
    };
    return p;
}

TEST(BridgeTables, StopHoldingABoundToReleaseFailsInEveryUnit) {
    const struct { double d, v; } units[] = {{1.0, 1.0}, {1e-4, 1e6}, {1e4, 1e-6}};
    const Vec free_minimum = {0.5, 0.8, 0.35};
    const Vec bound_binds = {0.1, 0.2, 0.25};  // every bound holds at the minimum
    for (const auto& u : units) {
        for (const int32_t tech : {TECH_NRRIDG, TECH_QUANEW}) {
            const std::string what = "d " + std::to_string(u.d) + " v " + std::to_string(u.v) +
                                     " " + bridge_technique_name(tech);
            {
                Recorder rec;
                Harness h(held_at_start(u.d, u.v, free_minimum));
                h.describe();
                request_tables(h, rec, false);
                h.options().lcdeact = 1e6;
                h.options().technique = tech;
                ASSERT_EQ(h.prepare(), BRIDGE_OK) << what;
                // The iterates are feasible and the held bounds leave no direction to move in, yet
                // this must not count as convergence, because releasing a bound would lower f.
                EXPECT_EQ(h.run(), BRIDGE_RUN_HELD_CONSTRAINT) << what;
                EXPECT_EQ(h.results().error.code, BRIDGE_E_HELD_CONSTRAINT) << what;
                // The message has to name a lower bound, but the test leaves open which parameter
                // it picks.
                EXPECT_NE(std::string(h.results().error.text).find("lower bound of X"),
                          std::string::npos)
                    << what << ": " << h.results().error.text;
                const RenderedTable* conv = rec.table("ConvergenceStatus");
                ASSERT_NE(conv, nullptr) << what;
                EXPECT_EQ(conv->rows.at(0).at(0), "1") << what;
            }
            // The default threshold releases the bounds and reaches the minimum;
            // a bound that binds there stands under any threshold.
            for (const double lcdeact : {missing_value(), 1e6}) {
                // A missing value means the option is left unset, paired with the problem whose
                // bounds must be released. The threshold 1e6 is paired with the one whose bounds
                // truly bind.
                const bool given = !is_special(lcdeact);
                Harness h(held_at_start(u.d, u.v, given ? bound_binds : free_minimum));
                h.describe();
                if (given) h.options().lcdeact = lcdeact;
                h.options().technique = tech;
                ASSERT_EQ(h.prepare(), BRIDGE_OK) << what;
                EXPECT_GE(h.run(), 0) << what << ": " << h.results().error.text;
                const Vec& c = given ? bound_binds : free_minimum;
                // Compared in units of d, so one tolerance serves all scales. The expected values
                // are 0.5, 0.8 and 0.35 when the bounds are released, and 0.3 throughout when they
                // bind.
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(h.p().x[i] / u.d, std::fmax(c[i], 0.3), kBoundSolutionTol)
                        << what << " x" << i + 1;
            }
        }
    }
}
}  // namespace
}  // namespace pelox::bridge::test
