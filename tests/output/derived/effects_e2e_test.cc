// The effect tables of the regression chain x1 -> x4 -> x5 -> x9 (and
// x1 -> x9) on the Holzinger and Swineford (1939) data, against the
// delta-method effects and standardized effects of independent SEM software
// (defined parameters b41*b54*b95 and the like; standardized with the
// model-implied variances).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/host/pelox_run.h"
#include "tests/output/derived/statistics_rows.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// The limits against est -/+ z se with z written with 16 digits: the cells hold rounded products.
constexpr double kLimitTol = 1e-9;

using nlohmann::json;

// The references have 6 decimals; the ML fit converges well past them.
constexpr double kReferenceTol = 1e-6;
// The 95% limits are estimate -/+ 1.959964 SE.
constexpr double kZ = 1.959963984540054;

const char kChain[] = R"(
proc pelox data=holzinger_swineford_1939 method=ml effpart gconv=1e-12;
   path x1 ===> x4 = b41, x4 ===> x5 = b54, x5 ===> x9 = b95, x1 ===> x9 = b91;
run;
)";

const json* matrix(const PeloxRun& r, const std::string& name) {
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "matrix" && o.contains("name") && o["name"] == name) return &o;
    return nullptr;
}

// Layer `id` ("" the estimates) at (row, column) by label.
double cell(const json& m, const std::string& id, const std::string& row, const std::string& col) {
    int r = -1, c = -1;
    for (size_t k = 0; k < m["row_labels"].size(); ++k)
        if (m["row_labels"][k] == row) r = static_cast<int>(k);
    for (size_t k = 0; k < m["col_labels"].size(); ++k)
        if (m["col_labels"][k] == col) c = static_cast<int>(k);
    for (const auto& l : m["layers"])
        if (l["id"] == id && r >= 0 && c >= 0 && l["values"][r][c].is_number())
            return l["values"][r][c].get<double>();
    ADD_FAILURE() << "no number in layer '" << id << "' at " << row << ", " << col;
    return 0.0;
}

TEST(EffectsE2E, ChainEffectsAgreeWithIndependentSoftware) {
    const std::string prog = write_program("effects_chain.pelox", kChain);
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const json* total = matrix(r, "TotalEffects");
    const json* direct = matrix(r, "DirectEffects");
    const json* indirect = matrix(r, "IndirectEffects");
    const json* total_std = matrix(r, "TotalEffectsStd");
    const json* indirect_std = matrix(r, "IndirectEffectsStd");
    ASSERT_TRUE(total && direct && indirect && total_std && indirect_std);
    EXPECT_EQ((*total)["row_labels"], pelox::test::parse_json(R"(["x4","x5","x9"])"));
    EXPECT_EQ((*total)["col_labels"], pelox::test::parse_json(R"(["x4","x5","x1"])"));
    struct Ref {
        const json* m;
        const char *row, *col;
        double estimate, se;
    };
    const Ref refs[] = {
        {total, "x9", "x1", 0.335262, 0.045788},     {indirect, "x9", "x1", 0.029187, 0.013697},
        {indirect, "x5", "x1", 0.302057, 0.046335},  {indirect, "x9", "x4", 0.078533, 0.035083},
        {total_std, "x9", "x1", 0.388189, 0.048881}, {indirect_std, "x9", "x1", 0.033794, 0.015736},
    };
    for (const Ref& x : refs) {
        const std::string where = (*x.m)["name"].get<std::string>() + " " + x.row + "/" + x.col;
        const double est = cell(*x.m, "", x.row, x.col), se = cell(*x.m, "S", x.row, x.col);
        EXPECT_NEAR(est, x.estimate, kReferenceTol) << where;
        EXPECT_NEAR(se, x.se, kReferenceTol) << where;
        EXPECT_NEAR(cell(*x.m, "T", x.row, x.col), est / se, tol::kMatrixChain * est / se) << where;
        EXPECT_NEAR(cell(*x.m, "L", x.row, x.col), est - kZ * se, kLimitTol) << where;
        EXPECT_NEAR(cell(*x.m, "U", x.row, x.col), est + kZ * se, kLimitTol) << where;
    }
    EXPECT_NEAR(cell(*direct, "", "x9", "x1"), 0.306075, kReferenceTol);
    // Direct + indirect = total, cell by cell.
    for (const char* row : {"x4", "x5", "x9"})
        for (const char* col : {"x4", "x5", "x1"})
            EXPECT_NEAR(cell(*direct, "", row, col) + cell(*indirect, "", row, col),
                        cell(*total, "", row, col), tol::kMatrixChain)
                << row << "/" << col;
    // A fixed (zero) effect has no standard error: the special missing ._;
    // the printed limits are text cells beside the numbers.
    for (const auto& l : (*total)["layers"]) {
        if (l["id"] == "S") {
            EXPECT_TRUE(l["values"][0][0].is_null());
        }
        if (l["id"] == "LS") {
            EXPECT_EQ(l["values"][0][0], "");
        }
        if (l["id"] == "US") {
            EXPECT_EQ(l["values"][2][2], "   0.4250)");
        }
    }
}

// The Total Effects block of the last listing, from its title up to its
// footnote line (returned in `note`); "" when the listing has none.
std::string effects_total_block(std::string* note) {
    const std::string listing = read_file(scratch_dir() / "listing.txt");
    const size_t from = listing.find("  Total Effects\n");
    const size_t to = from == std::string::npos ? from : listing.find("Each cell:", from);
    if (to == std::string::npos) return {};
    *note = listing.substr(to, listing.find('\n', to) - to);
    return listing.substr(from, to - from);
}

