// The result tables' working memory refused by the host, one request at a
// time over whole steps: a refusal ends in the message of the table it hit
// and that table's short path (a debug print is left out), the step goes on
// to a clean end, and every table's message is reached.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "frame/procedure_main.h"
#include "host/output/output_system.h"
#include "host/output/render.h"
#include "tests/frame/model_setup_fixture.h"
#include "tests/test_util.h"

using pelox::frame::run_analysis;

namespace pelox::test {
namespace {

// The memory messages of stability, effects and their standard errors,
// EFFPART, determination, latent moments, the matrix printer, the residual
// tables, the case-level diagnostics, the preliminary robust fits and the
// admissibility checks.
const std::set<int> kMemoryMessages = {2065, 2072, 2074, 2075, 2076, 2079, 2080, 2081, 2082, 2093,
                                       2096, 2099, 2115, 2116, 2191, 2192, 2194, 2332, 2333, 2338,
                                       2339, 2340, 2341, 2347, 2348, 2393, 2394, 2619};
// More requests than any of the steps below makes.
constexpr int kMostRequests = 2000;

// What one step showed: its memory messages (with the arguments of their
// first occurrence), the names of its tables, matrices, data objects and
// graphs, and its print lines.
struct StepOutcome {
    int refused_request = 0;  // 0: nothing refused
    std::map<int, std::vector<std::string>> messages;
    std::multiset<std::string> objects;
    std::string printed;

    bool has(const std::string& name) const { return objects.count(name) > 0; }
    bool said(int number) const { return messages.count(number) > 0; }
    // The second argument of a message: the residual kind of 2115 and 2116.
    std::string argument(int number) const { return messages.at(number).at(1); }
};

std::set<int> messages_of(const std::vector<StepOutcome>& runs) {
    std::set<int> seen;
    for (const StepOutcome& r : runs)
        for (const auto& [number, args] : r.messages) seen.insert(number);
    return seen;
}

int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// Whether the sweep has reached each of the messages.
auto reaches(std::set<int> numbers) {
    return [numbers](const std::vector<StepOutcome>& runs) {
        const std::set<int> seen = messages_of(runs);
        for (int number : numbers)
            if (seen.count(number) == 0) return false;
        return true;
    };
}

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

    StepOutcome outcome(int refused) const {
        StepOutcome o;
        o.refused_request = refused;
        for (const host::LoggedMessage& m : host_.log().messages())
            if (m.catalogue == 352 && kMemoryMessages.count(m.number) > 0)
                o.messages.emplace(m.number, m.args);
        const host::output::Document* doc = host_.output().latest_document();
        if (doc == nullptr) return o;
        const nlohmann::json json = host::output::render_json(*doc);
        for (const auto& object : json["objects"]) {
            const std::string type = object["type"];
            if (type == "text" && object.value("preformatted", false))
                o.printed += object["text"].get<std::string>() + "\n";
            else if (type == "table" || type == "matrix" || type == "data_object" ||
                     type == "graph")
                o.objects.insert(object["name"].get<std::string>());
        }
        return o;
    }

