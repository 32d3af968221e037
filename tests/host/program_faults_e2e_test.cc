// Programming statements that cannot be computed at the start values, run
// through the pelox program: the step ends with an error that names the
// failing statement (line and column of the operation) and what failed
// there, not only with parameters left without start values.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/pelox_run.h"
#include "tests/test_util.h"

namespace pelox::test {
namespace {

// The three-factor model of the Holzinger-Swineford data with the loading
// l2 computed by the statements on line 4 (indented by three blanks).
std::string program(const std::string& statements) {
    return "proc pelox data=holzinger_swineford_1939 method=ml;\n"
           "   var x1-x9;\n"
           "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,"
           " speed ===> x7-x9 = 1.0 l8 l9;\n"
           "   " +
           statements + "\nrun;\n";
}

struct Case {
    const char* what;
    const char* statements;  // on line 4, from column 4
    int number;              // the error that names the statement
    const char* operation;   // where it fails: the column is its first character's
    const char* says;        // what failed, in the message's text
};

TEST(ProgramFaults, AFaultAtTheStartValuesNamesItsStatement) {
    const Case cases[] = {
        {"division by zero", "t = l3 / 0; l2 = t;", 8624, "/", "division by zero ("},
        {"square root of a negative number", "t = sqrt(l3 - 10); l2 = l3;", 8624, "sqrt",
         "the square root of a negative number"},
        {"logarithm of zero", "t = log(l3 - l3); l2 = t;", 8624, "log",
         "the logarithm of zero or of a negative number (LOG(0))"},
        {"logarithm of a negative number", "t = log10(-l3); l2 = t;", 8624, "log10",
         "the logarithm of zero or of a negative number (LOG10(-"},
        {"arcsine outside -1 to 1", "t = arsin(l3 + 5); l2 = t;", 8624, "arsin",
         "ARSIN and ARCOS take values from -1 to 1"},
        {"negative number to a fractional power", "t = (-l3) ** 0.5; l2 = t;", 8624, "**",
         "a negative number raised to a power that is not a whole number"},
        {"overflow", "t = exp(abs(l3) + 1000); l2 = t;", 8624, "exp",
         "overflows the range of numbers"},
        {"MOD by zero", "t = mod(l3, 0); l2 = t;", 8624, "mod", "division by zero (MOD("},
        {"a loop that never ends", "t = 0; do while (t >= 0); t = t + 1; end; l2 = l3;", 3988, "do",
         "stopped, since the programming statements had run 1000000 loop passes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                     write_program("faults.pelox", program(c.statements)));
        EXPECT_EQ(r.exit_code, 1) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(r.json["steps"][0]["rc"], 1012) << r.log;
        const auto found = messages(r, c.number);
        ASSERT_EQ(found.size(), 1u) << r.log;
        const nlohmann::json& m = found[0];
        EXPECT_EQ(m["severity"], "error");
        const int column = 4 + static_cast<int>(std::string(c.statements).find(c.operation));
        EXPECT_EQ(m["args"][0], 4) << "the line";
        EXPECT_EQ(m["args"][1], column) << "the column of " << c.operation;
        EXPECT_NE(m["text"].get<std::string>().find(c.says), std::string::npos) << m["text"];
        EXPECT_NE(m["text"].get<std::string>().find("Line 4, column " + std::to_string(column)),
                  std::string::npos)
            << m["text"];
        // Then the parameters left without start values, as before.
        EXPECT_EQ(messages(r, 1908).size(), 1u) << r.log;
        EXPECT_NE(r.log.find("PELOX_RC=OTHER_PROBLEM"), std::string::npos) << r.log;
    }
}

// At start values where the statements can be computed the step runs as
// ever: the trial points of the optimization where they cannot are no
// error, and the log holds none.
TEST(ProgramFaults, StatementsThatCanBeComputedRunCleanly) {
    const PeloxRun r =
        run_pelox("--work " + source_path("examples/data") + " " +
                  write_program("no_fault.pelox", program("t = sqrt(l3 * l3); l2 = t / 1;")));
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_TRUE(r.json.is_object()) << r.log;
    for (const auto& m : r.json["steps"][0]["messages"]) EXPECT_NE(m["severity"], "error") << m;
}

}  // namespace
}  // namespace pelox::test
