// EFFPART requests on the regression chain x1 -> x4 -> x5 -> x9 (and
// x1 -> x9): both arrow spellings, a plain list, a misspelt name and an
// independent variable where only dependent ones fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/message_numbers.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

using nlohmann::json;

// The references have 6 decimals; the ML fit converges well past them.
constexpr double kEffpartReferenceTol = 1e-6;

struct Shown {
    std::string name, by;
    std::vector<std::string> rows;
    json values;
};

// The EFFPART matrices and text lines of the step, in output order.
std::vector<Shown> shown(const PeloxRun& r) {
    std::vector<Shown> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] == "text" && o.contains("text")) {
            out.push_back({"text", o["text"].get<std::string>(), {}, nullptr});
            continue;
        }
        if (o["type"] != "matrix") continue;
        const std::string name = o["name"];
        if (name.find("EffectsO") == std::string::npos) continue;
        Shown s{name, o["by"]["value"].get<std::string>(), {}, o["layers"][0]["values"]};
        for (const auto& l : o["row_labels"]) s.rows.push_back(l);
        out.push_back(s);
    }
    return out;
}

void expect_row(const Shown& s, size_t row, double total, double direct, double indirect) {
    ASSERT_LT(row, s.rows.size());
    EXPECT_NEAR(s.values[row][0].get<double>(), total, kEffpartReferenceTol)
        << s.name << " " << s.by;
    EXPECT_NEAR(s.values[row][1].get<double>(), direct, kEffpartReferenceTol)
        << s.name << " " << s.by;
    EXPECT_NEAR(s.values[row][2].get<double>(), indirect, kEffpartReferenceTol)
        << s.name << " " << s.by;
}

TEST(EffpartE2E, RequestsOfEveryKind) {
    const std::string prog = write_program("effpart.pelox", R"(
proc pelox data=holzinger_swineford_1939 method=ml gconv=1e-12;
   path x1 ===> x4 = b41, x4 ===> x5 = b54, x5 ===> x9 = b95, x1 ===> x9 = b91;
   effpart x9 <=== x1 x4;
   effpart x1 ===> x9;
   effpart x4;
   effpart x9 <=== x1 xx7, x1 <=== x4;
run;
)");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const std::vector<Shown> s = shown(r);
    ASSERT_GE(s.size(), 7u);
    // "x9 <=== x1 x4": x9 is affected; one matrix per causing variable.
    EXPECT_EQ(s[0].name, "EffectsOf");
    EXPECT_EQ(s[0].by, "x1");
    EXPECT_EQ(s[0].rows, std::vector<std::string>{"x9"});
    expect_row(s[0], 0, 0.335262, 0.306075, 0.029187);
    EXPECT_EQ(s[1].by, "x4");
    expect_row(s[1], 0, 0.078533, 0.0, 0.078533);
    // "x1 ===> x9": the effects on x9.
    EXPECT_EQ(s[2].name, "EffectsOn");
    EXPECT_EQ(s[2].by, "x9");
    EXPECT_EQ(s[2].rows, std::vector<std::string>{"x1"});
    expect_row(s[2], 0, 0.335262, 0.306075, 0.029187);
    // "x4": the effects of x4 on x5 and x9, then those on x4.
    EXPECT_EQ(s[3].name, "EffectsOf");
    EXPECT_EQ(s[3].rows, (std::vector<std::string>{"x5", "x9"}));
    EXPECT_EQ(s[4].name, "EffectsOn");
    EXPECT_EQ(s[4].by, "x4");
    EXPECT_EQ(s[4].rows, std::vector<std::string>{"x1"});
    // The misspelt xx7 is dropped, x1 still shown; the independent x1 left
    // of "<===" is dropped, so x4 has no one to affect.
    EXPECT_EQ(s[5].by, "x1");
    EXPECT_EQ(s[6].name, "text");
    EXPECT_NE(s[6].by.find("x4"), std::string::npos);
    int unknown = 0, exogenous = 0;
    for (const auto& m : r.json["steps"][0]["messages"]) {
        if (m["number"] == msg::kEffpartUnknownName) ++unknown;
        if (m["number"] == msg::kEffpartExogenous) ++exogenous;
    }
    EXPECT_EQ(unknown, 1);  // estimates phase only
    EXPECT_EQ(exogenous, 1);
    // The standardized phase repeats the matrices.
    bool standardized = false;
    for (const Shown& x : s)
        if (x.name == "StdEffectsOf" && x.by == "x1") {
            standardized = true;
            expect_row(x, 0, 0.388189, 0.354395, 0.033794);
        }
    EXPECT_TRUE(standardized);
}

// The error terms of LINEQS equations are residuals, not variables of the
// path system: naming one gets its own message, a misspelt name the other;
// neither appears in the standardized phase.
TEST(EffpartE2E, LineqsErrorTermsAreNamedAsSuch) {
    const std::string prog = write_program("effpart_lineqs.pelox", R"(
proc pelox data=holzinger_swineford_1939 method=ml;
   lineqs x4 = b41 x1 + e4, x9 = b94 x4 + e9;
   effpart x9 <=== x1 e4 ee4;
run;
)");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    std::vector<std::string> error_terms, unknown;
    for (const auto& m : r.json["steps"][0]["messages"]) {
        if (m["number"] == msg::kEffpartErrorTerm) error_terms.push_back(m["args"][1]);
        if (m["number"] == msg::kEffpartUnknownName) unknown.push_back(m["args"][1]);
    }
    EXPECT_EQ(error_terms, std::vector<std::string>{"e4"});
    EXPECT_EQ(unknown, std::vector<std::string>{"ee4"});
    const std::vector<Shown> s = shown(r);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0].by, "x1");
}

}  // namespace
}  // namespace pelox::test