    // Runs the program once as it is (base_), then with the nth work
    // request refused, and the `in_a_row` - 1 requests after it, for n = 1,
    // 2, ... until a run makes fewer requests; returns what each refused run
    // showed.  In the small form the sweep stops at the first run after
    // which `reached` holds: each refusal the test looks for has then been
    // made once.
    using Reached = std::function<bool(const std::vector<StepOutcome>&)>;
    std::vector<StepOutcome> sweep(const std::string& program, int64_t in_a_row = 1,
                                   const Reached& reached = nullptr) {
        const host::StepResult whole = run_full(program);
        EXPECT_EQ(whole.rc, 0) << log_text();
        base_ = outcome(0);
        std::vector<StepOutcome> runs;
        int n = 1;
        for (; n <= kMostRequests; ++n) {
            host_.fail_service("work_memory", n, in_a_row);
            const host::StepResult r = run_full(program);
            const bool refused = !host_.failure_pending("work_memory");
            host_.fail_service("work_memory", 0);
            EXPECT_EQ(r.rc, 0) << "request " << n << "\n" << log_text();
            EXPECT_TRUE(r.fault.empty()) << "request " << n;
            if (!refused) break;
            runs.push_back(outcome(n));
            if (in_a_row > 1) continue;
            std::set<int> here;
            for (const auto& [number, args] : runs.back().messages) here.insert(number);
            // A table whose covariance matrices do not fit is left out
            // without a message of its own, effects without their path
            // system with the messages of all three kinds; any other
            // refusal has one message.
            EXPECT_TRUE(here.size() <= 1u || here == std::set<int>({2338, 2339, 2341}))
                << "request " << n << "\n"
                << log_text();
            if (reached && small_form() && reached(runs)) return runs;
        }
        EXPECT_GT(n, 1) << "no work memory was asked for";
        EXPECT_LE(n, kMostRequests);
        return runs;
    }

    // Which debug prints the refused runs left out, and the requests whose
    // refusal left one out.
    struct DebugPrintsLeftOut {
        bool matrix = false, map = false;
        std::vector<int> refused;
    };
    DebugPrintsLeftOut debug_prints_left_out(const std::vector<StepOutcome>& runs) const {
        const int matrices = count_of(base_.printed, "Matrix number");
        DebugPrintsLeftOut l;
        for (const StepOutcome& r : runs) {
            if (!r.messages.empty()) continue;
            const bool matrix = count_of(r.printed, "Matrix number") == matrices - 1;
            const bool map =
                r.printed.find("not enough memory for the memory map") != std::string::npos;
            l.matrix = l.matrix || matrix;
            l.map = l.map || map;
            if (matrix || map) l.refused.push_back(r.refused_request);
        }
        return l;
    }

