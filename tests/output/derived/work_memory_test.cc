// The result tables' working memory refused by the host, one request at a
// time over whole steps: a refusal ends in the message of the table it hit,
// the step goes on to a clean end, and every table's message is reached.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frame/procedure_main.h"
#include "tests/frame/model_setup_fixture.h"

namespace pelox::test {
namespace {

// The memory messages of effects, EFFPART, determination, latent moments
// and the matrix printer.
const std::set<int> kMemoryMessages = {2072, 2074, 2075, 2076, 2079, 2080, 2081, 2082,
                                       2093, 2096, 2099, 2338, 2339, 2341, 2347, 2348};
// More requests than any of the steps below makes.
constexpr int kMostRequests = 2000;

class WorkMemoryRun : public ModelSetupTest {
  protected:
    void SetUp() override {
        ModelSetupTest::SetUp();
        data_set("hs", read_source_file("examples/data/holzinger_swineford_1939.csv"));
    }

    host::StepResult run_full(const std::string& program) {
        host_.log().clear();
        host_.step().submission = program;
        host_.step().first_line = 1;
        return run_step(&run_analysis);
    }

    // Runs the program with the nth work request refused, for n = 1, 2, ...
    // until a run makes fewer requests; returns the memory messages seen.
    std::set<int> sweep(const std::string& program) {
        std::set<int> seen;
        int n = 1;
        for (; n <= kMostRequests; ++n) {
            host_.fail_service("work_memory", n);
            const host::StepResult r = run_full(program);
            const bool refused = !host_.failure_pending("work_memory");
            host_.fail_service("work_memory", 0);
            EXPECT_EQ(r.rc, 0) << "request " << n << "\n" << log_text();
            EXPECT_TRUE(r.fault.empty()) << "request " << n;
            if (!refused) break;
            std::set<int> here;
            for (const host::LoggedMessage& m : host_.log().messages())
                if (m.catalogue == 352 && kMemoryMessages.count(m.number) > 0)
                    here.insert(m.number);
            // A table whose covariance matrices do not fit is left out
            // without a message of its own, effects without their path
            // system with the messages of all three kinds; any other
            // refusal has one message.
            EXPECT_TRUE(here.size() <= 1u || here == std::set<int>({2338, 2339, 2341}))
                << "request " << n << "\n"
                << log_text();
            seen.insert(here.begin(), here.end());
        }
        EXPECT_GT(n, 1) << "no work memory was asked for";
        EXPECT_LE(n, kMostRequests);
        return seen;
    }
};

TEST_F(WorkMemoryRun, EffectsEffpartAndDeterminationOfAChain) {
    const std::set<int> seen = sweep(
        "proc pelox data=hs method=ml effpart pdeterm;"
        " path x1 ===> x4 = b41, x4 ===> x5 = b54, x5 ===> x9 = b95, x1 ===> x9 = b91;"
        " effpart x9 <=== x1 x4, x4;"
        " structeq x4 x5 x9;"
        " run;");
    for (int number : {2338, 2339, 2341, 2347, 2348, 2076, 2079, 2082})
        EXPECT_EQ(seen.count(number), 1u) << number;
}

TEST_F(WorkMemoryRun, LatentMomentsAndDeterminationOfAFactorModel) {
    const std::set<int> seen = sweep(
        "proc pelox data=hs method=ml platcov pdeterm;"
        " path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6;"
        " run;");
    for (int number : {2072, 2074, 2079, 2081, 2082}) EXPECT_EQ(seen.count(number), 1u) << number;
}

TEST_F(WorkMemoryRun, MatrixFormOfALineqsModel) {
    const std::set<int> seen = sweep(
        "proc pelox data=hs method=ml primat;"
        " lineqs x4 = b41 x1 + e4, x9 = b94 x4 + e9;"
        " run;");
    EXPECT_EQ(seen.count(2099), 1u);
}

TEST_F(WorkMemoryRun, DeterminationOfALismodModelNamesItsEtas) {
    const std::set<int> seen = sweep(
        "proc pelox data=hs method=ml pdeterm;"
        " lismod yvar = x1-x6, etavar = f1 f2;"
        " matrix _lambday_ [1,1] = 1, [2,1], [3,1], [4,2] = 1, [5,2], [6,2];"
        " matrix _beta_ [2,1];"
        " run;");
    EXPECT_EQ(seen.count(2080), 1u);
    EXPECT_EQ(seen.count(2081), 0u);
}

}  // namespace
}  // namespace pelox::test
