// The Stability table in real runs of the program on the Holzinger and
// Swineford (1939) data: a recursive chain, a reciprocal pair with fixed
// paths whose coefficient is sqrt(1.2), and a fixed 3-cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/message_numbers.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

using nlohmann::json;

// The coefficients of the cyclic models depend only on fixed paths: the
// eigen solver's rounding is all that separates them from the closed forms.
constexpr double kClosedFormTol = 1e-12;

struct Stability {
    double coefficient;
    std::string footnote;
    std::vector<int> messages;
};

// Every step's Stability row, footnote and stability messages.
std::vector<Stability> stability_of(const PeloxRun& r) {
    std::vector<Stability> out;
    for (const auto& step : r.json["steps"]) {
        Stability s{-1.0, "", {}};
        for (const auto& o : step["output"]["objects"])
            if (o.contains("name") && o["name"] == "Stability") {
                s.coefficient = o["rows"][0][0].get<double>();
                if (!o["footnotes"].empty()) s.footnote = o["footnotes"][0];
            }
        for (const auto& m : step["messages"]) {
            const int number = m["number"];
            if (number == msg::kModelStable || number == msg::kModelUnstable)
                s.messages.push_back(number);
        }
        out.push_back(s);
    }
    return out;
}

TEST(StabilityE2E, RecursiveReciprocalAndCyclicModels) {
    const std::string prog = write_program("stability.pelox", R"(
proc pelox data=holzinger_swineford_1939 method=ml effpart;
   path x1 ===> x4 = b41, x4 ===> x5 = b54, x5 ===> x9 = b95, x1 ===> x9 = b91;
run;
proc pelox data=holzinger_swineford_1939 method=ml effpart;
   path x4 ===> x5 = 1.2, x5 ===> x4 = 1.0, x1 ===> x4, x2 ===> x5;
run;
proc pelox data=holzinger_swineford_1939 method=ml effpart;
   path x5 ===> x4 = 0.5, x9 ===> x4 = 0.3, x4 ===> x5 = 1.0, x5 ===> x9 = 1.0,
        x1 ===> x4, x2 ===> x5;
run;
)");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_FALSE(r.json.is_null()) << r.log;
    const std::vector<Stability> s = stability_of(r);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].coefficient, 0.0);
    EXPECT_NE(s[0].footnote.find("is stable"), std::string::npos) << s[0].footnote;
    EXPECT_EQ(s[0].messages, std::vector<int>{msg::kModelStable});
    // sqrt(1.2): unstable.
    EXPECT_NEAR(s[1].coefficient, 1.0954451150103321, kClosedFormTol);
    EXPECT_NE(s[1].footnote.find("not stable"), std::string::npos) << s[1].footnote;
    EXPECT_EQ(s[1].messages, std::vector<int>{msg::kModelUnstable});
    // B = [[0, 0.5, 0.3], [1, 0, 0], [0, 1, 0]] over (x4, x5, x9): x^3 - 0.5x - 0.3.
    EXPECT_NEAR(s[2].coefficient, 0.9107194409074596, kClosedFormTol);
    EXPECT_EQ(s[2].messages, std::vector<int>{msg::kModelStable});
    EXPECT_EQ(r.exit_code, 0);
}

// A model whose paths all run from the factor to its indicators has no
// paths among its dependent variables: no stability table or note, only
// the note that its effects are the direct ones, with PALL and EFFPART.
TEST(StabilityE2E, NoneWithoutPathsAmongDependentVariables) {
    const std::string model = "   path visual ===> x1-x3 = 1.0 l2 l3;\nrun;\n";
    const std::string prog =
        write_program("no_stability.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml pall;\n" + model +
                          "proc pelox data=holzinger_swineford_1939 method=ml effpart;\n" + model);
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_FALSE(r.json.is_null()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const std::vector<Stability> s = stability_of(r);
    ASSERT_EQ(s.size(), 2u);
    for (size_t step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(s[step].coefficient, -1.0);  // no Stability table
        EXPECT_TRUE(s[step].messages.empty());
        EXPECT_EQ(step_messages(r, step, msg::kDirectOnly).size(), 1u) << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