    StepOutcome base_;
};

TEST_F(WorkMemoryRun, EffectsEffpartAndDeterminationOfAChain) {
    const std::set<int> kChain = {2065, 2332, 2333, 2338, 2339, 2340, 2341,
                                  2347, 2348, 2076, 2079, 2082, 2619};
    const std::set<int> seen = messages_of(
        sweep("proc pelox data=hs method=ml effpart pdeterm;"
              " path x1 ===> x4 = b41, x4 ===> x5 = b54, x5 ===> x9 = b95, x1 ===> x9 = b91;"
              " effpart x9 <=== x1 x4, x4;"
              " structeq x4 x5 x9;"
              " run;",
              1, reaches(kChain)));
    for (int number : kChain) EXPECT_EQ(seen.count(number), 1u) << number;
}

TEST_F(WorkMemoryRun, LatentMomentsAndDeterminationOfAFactorModel) {
    const std::set<int> seen =
        messages_of(sweep("proc pelox data=hs method=ml platcov pdeterm;"
                          " path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6;"
                          " run;",
                          1, reaches({2072, 2074, 2079, 2081, 2082})));
    for (int number : {2072, 2074, 2079, 2081, 2082}) EXPECT_EQ(seen.count(number), 1u) << number;
}

TEST_F(WorkMemoryRun, MatrixFormOfALineqsModel) {
    const std::set<int> seen =
        messages_of(sweep("proc pelox data=hs method=ml primat;"
                          " lineqs x4 = b41 x1 + e4, x9 = b94 x4 + e9;"
                          " run;",
                          1, reaches({2099})));
    EXPECT_EQ(seen.count(2099), 1u);
}

TEST_F(WorkMemoryRun, DeterminationOfALismodModelNamesItsEtas) {
    const std::set<int> seen =
        messages_of(sweep("proc pelox data=hs method=ml pdeterm;"
                          " lismod yvar = x1-x6, etavar = f1 f2;"
                          " matrix _lambday_ [1,1] = 1, [2,1], [3,1], [4,2] = 1, [5,2], [6,2];"
                          " matrix _beta_ [2,1];"
                          " run;",
                          1, reaches({2080})));
    EXPECT_EQ(seen.count(2080), 1u);
    EXPECT_EQ(seen.count(2081), 0u);
}

// The raw residuals outside a correlation analysis show their largest
// residuals without a distribution; the standardized ones show both.
TEST_F(WorkMemoryRun, RankedResidualsAndTheirDistribution) {
    const std::vector<StepOutcome> runs = sweep(
        "proc pelox data=hs method=ml residual;"
        " path x1 ===> x4, x4 ===> x2;"
        " run;",
        1, [](const std::vector<StepOutcome>& so_far) {
            std::set<std::string> kinds;
            for (const StepOutcome& r : so_far) {
                if (r.said(2115)) kinds.insert("rank " + r.argument(2115));
                if (r.said(2116)) kinds.insert("bins " + r.argument(2116));
            }
            return kinds.size() == 3;
        });
    ASSERT_TRUE(base_.has("RankRawRes") && !base_.has("DistRawRes"));
    ASSERT_TRUE(base_.has("RankAsymStdRes") && base_.has("DistAsymStdRes"));
    const std::map<std::string, std::string> table_of_kind = {
        {"raw", "RawRes"},
        {"variance standardized", "VarStdRes"},
        {"asymptotically standardized", "AsymStdRes"},
        {"normalized", "NormRes"}};
    std::set<std::string> ranks_refused, bins_refused;
    for (const StepOutcome& r : runs) {
        if (r.said(2115)) {
            // The largest residuals are left out and the distribution follows.
            const std::string kind = table_of_kind.at(r.argument(2115));
            ranks_refused.insert(kind);
            EXPECT_FALSE(r.has("Rank" + kind)) << r.refused_request;
            EXPECT_TRUE(r.has("Dist" + kind)) << r.refused_request;
        }
        if (r.said(2116)) {
            const std::string kind = table_of_kind.at(r.argument(2116));
            bins_refused.insert(kind);
            EXPECT_FALSE(r.has("Dist" + kind)) << r.refused_request;
            EXPECT_TRUE(r.has("Rank" + kind)) << r.refused_request;
        }
        if (r.said(2115) || r.said(2116)) {
            EXPECT_TRUE(r.has("RawRes") && r.has("AveRawRes") && r.has("AsymStdRes"))
                << r.refused_request;
        }
    }
    EXPECT_EQ(ranks_refused, (std::set<std::string>{"RawRes", "AsymStdRes"}));
    EXPECT_EQ(bins_refused, (std::set<std::string>{"AsymStdRes"}));
}

bool left_out(const StepOutcome& r, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (r.has(name)) return false;
    return true;
}

// What a refusal of the case-level diagnostics left out: one outlier or
// leverage list, every table of the group, the distances, or the residuals
// by predicted value.
struct CaseTablesLeftOut {
    bool one_list = false, all = false, distances = false, by_predicted = false;
};

CaseTablesLeftOut case_tables_left_out(const StepOutcome& r) {
    CaseTablesLeftOut l;
    if (r.said(2192)) {
        l.one_list = r.has("Outlier") != r.has("Leverage") && r.has("CResData");
        l.all = left_out(
            r, {"Outlier", "Leverage", "DepartResidualDist", "CResData", "ResidualByLeverage"});
    }
    if (r.said(2194)) {
        l.distances = left_out(r, {"Outlier", "CResData"});
        l.by_predicted = left_out(r, {"CResPredData", "ResidualByPredicted"});
    }
    return l;
}

TEST_F(WorkMemoryRun, CaseLevelDiagnosticsOfAChain) {
    const std::vector<StepOutcome> runs = sweep(
        "proc pelox data=hs method=ml residual plots=caseresidual;"
        " path x1 ===> x4, x4 ===> x2;"
        " run;",
        1, [](const std::vector<StepOutcome>& so_far) {
            CaseTablesLeftOut any;
            for (const StepOutcome& r : so_far) {
                const CaseTablesLeftOut l = case_tables_left_out(r);
                any.one_list = any.one_list || l.one_list;
                any.all = any.all || l.all;
                any.distances = any.distances || l.distances;
                any.by_predicted = any.by_predicted || (l.by_predicted && r.has("Outlier"));
            }
            return any.one_list && any.all && any.distances && any.by_predicted &&
                   reaches({2191, 2192, 2194})(so_far);
        });
    const std::vector<std::string> tables = {"Outlier", "Leverage", "DepartResidualDist",
                                             "CResData", "CResPredData"};
    for (const std::string& name : tables) ASSERT_TRUE(base_.has(name)) << name;
    bool one_list_left_out = false, all_left_out = false;
    bool distances_left_out = false, by_predicted_left_out = false;
    for (const StepOutcome& r : runs) {
        const int n = r.refused_request;
        if (!r.said(2191) && !r.said(2192) && !r.said(2194)) continue;
        // The residual tables follow whatever the diagnostics lacked.
        EXPECT_TRUE(r.has("RawRes") && r.has("RankAsymStdRes")) << n;
        if (r.said(2191)) {
            // Without ranks: no departures and no plots of percentiles.
            EXPECT_TRUE(r.has("Outlier") && r.has("Leverage") && r.has("CResData")) << n;
            EXPECT_TRUE(left_out(
                r, {"DepartResidualDist", "ResidualByQuantile", "ResPercentileByExpPercentile"}))
                << n;
        }
        if (r.said(2192)) {
            // An outlier or leverage list alone, or every table of the group.
            const bool one_list = case_tables_left_out(r).one_list;
            const bool all = case_tables_left_out(r).all;
            EXPECT_TRUE(one_list || all) << n;
            one_list_left_out = one_list_left_out || one_list;
            all_left_out = all_left_out || all;
            EXPECT_TRUE(r.has("CResPredData")) << n;
        }
        if (r.said(2194)) {
            // No distances, or no residuals by predicted value.
            const bool no_distances = case_tables_left_out(r).distances;
            const bool no_by_predicted = case_tables_left_out(r).by_predicted;
            EXPECT_TRUE(no_distances || no_by_predicted) << n;
            distances_left_out = distances_left_out || no_distances;
            by_predicted_left_out = by_predicted_left_out || (no_by_predicted && r.has("Outlier"));
        }
    }
    EXPECT_TRUE(one_list_left_out);
    EXPECT_TRUE(all_left_out);
    EXPECT_TRUE(distances_left_out);
    EXPECT_TRUE(by_predicted_left_out);
    const std::set<int> seen = messages_of(runs);
    for (int number : {2191, 2192, 2194}) EXPECT_EQ(seen.count(number), 1u) << number;
}

// A factor model's latent moments and score coefficients (message 2093),
// and the predicted moments of the statistics data set, of a path model
// through its latent moments and of a pattern model through the implied
// moments of all its variables (2096).  Each refusal has one message, and
// the admissibility checks that lose their implied moments (2619) leave the
// estimate tables in place.
TEST_F(WorkMemoryRun, LatentMomentsAndPredictedRows) {
    const std::set<int> factor =
        messages_of(sweep("proc pelox data=hs method=ml;"
                          " factor visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6;"
                          " run;",
                          1, reaches({2093})));
    EXPECT_EQ(factor.count(2093), 1u);
    const std::vector<StepOutcome> path = sweep(
        "proc pelox data=hs method=ml outstat=predicted;"
        " path visual ===> x1-x3 = 1.0 l2 l3;"
        " run;",
        1, reaches({2096, 2619}));
    EXPECT_EQ(messages_of(path).count(2096), 1u);
    bool admissibility_refused = false;
    for (const StepOutcome& r : path) {
        if (!r.said(2619)) continue;
        admissibility_refused = true;
        EXPECT_TRUE(r.has("PATHList") && r.has("PATHListStd") && r.has("Fit")) << r.refused_request;
    }
    EXPECT_TRUE(admissibility_refused);
    const std::set<int> pattern =
        messages_of(sweep("proc pelox data=hs method=ml outstat=predicted;"
                          " mstruct var = x1-x3;"
                          " matrix _cov_ [1,1] = v1, [2,2] = v2, [3,3] = v3, [2,1] = c21;"
                          " run;",
                          1, reaches({2096, 2619})));
    EXPECT_EQ(pattern.count(2096), 1u);
    EXPECT_EQ(pattern.count(2619), 1u);
}

// Two STRUCTEQ/DETERM sets whose work memory is refused together are
// reported in one message with their number (2075); a refusal from any
// request on ends the step cleanly.
TEST_F(WorkMemoryRun, DeterminationSetsRefusedTogether) {
    const std::vector<StepOutcome> runs = sweep(
        "proc pelox data=hs method=ml;"
        " path x1 ===> x4 = b41, x4 ===> x5 = b54, x5 ===> x9 = b95;"
        " structeq x4 x5; determ x5 x9;"
        " run;",
        kMostRequests);
    bool together = false;
    for (const StepOutcome& r : runs) {
        if (!r.said(2075)) continue;
        together = true;
        EXPECT_EQ(r.argument(2075), "2") << r.refused_request;
        EXPECT_FALSE(r.said(2076)) << r.refused_request;
    }
    EXPECT_TRUE(together);
}

// The copy of the parameter values that a preliminary robust fit starts
// from: when it is refused the preliminary fit does not run (2393 before a
// direct fit, 2394 before a two-stage one), and the robust fit, its case
// diagnostics and its estimates follow all the same.
TEST_F(WorkMemoryRun, PreliminaryRobustFits) {
    const struct {
        const char* robust;
        int no_memory, ended;
    } cases[] = {{"robust", 2393, 2392}, {"robust=twostage", 2394, 2397}};
    for (const auto& c : cases) {
        const std::vector<StepOutcome> runs =
            sweep(std::string("proc pelox data=hs method=ml residual plots=caseresid ") + c.robust +
                      "; path visual ===> x1-x3 = 1.0 l2 l3, x4 ===> x1; run;",
                  1, reaches({c.no_memory}));
        bool refused = false;
        for (const StepOutcome& r : runs) {
            if (!r.said(c.no_memory)) continue;
            refused = true;
            EXPECT_TRUE(r.has("CResData") && r.has("Outlier") && r.has("PATHList"))
                << c.robust << ", request " << r.refused_request;
        }
        EXPECT_TRUE(refused) << c.robust;
        const std::set<int> seen = messages_of(runs);
        EXPECT_EQ(seen.count(c.no_memory == 2393 ? 2394 : 2393), 0u) << c.robust;
    }
}

// The matrix library's debug prints are left out when their work memory is
// refused; nothing else of the step changes.
TEST_F(WorkMemoryRun, DebugPrintsOfTheMatrixLibrary) {
    host_.set_option("DEBUG", "zmaprint zmamap");
    const std::vector<StepOutcome> runs = sweep(
        "proc pelox data=hs method=ml residual=norm;"
        " path x1 ===> x4, x4 ===> x2;"
        " run;",
        1, [this](const std::vector<StepOutcome>& so_far) {
            const DebugPrintsLeftOut l = debug_prints_left_out(so_far);
            return l.matrix && l.map;
        });
    ASSERT_GT(count_of(base_.printed, "Matrix number"), 0);
    ASSERT_GT(count_of(base_.printed, "memory list:"), 0);
    const DebugPrintsLeftOut l = debug_prints_left_out(runs);
    for (int n : l.refused) {
        const StepOutcome& r = runs[n - 1];
        EXPECT_TRUE(r.objects == base_.objects) << n;
    }
    EXPECT_TRUE(l.matrix);
    EXPECT_TRUE(l.map);
}

}  // namespace
}  // namespace pelox::test
