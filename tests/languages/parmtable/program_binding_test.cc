// The programming statements bound to the parameter table: which parameters
// become dependent, which PARAMETERS names are dropped, the states of the
// test names, the derivative tables against central differences, and the
// clean stops for statements that cannot be bound.
#include <cmath>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "tests/languages/parmtable/program_binding_fixture.h"

using namespace pelox::languages;
using pelox::core::host_find_program_symbol;

namespace pelox::test {
namespace {

// Three paths whose parameters the statements can compute.
constexpr const char* kPaths = "path x1 ===> y1 = b2 (0.5), x1 ===> y2 = b4, y1 ===> y2 = b5;";

// The parameter and PARAMETERS counts of the paths alone.
struct Counts {
    int n = 0;
    int ni = 0;
};

class BindingTest : public ProgramBindingTest {
  protected:
    Counts plain_counts() {
        Counts c;
        run_bound_ok(kPaths, [&](PROCSTATE* ps) {
            c.n = ps->parm_count;
            c.ni = ps->indep_parm_count;
        });
        return c;
    }
};

// b4 = k * b2: b4, a path parameter the statements compute, is numbered
// after every independent parameter; k, read only, is a new independent
// parameter; both symbols read and write the parameters' value cells, so the
// first run leaves b4 = k * b2 at the start values.
TEST_F(BindingTest, ComputedPathParameterBecomesDependent) {
    const Counts plain = plain_counts();
    run_bound_ok(std::string(kPaths) + " parameters k = 0.25; b4 = k * b2;", [&](PROCSTATE* ps) {
        EXPECT_EQ(ps->parm_count, plain.n + 1);
        EXPECT_EQ(ps->indep_parm_count, plain.ni);  // b4 out, k in
        const int b4 = parm_index(ps, "b4");
        const int k = parm_index(ps, "k");
        const int b2 = parm_index(ps, "b2");
        EXPECT_EQ(b4, ps->parm_count - 1);
        EXPECT_GE(b4, ps->indep_parm_count);
        ASSERT_GE(k, 0);
        EXPECT_LT(k, ps->indep_parm_count);
        EXPECT_EQ(ps->parameters_names[0].index, PNAME_INDEPENDENT);
        EXPECT_EQ(ps->parameters_map[0], k);
        // The path's entry carries the dependent index.
        EXPECT_EQ(path_of(ps)->path_parm[1].index, b4);

        PGMSYMBOL* sb4 = host_find_program_symbol("b4", 2, ps->session);
        PGMSYMBOL* sk = host_find_program_symbol("k", 1, ps->session);
        ASSERT_NE(sb4, nullptr);
        ASSERT_NE(sk, nullptr);
        EXPECT_EQ(sb4->value, &ps->parm_values[b4]);
        EXPECT_EQ(sk->value, &ps->parm_values[k]);
        EXPECT_EQ(sb4->binding, PGMBIND_BOUND);
        EXPECT_EQ(ps->parm_values[b4], 0.25 * 0.5);

        ASSERT_NE(ps->dependent_first_derivatives, nullptr);
        EXPECT_EQ(ps->dependent_first_derivatives->first.count, 1);
        EXPECT_EQ(ps->dependent_parameter_map[0], b4);
        // Inputs map to their independent indices.
        const PGMSYMTABLE* a = ps->dependent_first_derivatives;
        for (int i = 0; i < a->second.count; ++i) {
            const std::string in = name(a->second.symbols[i]);
            EXPECT_EQ(ps->derivative_input_map[i], in == "k" ? k : b2) << in;
        }
        // Changed values flow through the bound cells.
        ps->parm_values[k] = 3.0;
        ps->parm_values[b2] = -2.0;
        EXPECT_EQ(run_statements(ps, false), PGMRUN_DONE);
        EXPECT_EQ(ps->parm_values[b4], -6.0);
    });
}

// Statements that give rise to no relation still read and write the
// parameters: b4 computed from constants is a dependent parameter bound to
// its cell; a path parameter read only by statements that compute no
// parameter is bound (it is no symbol without a value); a PARAMETERS name
// of a dependent parameter takes the dependent state.
TEST_F(BindingTest, BindingWithoutDerivativeRelations) {
    run_bound_ok(std::string(kPaths) + " b4 = 2 * 0.25;", [&](PROCSTATE* ps) {
        const int b4 = parm_index(ps, "b4");
        EXPECT_EQ(b4, ps->parm_count - 1);
        EXPECT_GE(b4, ps->indep_parm_count);
        EXPECT_EQ(ps->dependent_first_derivatives, nullptr);
        EXPECT_EQ(host_find_program_symbol("b4", 2, ps->session)->value, &ps->parm_values[b4]);
        EXPECT_EQ(ps->parm_values[b4], 0.5);
    });
    run_bound_ok(std::string(kPaths) + " u = b2 * 2;", [&](PROCSTATE* ps) {
        const int b2 = parm_index(ps, "b2");
        EXPECT_LT(b2, ps->indep_parm_count);
        EXPECT_EQ(host_find_program_symbol("b2", 2, ps->session)->value, &ps->parm_values[b2]);
        EXPECT_EQ(*host_find_program_symbol("u", 1, ps->session)->value, 1.0);
    });
    EXPECT_EQ(count(2250), 0) << log_text();
    run_bound_ok(
        std::string(kPaths) + " parameters b4 = 0.3 k = 2; b4 = k * b2;", [&](PROCSTATE* ps) {
            const int b4 = parm_index(ps, "b4");
            EXPECT_EQ(ps->parameters_names[0].index, PNAME_DEPENDENT);
            EXPECT_EQ(ps->parameters_map[0], b4);
            EXPECT_EQ(ps->parameters_names[1].index, PNAME_INDEPENDENT);
            EXPECT_EQ(ps->parm_values[b4], 1.0);  // the start value is overwritten by the first run
        });
}

// The dependent parameters' first and second derivatives (relations A and
// B) and a TESTFUNC function's first derivatives (relation C) against central
// differences, through IF-THEN-ELSE and a DO loop.  With h = 1e-5 the
// truncation error is about h^2 f''' / 6 < 1e-9 here and the rounding error
// about eps / h = 2e-11, well inside 1e-7.
TEST_F(BindingTest, DerivativeTablesAgreeWithCentralDifferences) {
    constexpr double kStep = 1e-5;
    constexpr double kTolerance = 1e-7;
    const std::string program = std::string(kPaths) +
                                " parameters k = 1; testfunc t;"
                                " b4 = k * b2;"
                                " s = 0;"
                                " do i = 1 to 3; s = s + i * k * b2 ** 2; end;"
                                " if k > 0 then b5 = exp(b2) / (1 + k**2) + s; else b5 = s;"
                                " t = b4 * b5 + log(k + 2);";
    run_bound_ok(program, [&](PROCSTATE* ps) {
        const PGMSYMTABLE* a = ps->dependent_first_derivatives;
        const PGMSYMTABLE* b = ps->dependent_second_derivatives;
        const PGMSYMTABLE* c = ps->function_derivatives;
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(ps->testfunc_names[0].index, PNAME_TEST_OF_PARMS);
        ps->parm_values[parm_index(ps, "k")] = 1.0;
        ps->parm_values[parm_index(ps, "b2")] = 0.5;
        ASSERT_EQ(run_statements(ps, true), PGMRUN_DONE) << log_text();

        // Closed forms at k = 1, b2 = 0.5.
        const auto d = first_derivatives(a);
        EXPECT_NEAR((d.at({"b4", "k"})), 0.5, kTolerance);
        EXPECT_NEAR((d.at({"b4", "b2"})), 1.0, kTolerance);

        // The analytic d*u/dx against central differences of *u in input x,
        // the statements re-run at each point and at x's own value after.
        const pelox::test::DerivativeRule rule{kStep, pelox::test::StepScale::Plain, kTolerance,
                                               pelox::test::Agreement::Absolute};
        auto check = [&](const std::string& what, double* u, PGMSYMBOL* x, double analytic) {
            const double x0 = *x->value;
            pelox::test::expect_gradient(
                what,
                [&](const std::vector<double>& v) {
                    *x->value = v[0];
                    EXPECT_EQ(run_statements(ps, true), PGMRUN_DONE);
                    return *u;
                },
                {x0}, {analytic}, rule);
            *x->value = x0;
            EXPECT_EQ(run_statements(ps, true), PGMRUN_DONE);
        };
        int checked = 0;
        for (const PGMSYMTABLE* r : {a, c}) {
            int e = 0;
            for (int j = 0; j < r->first.count; ++j) {
                for (int n = 0; n < r->counts[j]; ++n, ++e) {
                    PGMSYMBOL* x = r->second.symbols[r->entries[e]];
                    check(name(r->first.symbols[j]) + " by " + name(x), r->first.symbols[j]->value,
                          x, *r->nested.symbols[e]->value);
                    ++checked;
                }
            }
        }
        EXPECT_EQ(checked, 6);  // b4, b5 and t, each in k and b2

        // Second derivatives: relation B holds, per entry of A, d2u/dx dy.
        int e2 = 0;
        int checked2 = 0;
        for (int ea = 0; ea < b->first.count; ++ea) {
            ASSERT_EQ(b->first.symbols[ea], a->nested.symbols[ea]);
            for (int n = 0; n < b->counts[ea]; ++n, ++e2) {
                PGMSYMBOL* y = b->second.symbols[b->entries[e2]];
                check(name(b->first.symbols[ea]) + " by " + name(y), a->nested.symbols[ea]->value,
                      y, *b->nested.symbols[e2]->value);
                ++checked2;
            }
        }
        EXPECT_EQ(checked2, 8);
        const auto db4 = [&] {
            for (int ea = 0, e = 0; ea < b->first.count; ++ea) {
                for (int n = 0; n < b->counts[ea]; ++n, ++e) {
                    if (name(b->first.symbols[ea]) == "d(b4)/d(k)" &&
                        name(b->second.symbols[b->entries[e]]) == "b2") {
                        return *b->nested.symbols[e]->value;
                    }
                }
            }
            return static_cast<double>(NAN);
        }();
        EXPECT_NEAR(db4, 1.0, kTolerance);
    });
}

// A PARAMETERS name on which no model parameter depends is no parameter:
// k, read only, is dropped (N does not grow) and c, which the statements
// compute from k alone, is no parameter either; both read and write their
// PARAMETERS values.  c computed from a path parameter stays computed.
TEST_F(BindingTest, ParametersNamesTheModelsDoNotNeed) {
    const Counts plain = plain_counts();
    run_bound_ok(std::string(kPaths) + " parameters k = 0.5 c; c = k + 1;", [&](PROCSTATE* ps) {
        EXPECT_EQ(ps->parm_count, plain.n);
        EXPECT_EQ(ps->indep_parm_count, plain.ni);
        EXPECT_EQ(parm_index(ps, "k"), -1);
        const int k = parameters_position(ps, "k");
        const int c = parameters_position(ps, "c");
        EXPECT_EQ(ps->parameters_names[k].index, PNAME_NOT_A_PARAMETER);
        EXPECT_EQ(ps->parameters_names[c].index, PNAME_NOT_A_PARAMETER);
        EXPECT_EQ(ps->parameters_map[k], k);
        EXPECT_EQ(ps->parameters_map[c], c);
        PGMSYMBOL* sk = host_find_program_symbol("k", 1, ps->session);
        EXPECT_EQ(sk->value, &ps->parameters_values[k]);
        EXPECT_EQ(sk->role, PGMROLE_PARMS_VALUE);
        EXPECT_EQ(ps->parameters_values[c], 1.5);
        ASSERT_NE(ps->function_derivatives, nullptr);
        EXPECT_EQ(ps->derivative_input_map[0], kNotSet);
    });
    EXPECT_EQ(count(2128), 2) << log_text();

    run_bound_ok(std::string(kPaths) + " parameters c; c = b2 * 2;", [&](PROCSTATE* ps) {
        EXPECT_EQ(ps->parm_count, plain.n);
        EXPECT_EQ(ps->parameters_names[0].index, PNAME_COMPUTED);
        EXPECT_EQ(ps->parameters_map[0], 0);  // its place among the computed functions
        EXPECT_EQ(ps->parameters_values[0], 1.0);
    });
    EXPECT_EQ(count(2128), 0) << log_text();
}

// The states and index-map entries of computed test names: -13 (-12 for
// NLINCON) from a parameter, also through a dependent parameter; -18 from
// constants or from PARAMETERS values only.
TEST_F(BindingTest, ComputedTestNameStates) {
    struct Case {
        const char* statements;
        int32_t state;
        int32_t entry;  // the index-map entry of the first test name
    } cases[] = {
        {"testfunc t; t = b2 * 2;", PNAME_TEST_OF_PARMS, 0},
        {"testfunc t; t = b4 * 2; b4 = b2 * 3;", PNAME_TEST_OF_PARMS, 0},
        {"testfunc t; t = 3 + 4;", PNAME_CONSTANT, -1},
        {"testfunc u t; t = b2 * 2; u = 3 + 4;", PNAME_CONSTANT, 1},
        {"testfunc t; parameters k = 2; t = k * 3;", PNAME_CONSTANT, 0},
        {"nlincon q >= 0; q = b2 - 1;", PNAME_NLINCON_OF_PARMS, 0},
        {"simtests st = [f g]; f = b2 * 2; g = 1;", PNAME_TEST_OF_PARMS, 0},
    };
    for (const Case& c : cases) {
        run_bound_ok(std::string(kPaths) + " " + c.statements, [&](PROCSTATE* ps) {
            const TestNameLists t = test_name_lists(ps);
            const int l = t.counts[0] > 0 ? 0 : t.counts[1] > 0 ? 1 : 2;
            ASSERT_GT(t.counts[l], 0) << c.statements;
            EXPECT_EQ(t.names[l][0].index, c.state)
                << c.statements << ": " << program_name_state_name(t.names[l][0].index);
            EXPECT_EQ(t.maps[l][0], c.entry) << c.statements;
        });
        EXPECT_EQ(count(2244) + count(2245) + count(2246), 0) << c.statements << "\n" << log_text();
    }
}

// Statements that cannot be bound stop the step cleanly with one specific
// message: symbols read but never given a value or compile errors (2250),
// a parameter that is a character symbol (2163).
TEST_F(BindingTest, StatementsThatCannotBeBound) {
    struct Case {
        const char* statements;
        int message;
        int listed;  // the host's own message for the problem
    } cases[] = {
        {"b4 = k * b2 + zz;", 2250, 3970},   {"parameters k; b4 = k * b2 + zz;", 2250, 3970},
        {"b4 = k * ;", 2250, 3952},          {"b2 = 'abc';", 2163, 0},
        {"parameters s; s = 'x';", 2163, 0},
    };
    for (const Case& c : cases) {
        const host::StepResult r = run_bound(std::string(kPaths) + " " + c.statements);
        EXPECT_EQ(r.rc, RC_SPECIFICATION) << c.statements << "\n" << log_text();
        EXPECT_FALSE(bound_) << c.statements;
        EXPECT_TRUE(r.fault.empty()) << c.statements << ": " << r.fault;
        EXPECT_EQ(count(c.message), 1) << c.statements << "\n" << log_text();
        if (c.listed != 0) {
            EXPECT_GE(count(c.listed), 1) << c.statements << "\n" << log_text();
        }
    }
    // The undefined symbol is named.
    run_bound(std::string(kPaths) + " b4 = k * b2 + zz;");
    EXPECT_EQ(args(2250), (std::vector<std::string>{"2"})) << log_text();  // k and zz
}

// A host that runs out of memory at any service of the binding ends the
// step with return code 1016 and no fault.
TEST_F(BindingTest, HostFailuresEndTheStepAsOutOfMemory) {
    for (const char* service : {"list_program_symbols", "analyze_program", "relate_symbol_lists",
                                "prepare_program_code", "complete_program_code"}) {
        host_.fail_service(service, 1);
        const host::StepResult r = run_bound(
            std::string(kPaths) + " parameters k = 1; testfunc t; b4 = k * b2; t = b4 + 1;");
        host_.fail_service(service, 0);
        EXPECT_EQ(r.rc, RC_MEMORY) << service << "\n" << log_text();
        EXPECT_FALSE(bound_) << service;
        EXPECT_TRUE(r.fault.empty()) << service << ": " << r.fault;
        EXPECT_EQ(r.leaked_blocks, 0u) << service;
    }
}

// Without programming statements nothing is related or bound and the
// PARAMETERS names keep the states of the table.
TEST_F(BindingTest, WithoutStatementsNothingIsBound) {
    run_bound_ok(std::string(kPaths) + " parameters b4 = 0.3 zz;", [&](PROCSTATE* ps) {
        EXPECT_EQ(ps->dependent_first_derivatives, nullptr);
        EXPECT_EQ(ps->function_derivatives, nullptr);
        EXPECT_EQ(ps->derivative_input_map, nullptr);
        EXPECT_EQ(ps->parameters_names[0].index, PNAME_INDEPENDENT);
        EXPECT_EQ(ps->parameters_names[1].index, PNAME_NOT_A_PARAMETER);
        EXPECT_EQ(ps->parm_values[ps->parameters_map[0]], 0.3);
    });
}

}  // namespace
}  // namespace pelox::test
