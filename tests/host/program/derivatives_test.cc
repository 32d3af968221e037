// Derivatives of the symbols the statements compute, by hyper-dual
// arithmetic, checked against central differences of the statements' own
// values (first derivatives) and of their first derivatives (second ones),
// through branches, loops and every function; and the derivative tables'
// structure as the module reads it.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "host/program/missing_values.h"
#include "tests/host/program/program_fixture.h"
#include "tests/test_util.h"

using pelox::core::host_analyze_program;
using pelox::core::host_list_program_symbols;
using pelox::core::host_relate_symbol_lists;
using pelox::core::host_report_first_run_problems;

namespace pelox::test {
namespace {

// Central differences of smooth functions of order one: step h gives a
// truncation error of order h^2 and a rounding error of order eps/h, both
// well below the tolerance at these steps.
constexpr double kValueStep = 1e-6;
constexpr double kDerivativeStep = 1e-5;
constexpr double kTolerance = 1e-7;

class ProgramDerivativeTest : public ProgramTest {
  protected:
    void prepare(const std::vector<std::string>& program,
                 const std::map<std::string, double>& inputs,
                 const std::vector<const char*>& results) {
        open(program);
        cells_ = inputs;
        inputs_.clear();
        for (auto& [n, v] : cells_) {
            bind(n.c_str(), &v);
            inputs_.push_back(n.c_str());
        }
        results_ = results;
        make_derivative_tables(inputs_, results_);
        clear_log();
    }

    double value(const char* n) { return *sym(n)->value; }

    // Every first and second derivative of every result against central
    // differences at the current input values.
    void check_against_differences(const std::string& label) {
        ASSERT_EQ(run(1), PGMRUN_DONE) << label << "\n" << log_text();
        const auto d1 = first_derivatives();
        const auto d2 = second_derivatives();
        auto first = [&](const std::string& u, const std::string& x) {
            auto it = d1.find({u, x});
            return it == d1.end() ? 0.0 : it->second;
        };
        auto second = [&](const std::string& u, const std::string& x, const std::string& y) {
            auto it = d2.find({u, x, y});
            return it == d2.end() ? 0.0 : it->second;
        };
        std::string listed;
        for (const char* u : results_) listed += std::string(listed.empty() ? "" : ", ") + u;
        const size_t ny = inputs_.size();
        for (const char* x : inputs_) {
            double& cell = cells_[x];
            const double base = cell;
            // The results (in list order) as functions of x.
            test::expect_jacobian(
                label + ": d(" + listed + ")/d" + x,
                [&](const std::vector<double>& v) {
                    cell = v[0];
                    EXPECT_LE(run(0), PGMRUN_NOTES) << label;
                    std::vector<double> out;
                    for (const char* u : results_) out.push_back(value(u));
                    return out;
                },
                {base}, [&](size_t i, size_t) { return first(results_[i], x); },
                {kValueStep, test::StepScale::WithX, kTolerance, test::Agreement::Relative});
            // Their first derivatives d u / d y, u by u and y by y, as
            // functions of x.
            test::expect_jacobian(
                label + ": d2(" + listed + ")/dy d" + x,
                [&](const std::vector<double>& v) {
                    cell = v[0];
                    EXPECT_EQ(run(1), PGMRUN_DONE) << label;
                    auto d = first_derivatives();
                    std::vector<double> out;
                    for (const char* u : results_)
                        for (const char* y : inputs_) out.push_back(d[{u, y}]);
                    return out;
                },
                {base},
                [&](size_t i, size_t) { return second(results_[i / ny], inputs_[i % ny], x); },
                {kDerivativeStep, test::StepScale::WithX, kTolerance, test::Agreement::Relative});
            cell = base;
        }
        ASSERT_EQ(run(1), PGMRUN_DONE);
    }