// How often `text` occurs in `block`.
int effects_occurrences(const std::string& block, const std::string& text) {
    int n = 0;
    for (size_t at = block.find(text); at != std::string::npos; at = block.find(text, at + 1)) ++n;
    return n;
}

// The listing prints each confidence limit once, as its text "(lower," and
// "upper)", and only when CI asks for the limits; the numeric limit layers
// stay in the JSON report.
TEST(EffectsE2E, TheListingPrintsEachLimitOnce) {
    for (const bool ci : {true, false}) {
        SCOPED_TRACE(ci ? "CI" : "no CI");
        std::string text = kChain;
        if (ci) text.replace(text.find("effpart"), 7, "effpart ci");
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                     write_program("effects_listing.pelox", text));
        ASSERT_EQ(r.exit_code, 0) << r.log;
        const json* total = matrix(r, "TotalEffects");
        ASSERT_NE(total, nullptr);
        const double lower = cell(*total, "L", "x4", "x1");
        const double upper = cell(*total, "U", "x4", "x1");
        std::string note;
        const std::string block = effects_total_block(&note);
        ASSERT_FALSE(block.empty()) << read_file(scratch_dir() / "listing.txt");
        auto count = [&](double v) {
            char text4[32];
            std::snprintf(text4, sizeof text4, "%.4f", v);
            return effects_occurrences(block, text4);
        };
        EXPECT_EQ(count(lower), ci ? 1 : 0) << block;
        EXPECT_EQ(count(upper), ci ? 1 : 0) << block;
        // The cells are explained in words, not by the layers' letters.
        EXPECT_EQ(note, ci ? "Each cell: the estimate, its standard error, t value, p value "
                             "and 95% confidence limits"
                           : "Each cell: the estimate, its standard error, t value and p value");
    }
}

// The effects' p values print as the estimate tables' do: four decimals,
// "<.0001" below (each of them, so none as 0.0000), never a power of ten;
// the JSON report keeps the numbers.
TEST(EffectsE2E, SmallProbabilitiesPrintAsInTheEstimateTables) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 write_program("effects_p.pelox", kChain));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const json* total = matrix(r, "TotalEffects");
    ASSERT_NE(total, nullptr);
    int small = 0;
    for (const auto& l : (*total)["layers"])
        if (l["id"] == "P")
            for (const auto& row : l["values"])
                for (const auto& p : row) small += p.is_number() && p.get<double>() < 1e-4;
    ASSERT_GT(small, 0) << "the chain has no effect with p below 0.0001";
    std::string note;
    const std::string block = effects_total_block(&note);
    ASSERT_FALSE(block.empty()) << read_file(scratch_dir() / "listing.txt");
    EXPECT_EQ(effects_occurrences(block, "<.0001"), small) << block;
    EXPECT_EQ(block.find("E-"), std::string::npos) << block;
}

// A model without paths among its dependent variables has only direct
// effects: a note and a line, no tables.
TEST(EffectsE2E, OnlyDirectEffectsGetANote) {
    const std::string prog = write_program("effects_direct.pelox", R"(
proc pelox data=holzinger_swineford_1939 method=ml effpart;
   path x1 ===> x4, x2 ===> x4;
run;
)");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(matrix(r, "TotalEffects"), nullptr);
    int notes = 0;
    for (const auto& m : r.json["steps"][0]["messages"])
        if (m["number"] == 2335 || m["number"] == 2337) ++notes;
    EXPECT_EQ(notes, 2);  // estimates and standardized phases
}

// Every printed number of a layer is the written cell of its row kind.
int expect_rows_match(const json& m, const std::string& layer, const SetRows& set,
                      const std::string& type) {
    int compared = 0;
    for (const auto& l : m["layers"]) {
        if (l["id"] != layer) continue;
        for (size_t r = 0; r < m["row_labels"].size(); ++r) {
            const std::string key = type + "/" + m["row_labels"][r].get<std::string>();
            const auto row = set.find(key);
            if (row == set.end()) {
                ADD_FAILURE() << "no row " << key;
                continue;
            }
            for (size_t c = 0; c < m["col_labels"].size(); ++c) {
                if (!l["values"][r][c].is_number()) continue;
                const double v = row->second.at(m["col_labels"][c].get<std::string>());
                EXPECT_NEAR(v, l["values"][r][c].get<double>(), tol::kMatrixChain) << key;
                ++compared;
            }
        }
    }
    return compared;
}

TEST(EffectsE2E, WrittenEffectRowsAreThePrintedEffects) {
    const std::string prog = write_program(
        "effects_rows.pelox",
        "proc pelox data=hs.holzinger_swineford_1939 method=ml effpart outstat=eff_rows;\n"
        "   path x1 ===> x4 = b41, x4 ===> x5 = b54, x5 ===> x9 = b95, x1 ===> x9 = b91;\n"
        "run;\n");
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() +
                                 " --lib hs=" + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const SetRows set = read_rows("eff_rows");
    const struct {
        const char *matrix, *type, *se_type;
    } kinds[] = {{"TotalEffects", "TEFFECT", "TEFF_SE"},
                 {"DirectEffects", "DEFFECT", "DEFF_SE"},
                 {"IndirectEffects", "IEFFECT", "IEFF_SE"},
                 {"TotalEffectsStd", "STEFF", "STEFF_SE"}};
    for (const auto& k : kinds) {
        const json* m = matrix(r, k.matrix);
        ASSERT_TRUE(m != nullptr) << k.matrix;
        EXPECT_EQ(expect_rows_match(*m, "", set, k.type), 9) << k.matrix;
        EXPECT_GT(expect_rows_match(*m, "S", set, k.se_type), 0) << k.matrix;
    }
}

}  // namespace
}  // namespace pelox::test
