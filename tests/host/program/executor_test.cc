// Running the programming statements: the meaning of every construct, the
// faults that give status 3 instead of a trap (the runs hold traps on), the
// counts and reports, the loop limit, and runs that do not carry values over.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/program/missing_values.h"
#include "host/program/program_parser.h"
#include "tests/host/program/program_fixture.h"

using pelox::core::host_report_first_run_problems;
using pelox::core::host_report_run_status;
using pelox::core::host_report_second_run_problems;
using pelox::core::host_run_program;

namespace pelox::test {
namespace {

const double kMissing = host::program::missing();
bool same(double got, double want) {
    return std::isnan(want) ? host::program::is_missing(got) : got == want;
}

class ProgramExecutorTest : public ProgramTest {
  protected:
    // Opens the statements, binds every input they name to a cell of its own,
    // completes.
    void prepare(const std::vector<std::string>& program,
                 const std::map<std::string, double>& inputs) {
        open(program);
        cells_ = inputs;
        for (auto& [n, v] : cells_) {
            if (sym(n.c_str()) != nullptr) bind(n.c_str(), &v);
        }
        complete();
        clear_log();
    }
    double value(const char* name) { return *sym(name)->value; }
    std::map<std::string, double> cells_;
};

TEST_F(ProgramExecutorTest, ConstructsComputeWhatTheyMean) {
    // The longest chain an expression may hold still runs.
    std::string longest_sum = "y = x";
    for (int i = 1; i < host::program::kMaxExpressionHeight; ++i) longest_sum += " + x";
    longest_sum += ";";
    struct Case {
        std::vector<std::string> program;
        std::map<std::string, double> inputs;
        std::vector<std::pair<const char*, double>> want;
    };
    const Case cases[] = {
        {{"y = -2**2;"}, {}, {{"y", -4}}},
        {{"y = 2**3**2;"}, {}, {{"y", 512}}},
        {{"y = 2**-1 + 7 - 2 - 1 + 12 / 3 / 2;"}, {}, {{"y", 6.5}}},
        {{"if x > 1 then y = 1; else if x > 0 then y = 2; else y = 3;"}, {{"x", 0.5}}, {{"y", 2}}},
        {{"if x > 1 then do;", "y = 10;", "y = y + 1;", "end;", "else y = 0;"},
         {{"x", 2}},
         {{"y", 11}}},
        {{"if x > 1 then do;", "y = 10;", "end;", "else y = 0;"}, {{"x", 1}}, {{"y", 0}}},
        {{"y = 0;", "do i = 1 to 10 by 3;", "y = y + i;", "end;"}, {}, {{"y", 22}, {"i", 13}}},
        {{"y = 0;", "do i = 3 to 1 by -1;", "y = y*10 + i;", "end;"}, {}, {{"y", 321}, {"i", 0}}},
        {{"y = 0;", "do i = 5 to 1;", "y = 1;", "end;"}, {}, {{"y", 0}, {"i", 5}}},
        {{"n = 0;", "y = 1;", "do while (y < 100);", "y = y * x;", "n = n + 1;", "end;"},
         {{"x", 3}},
         {{"y", 243}, {"n", 5}}},
        {{"y = min(x, ., 2, -1);", "z = max(x, 2);", "w = max(., .);"},
         {{"x", 0.5}},
         {{"y", -1}, {"z", 2}, {"w", kMissing}}},
        {{"a = (x < 0);", "b = (. < .a);", "c = (x = .);", "d = (._ < .);"},
         {{"x", kMissing}},
         {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}},
        {{"if x ne 0 and 1/x > 2 then y = 1; else y = 0;", "z = (x = 0 or 1/x > 0);"},
         {{"x", 0}},
         {{"y", 0}, {"z", 1}}},
        {{"a = not x;", "b = ^y;", "c = (x > 5 | x < 1);", "d = (x ge 0 & x le 0);"},
         {{"x", 0}, {"y", kMissing}},
         {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}},
        {{"y = mod(-7, 3);", "z = int(-2.7) + floor(-2.5) + ceil(2.1) + sign(-3);"},
         {},
         {{"y", -1}, {"z", -3}}},
        {{"y = abs(-3) + sqrt(16) + exp(0) + log(1) + log10(100) + log2(8);"}, {}, {{"y", 13}}},
        {{"s = 'abc  ';", "if s = 'abc' then y = 1; else y = 2;", "z = (s > 'abb');",
          "t = \"it''s\";", "w = (t = 'it''s');"},
         {},
         {{"y", 1}, {"z", 1}, {"w", 0}}},
        {{"y = x + .;", "z = -x;", "w = .b;"},
         {{"x", 1}},
         {{"y", kMissing}, {"z", -1}, {"w", host::program::missing_of_code('B')}}},
        {{"y = 1e308 * 0.5 + 1e-320;", "z = 0 ** 0;"}, {}, {{"y", 5e307}, {"z", 1}}},
        {{longest_sum}, {{"x", 0.5}}, {{"y", 0.5 * host::program::kMaxExpressionHeight}}},
    };
    for (const Case& c : cases) {
        prepare(c.program, c.inputs);
        const int status = run();
        EXPECT_LE(status, PGMRUN_NOTES) << c.program.front() << "\n" << log_text();
        EXPECT_EQ(faults_, 0) << c.program.front();
        for (const auto& [n, want] : c.want) {
            const double got = value(n);
            EXPECT_TRUE(same(got, want) && (std::isnan(want) || !std::isnan(got)))
                << c.program.front() << ": " << n << " = " << got << ", want " << want;
        }
    }
}

// Each fault makes the run's status 3 and its result missing; nothing traps
// although the runs hold invalid, zero-divide and overflow unmasked.
// A special missing value written in a program carries the same bits as the
// one read from a data set, so it renders and sorts as the same code.
TEST_F(ProgramExecutorTest, SpecialMissingConstantsCarryTheDataSetBits) {
    prepare({"u = ._;", "d = .;", "b = .b;"}, {});
    ASSERT_LE(run(), PGMRUN_NOTES) << log_text();
    EXPECT_EQ(std::bit_cast<uint64_t>(value("u")), kMissingUnderscoreBits);
    EXPECT_EQ(std::bit_cast<uint64_t>(value("d")), kMissingOrdinaryBits);
    EXPECT_EQ(std::bit_cast<uint64_t>(value("b")), missing_letter_bits('B'));
    EXPECT_EQ(host::program::missing_code(value("u")), '_');
}

// Each fault names its statement's line, the column of the operation that
// failed and what failed there; a run whose results are required reports
// its first fault as the error that keeps its caller from going on.
TEST_F(ProgramExecutorTest, FaultsGiveStatusThreeNeverATrap) {
    const double huge = std::numeric_limits<double>::max();
    struct Case {
        const char* statement;
        double x;
        int message;
        int column;  // of the operator or function that fails
    };
    const Case cases[] = {
        {"y = 1/x;", 0, 3980, 6},
        {"y = mod(1, x);", 0, 3980, 5},
        {"y = x ** -1;", 0, 3980, 7},
        {"y = log(x);", -1, 8621, 5},
        {"y = log10(x);", 0, 8621, 5},
        {"y = log2(x);", -3, 8621, 5},
        {"y = sqrt(x);", -4, 8620, 5},
        {"y = arsin(x);", 2, 8622, 5},
        {"y = arcos(x);", -1.5, 8622, 5},
        {"y = x ** 0.5;", -8, 8623, 7},
        {"y = exp(x);", 1000, 3982, 5},
        {"y = cosh(x);", 800, 3982, 5},
        {"y = sinh(-x);", 800, 3982, 5},
        {"y = x * 1e300;", 1e10, 3982, 7},
        {"y = x + x;", huge, 3982, 7},
        {"y = -x - x;", huge, 3982, 8},
        {"y = x / 1e-300;", 1e300, 3982, 7},
        {"y = x ** 400;", 10, 3982, 7},
        {"y = (-x) ** 401;", 10, 3982, 10},
        {"y = 2 ** x;", 1e308, 3982, 7},
    };
    for (const Case& c : cases) {
        // With y computed from x by the statements, so that the derivative
        // run carries hyper-dual numbers through the faulty operation.
        open({c.statement, "z = 1;"});
        cells_ = {{"x", c.x}};
        bind("x", &cells_["x"]);
        make_derivative_tables({"x"}, {"y"});
        clear_log();
        EXPECT_EQ(run(), PGMRUN_CANNOT_COMPUTE) << c.statement;
        EXPECT_EQ(faults_, 1) << c.statement;
        EXPECT_TRUE(host::program::is_missing(value("y"))) << c.statement;
        EXPECT_EQ(value("z"), 1) << c.statement << ": the run goes on";
        EXPECT_EQ(run(1), PGMRUN_CANNOT_COMPUTE) << c.statement << " with derivatives";
        EXPECT_EQ(faults_, 1) << c.statement;
        host_report_first_run_problems(1, 99, session_);
        ASSERT_EQ(messages(), (std::vector<int>{c.message})) << c.statement << "\n" << log_text();
        const host::LoggedMessage warning = host_.log().messages().back();
        EXPECT_EQ(warning.severity, host::Severity::Warning);
        EXPECT_EQ(warning.args[0], "1") << "the line";
        EXPECT_EQ(warning.args[1], std::to_string(c.column)) << c.statement;
        EXPECT_EQ(warning.args[2], "y") << "the symbol being computed";

        clear_log();
        EXPECT_EQ(run(0, 0, 0, 1), PGMRUN_CANNOT_COMPUTE) << c.statement << ", results required";
        host_report_first_run_problems(1, 99, session_);
        ASSERT_EQ(messages(), (std::vector<int>{8624})) << c.statement << "\n" << log_text();
        const host::LoggedMessage error = host_.log().messages().back();
        EXPECT_EQ(error.severity, host::Severity::Error);
        EXPECT_EQ(error.args[0], "1");
        EXPECT_EQ(error.args[1], std::to_string(c.column));
        EXPECT_EQ(error.args[2], warning.text) << "the fault as the warning words it";
        clear_log();
    }
}

TEST_F(ProgramExecutorTest, StopAtFirstFaultAndProblemReports) {
    prepare({"a = 1/x;", "b = log(x - 1);", "c = 5;", "d = x + e;", "e = 1;"}, {{"x", 0}});
    EXPECT_EQ(run(0, 0), PGMRUN_CANNOT_COMPUTE);
    EXPECT_EQ(faults_, 2);
    EXPECT_EQ(notes_, 1) << "d reads e before it is assigned in this run";
    EXPECT_EQ(value("c"), 5);
    host_report_first_run_problems(2, 99, session_);
    host_report_second_run_problems(session_);
    EXPECT_EQ(messages(), (std::vector<int>{8621, 3993})) << log_text();

    clear_log();
    EXPECT_EQ(run(0, 1), PGMRUN_CANNOT_COMPUTE);
    EXPECT_EQ(faults_, 1);
    EXPECT_TRUE(host::program::is_missing(value("c"))) << "the run stopped at the first fault";
    host_report_first_run_problems(1, 0, session_);
    EXPECT_EQ(messages(), (std::vector<int>{3994})) << "one fault left unlisted";
}

// Missing inputs: notes (status 1); a bound result left missing (status 2);
// faults when the caller requires inputs or results.
TEST_F(ProgramExecutorTest, MissingValuesByRunArguments) {
    prepare({"y = x + 1;", "z = 3;"}, {{"x", kMissing}});
    EXPECT_EQ(run(), PGMRUN_NOTES);
    EXPECT_EQ(notes_, 1);
    double y = 0;
    bind("y", &y);
    EXPECT_EQ(run(), PGMRUN_MISSING_RESULTS);
    EXPECT_TRUE(host::program::is_missing(y));
    EXPECT_EQ(run(0, 0, 0, 1), PGMRUN_CANNOT_COMPUTE);
    EXPECT_EQ(faults_, 1);
    EXPECT_EQ(run(0, 0, 1, 1), PGMRUN_CANNOT_COMPUTE);
    EXPECT_EQ(faults_, 2);
    host_report_first_run_problems(1, 99, session_);
    // The first fault of a run whose results are required is the error; the
    // others stay warnings.
    EXPECT_EQ(messages(), (std::vector<int>{8624, 3986})) << log_text();
    EXPECT_NE(host_.log().messages().front().args[2].find("the input x"), std::string::npos);
    clear_log();
    EXPECT_EQ(run(0, 0, 1, 0), PGMRUN_CANNOT_COMPUTE);
    host_report_first_run_problems(1, 99, session_);
    EXPECT_EQ(messages(), (std::vector<int>{3985})) << "results not required: a warning";
    cells_["x"] = 2;
    EXPECT_EQ(run(0, 0, 1, 1), PGMRUN_DONE);
    EXPECT_EQ(y, 3);
}

TEST_F(ProgramExecutorTest, LoopsEndWithAClearStatus) {
    struct Case {
        std::vector<std::string> program;
        double x;
        int status;
        int message;
        int line;  // of the loop at fault
    };
    const Case cases[] = {
        {{"do while (1);", "y = 1;", "end;"}, 0, PGMRUN_FATAL, 3988, 1},
        {{"y = 0;", "do i = 1 to 1e9;", "y = y + x;", "end;"}, 1, PGMRUN_FATAL, 3988, 2},
        {{"do i = 1 to 3;", "do j = 1 to 1e4;", "do k = 1 to 1e2;", "end;", "end;", "end;"},
         1,
         PGMRUN_FATAL,
         3988,
         3},
        {{"do i = 1 to 3 by x;", "end;"}, 0, PGMRUN_FATAL, 3989, 1},
        {{"do i = 1 to x;", "end;"}, kMissing, PGMRUN_CANNOT_COMPUTE, 3990, 1},
        {{"do i = 1 to 3;", "i = .;", "end;"}, 0, PGMRUN_CANNOT_COMPUTE, 3990, 1},
    };
    for (const Case& c : cases) {
        prepare(c.program, {{"x", c.x}});
        EXPECT_EQ(run(), c.status) << c.program[1];
        host_report_first_run_problems(1, 99, session_);
        ASSERT_FALSE(host_.log().messages().empty()) << c.program[1];
        const host::LoggedMessage m = host_.log().messages().front();
        EXPECT_EQ(m.number, c.message) << c.program[1] << "\n" << log_text();
        // The loop at fault, where its DO stands.
        EXPECT_EQ(m.args[0], std::to_string(c.line)) << c.program[1];
        EXPECT_EQ(m.args[1], "1") << c.program[1];
        host_report_run_status(c.status);
    }
}

// A run depends on its inputs only: a symbol a branch does not assign is
// missing, not left over from the run before.
TEST_F(ProgramExecutorTest, RunsDoNotCarryValuesOver) {
    prepare({"if x > 0 then t = 1;", "y = t;"}, {{"x", 1}});
    EXPECT_EQ(run(), PGMRUN_DONE);
    EXPECT_EQ(value("y"), 1);
    cells_["x"] = -1;
    EXPECT_EQ(run(), PGMRUN_DONE);
    EXPECT_TRUE(host::program::is_missing(value("y")));
}

TEST_F(ProgramExecutorTest, RunsThatCannotStart) {
    open({"y = 1;"});
    EXPECT_EQ(run(), PGMRUN_FATAL) << "not completed";
    host_report_first_run_problems(1, 99, session_);
    EXPECT_TRUE(logged(3991));
    complete();
    int32_t faults = 0, notes = 0;
    EXPECT_EQ(host_run_program(1, 0, 0, 0, 0, 0, 0, 0, &faults, &notes, session_), PGMRUN_FATAL);
    EXPECT_EQ(host_run_program(0, 0, 0, 0, 0, 2, 0, 0, &faults, &notes, session_), PGMRUN_FATAL);
    host_report_first_run_problems(1, 99, session_);
    EXPECT_TRUE(logged(3992));
    EXPECT_EQ(run(), PGMRUN_DONE);
}

}  // namespace
}  // namespace pelox::test