    std::map<std::string, double> cells_;
    std::vector<const char*> inputs_;
    std::vector<const char*> results_;
};

TEST_F(ProgramDerivativeTest, DependentParametersAndTheirTables) {
    prepare({"b4 = k*b2;", "t = exp(b2)/(1+k**2);"}, {{"k", 1.0}, {"b2", 0.5}}, {"b4", "t"});
    // Relation A: both results depend on both inputs, in list order.
    ASSERT_EQ(first_.first.count, 2);
    ASSERT_EQ(first_.second.count, 2);
    EXPECT_EQ(name(first_.first.symbols[0]), "b4");
    EXPECT_EQ(name(first_.second.symbols[0]), "k");
    EXPECT_EQ(std::vector<int>(first_.counts, first_.counts + 2), (std::vector<int>{2, 2}));
    EXPECT_EQ(std::vector<int>(first_.entries, first_.entries + 4), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(std::vector<int>(first_.second_flags, first_.second_flags + 2),
              (std::vector<int>{1, 1}));
    ASSERT_EQ(first_.nested.count, 4);
    EXPECT_EQ(name(first_.nested.symbols[1]), "d(b4)/d(b2)");
    EXPECT_EQ(first_.nested.symbols[1]->kind, PGMKIND_FIRST_DERIVATIVE);
    // Relation B: each first derivative against both inputs.
    ASSERT_EQ(second_.first.count, 4);
    EXPECT_EQ(second_.first.symbols[0], first_.nested.symbols[0]);
    ASSERT_EQ(second_.nested.count, 8);
    EXPECT_EQ(name(second_.nested.symbols[1]), "d2(b4)/d(k)d(b2)");

    ASSERT_EQ(run(1), PGMRUN_DONE);
    EXPECT_EQ(value("b4"), 0.5);
    auto d1 = first_derivatives();
    auto d2 = second_derivatives();
    EXPECT_EQ((d1[{"b4", "k"}]), 0.5);
    EXPECT_EQ((d1[{"b4", "b2"}]), 1.0);
    EXPECT_EQ((d2[{"b4", "k", "b2"}]), 1.0);
    EXPECT_EQ((d2[{"b4", "b2", "k"}]), 1.0);
    EXPECT_EQ((d2[{"b4", "k", "k"}]), 0.0);
    check_against_differences("b4 and t");
}

TEST_F(ProgramDerivativeTest, ThroughBranchesAndLoops) {
    const std::vector<std::vector<std::string>> programs = {
        {"if k > 0 then b4 = k*b2**2 + exp(k*b2);", "else b4 = -k*sqrt(b2);",
         "t = b4 / (1 + b2**2);"},
        {"b4 = 0;", "do i = 1 to 3;", "b4 = b4 + k**i * b2 / i;", "end;", "t = b4 * i;"},
        {"s = b2;", "n = 0;", "do while (n < 4);", "s = s*k + log(b2 + n);", "n = n + 1;", "end;",
         "b4 = s;", "t = atan(s) + min(k, b2) - max(k*k, 0.1);"},
        {"b4 = 1;", "do i = k to k + 2.5;", "b4 = b4 * i;", "end;", "t = b4 + b2 ** k;"},
        {"do;", "u = k - b2;", "if u < 0 then u = -u;", "end;", "b4 = u ** 3;",
         "t = (k > 0) * b2 + 2;"},
    };
    for (const auto& program : programs) {
        for (const auto& [k, b2] : {std::pair{1.0, 0.5}, std::pair{-0.7, 1.3}}) {
            prepare(program, {{"k", k}, {"b2", b2}}, {"b4", "t"});
            check_against_differences(program.front() + " at k = " + std::to_string(k));
        }
    }
}

// A long chain of copies t1 = t0; t2 = t1; ... carries the dependence and
// the derivatives of its head to its end: the tables and the derivatives of
// the chain's end equal those of the same expression computed directly.
// The chain also runs once through a feedback (p and q feed each other in a
// loop), which the dependence analysis takes as one strongly connected part.
TEST_F(ProgramDerivativeTest, LongChainsOfCopiesCarryTheDerivatives) {
    constexpr int kChain = 20000;
    std::vector<std::string> program = {"t0 = k * k * b2;"};
    for (int i = 1; i < kChain; ++i)
        program.push_back("t" + std::to_string(i) + " = t" + std::to_string(i - 1) + ";");
    program.push_back("p = t" + std::to_string(kChain - 1) + ";");
    program.push_back("do i = 1 to 2;");
    program.push_back("q = p * 0.5;");
    program.push_back("p = q + q;");
    program.push_back("end;");
    program.push_back("chained = p;");
    program.push_back("direct = k * k * b2;");
    prepare(program, {{"k", 1.5}, {"b2", 0.5}}, {"chained", "direct"});
    ASSERT_EQ(first_.first.count, 2);
    EXPECT_EQ(std::vector<int>(first_.counts, first_.counts + 2), (std::vector<int>{2, 2}));
    EXPECT_EQ(std::vector<int>(first_.entries, first_.entries + 4), (std::vector<int>{0, 1, 0, 1}));
    ASSERT_EQ(run(1), PGMRUN_DONE) << log_text();
    EXPECT_EQ(value("chained"), value("direct"));
    const auto d1 = first_derivatives();
    const auto d2 = second_derivatives();
    for (const char* x : {"k", "b2"}) {
        EXPECT_EQ((d1.at({"chained", x})), (d1.at({"direct", x}))) << x;
        for (const char* y : {"k", "b2"})
            EXPECT_EQ((d2.at({"chained", x, y})), (d2.at({"direct", x, y}))) << x << y;
    }
    EXPECT_EQ((d1.at({"direct", "k"})), 2 * 1.5 * 0.5);
    EXPECT_EQ((d2.at({"direct", "k", "b2"})), 2 * 1.5);
}

TEST_F(ProgramDerivativeTest, EveryFunctionAndOperator) {
    struct Case {
        const char* statement;
        double x;
        double z;
    };
    const Case cases[] = {
        {"y = abs(x) * z;", -1.3, 0.7},
        {"y = exp(x * z);", 0.4, 1.1},
        {"y = log(x * z);", 0.4, 1.1},
        {"y = log10(x) * z;", 3.0, 0.2},
        {"y = log2(x + z);", 3.0, 0.2},
        {"y = sqrt(x * z);", 2.0, 0.6},
        {"y = sin(x * z);", 0.8, 1.7},
        {"y = cos(x - z);", 0.8, 1.7},
        {"y = tan(x * z);", 0.4, 0.9},
        {"y = arsin(x * z);", 0.3, 0.8},
        {"y = arcos(x + z);", -0.4, 0.1},
        {"y = atan(x * z);", 2.5, 1.2},
        {"y = atan(x - z);", 0.3, 0.1},
        {"y = sinh(x * z);", 0.9, -1.4},
        {"y = cosh(x) * z;", 0.9, -1.4},
        {"y = tanh(x * z);", 0.9, 0.4},
        {"y = x ** z;", 1.7, 0.6},
        {"y = (x - 3) ** 3 * z;", 1.7, 0.6},
        {"y = x ** (z - 0.6);", 1.7, 0.6},
        {"y = x / z - -x * z;", 1.7, -0.6},
        {"y = mod(x, z) * z;", 5.3, 1.7},
        {"y = min(x, z) * max(x, 2 * z);", 0.5, 0.9},
        {"y = int(x) * z + floor(x) + ceil(z) + sign(x) + x;", 2.4, 0.3},
    };
    for (const Case& c : cases) {
        prepare({c.statement}, {{"x", c.x}, {"z", c.z}}, {"y"});
        check_against_differences(c.statement);
    }
}

// The relation of functions the statements compute (class 12): a function
// that depends on no input has no entries, and an input nothing depends on
// (here one read only in a condition) has flag 0.
TEST_F(ProgramDerivativeTest, FunctionRelationAndSecondListFlags) {
    open({"f = 2*a;", "g = 5;", "h = a + c;", "w = (b > 0);"});
    double a = 3, b = 1, c = 2;
    bind("a", &a);
    bind("b", &b);
    bind("c", &c);
    for (const char* n : {"a", "b", "c"}) sym(n)->role = PGMROLE_INDEPENDENT;
    for (const char* n : {"f", "g"}) sym(n)->role = PGMROLE_FUNCTION;
    PGMLISTSET lists{};
    host_list_program_symbols(&lists.lists[0], PGMROLE_INDEPENDENT, -1, session_);
    host_list_program_symbols(&lists.lists[2], PGMROLE_FUNCTION, -1, session_);
    ASSERT_EQ(host_analyze_program(&lists, 0, 0, 0, 0, session_), 0);
    EXPECT_EQ(lists.pool, nullptr);
    ASSERT_EQ(host_relate_symbol_lists(&first_, &lists.lists[2], &lists.lists[0],
                                       PGMREL_FIRST_FUNCTIONS, PGMREL_INPUTS, session_),
              0);
    EXPECT_EQ(std::vector<int>(first_.counts, first_.counts + 2), (std::vector<int>{1, 0}));
    EXPECT_EQ(std::vector<int>(first_.second_flags, first_.second_flags + 3),
              (std::vector<int>{1, 0, 0}));
    complete();
    ASSERT_EQ(run(1), PGMRUN_DONE);
    EXPECT_EQ(*first_.nested.symbols[0]->value, 2.0);
}

TEST_F(ProgramDerivativeTest, DerivativesThatDoNotExistAndDerivativeFreeRuns) {
    prepare({"y = sqrt(x) + abs(x);"}, {{"x", 0.0}}, {"y"});
    EXPECT_EQ(run(0), PGMRUN_DONE);
    EXPECT_EQ(run(1), PGMRUN_CANNOT_COMPUTE) << "an infinite slope";
    host_report_first_run_problems(1, 99, session_);
    EXPECT_TRUE(logged(3983)) << log_text();

    // Derivative symbols change only in runs that compute derivatives.
    cells_["x"] = 4;
    ASSERT_EQ(run(1), PGMRUN_DONE);
    const double slope = first_derivatives().begin()->second;
    EXPECT_EQ(slope, 0.25 + 1);
    cells_["x"] = 9;
    ASSERT_EQ(run(0), PGMRUN_DONE);
    EXPECT_EQ(first_derivatives().begin()->second, slope);

    // A missing input: the derivatives are missing, a fault only when required.
    cells_["x"] = host::program::missing();
    EXPECT_EQ(run(1), PGMRUN_NOTES);
    EXPECT_TRUE(host::program::is_missing(first_derivatives().begin()->second));
    EXPECT_EQ(run(1, 0, 0, 0, 1), PGMRUN_CANNOT_COMPUTE);
    EXPECT_EQ(faults_, 2) << "d(y)/d(x) and d2(y)/d(x)d(x)";
}

}  // namespace
}  // namespace pelox::test
