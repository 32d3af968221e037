// Sums computed by an SQL engine in place of the observations: every query
// of docs/scaling.md, run by the sqlite3 program over the Holzinger-Swineford
// tests, gives the fit of the raw data, for the whole sample, for BY groups
// and for groups fitted in steps of their own; rows that cannot be the sums
// of the analysis variables are refused with a message naming the column.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

// Estimates from a row and from the observations agree to this relative
// size: their moments differ by the rounding of the sums (written with 15
// digits by sqlite3, summed in another order), and both fits converge to
// GCONV=1e-14.
constexpr double kSameFitRel = 1e-10;
// Added to every score for data whose means are far from 0 against their
// standard deviations (about 1), which only a row with shift values keeps
// accurate.
constexpr double kFarOffset = 1e6;

constexpr const char* kModel = "path x1 ===> x4, x4 ===> x2;";

bool have_sqlite3() { return std::system("sqlite3 -version > /dev/null 2>&1") == 0; }

// Runs the sqlite3 program with `options` on db, the script on its input;
// its standard output.
std::string run_sqlite3(const fs::path& db, const std::string& options, const std::string& script) {
    const fs::path in = scratch_dir() / "script.sql", out = scratch_dir() / "sqlite3.out";
    std::ofstream(in) << script;
    const std::string cmd = "sqlite3 " + options + " " + db.string() + " < " + in.string() + " > " +
                            out.string() + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << read_file(out);
    return read_file(out);
}

// Table hs of db, as the guide loads it: a column half for the two halves
// of the sample, then the nine tests with `offset` added to every score.
void load_scores(const fs::path& db, double offset) {
    fs::remove(db);
    std::string columns, scores;
    for (int k = 1; k <= 9; ++k) {
        const std::string x = "x" + std::to_string(k);
        columns += (k > 1 ? ", " : "") + x + " REAL";
        scores += (k > 1 ? ", " : "") + x + " + " + std::to_string(offset) + " AS " + x;
    }
    std::string script;
    for (const char* half : {"first_half", "second_half"}) {
        script += "CREATE TABLE " + std::string(half) + " (" + columns + ");\n";
        script += ".import --csv --skip 1 " +
                  source_path("examples/data/holzinger_swineford_" + std::string(half) + ".csv") +
                  " " + half + "\n";
    }
    script += "CREATE TABLE hs AS SELECT 1 AS half, " + scores + " FROM first_half UNION ALL " +
              "SELECT 2 AS half, " + scores + " FROM second_half;\n";
    run_sqlite3(db, "", script);
}

// The ```sql blocks of the guide.
std::vector<std::string> guide_queries() {
    std::istringstream doc(read_source_file("docs/scaling.md"));
    std::vector<std::string> out;
    std::string line;
    bool inside = false;
    while (std::getline(doc, line)) {
        if (!inside && line == "```sql") {
            inside = true;
            out.emplace_back();
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside) {
            out.back() += line + "\n";
        }
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

using Estimates = std::map<std::string, double>;

// The estimates of each BY group of a step, by what they estimate ("x1 ===>
// x4", "x2"): the default parameter names follow the order of the analysis,
// which is that of the data set's columns.
std::vector<Estimates> group_estimates(const PeloxRun& r, size_t step) {
    std::vector<Estimates> out;
    for (const auto& o : r.json["steps"][step]["output"]["objects"]) {
        if (o["type"] != "table" || !o.contains("name")) continue;
        const bool paths = o["name"] == "PATHList";
        if (!paths && o["name"] != "PATHVarParms") continue;
        if (paths) out.emplace_back();
        if (out.empty()) continue;
        const int p = column(o, "Parameter"), e = column(o, "Estimate");
        for (const auto& row : o["rows"]) {
            std::string key;
            for (int k = 0; k < e; ++k)
                if (k != p && row[k].is_string()) key += row[k].get<std::string>() + " ";
            out.back()[key] = row[e];
        }
    }
    return out;
}

// Fits the guide's model to member `data` of library dir; `by` adds the BY
// statement of the halves, `shifted` announces the row's shift values.
PeloxRun fit_precomputed_sums(const fs::path& dir, const std::string& data, bool by, bool shifted) {
    const std::string program =
        write_program("sums.pelox", "proc pelox data=" + data + " method=ml gconv=1e-14;\n" +
                                        (by ? "   by half;\n" : "") + "   " + kModel + "\nrun;\n");
    return run_pelox("--work " + dir.string() + (shifted ? " --option DEBUG=sqlpasses=2 " : " ") +
                     program);
}

void expect_same_fit(const Estimates& row, const Estimates& raw) {
    ASSERT_FALSE(raw.empty());
    ASSERT_EQ(row.size(), raw.size());
    for (const auto& [name, value] : raw) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(row.count(name));
        EXPECT_NEAR_REL(row.at(name), value, kSameFitRel);
    }
}

void expect_clean_precomputed_sums(const PeloxRun& r, size_t steps) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t s = 0; s < steps; ++s) {
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    }
}

// The groups' rows of a grouped result, each in a library of its own, fitted
// in a step of its own.
void expect_groups_as_steps(const fs::path& dir, const std::vector<std::string>& result,
                            const std::vector<Estimates>& raw_halves, bool shifted) {
    std::string libraries, program;
    for (size_t g = 1; g < result.size(); ++g) {
        const std::string lib = "g" + std::to_string(g);
        fs::create_directories(dir / lib);
        std::ofstream(dir / lib / "_ZSQL_.csv") << result[0] << "\n" << result[g] << "\n";
        libraries += " --lib " + lib + "=" + (dir / lib).string();
        program +=
            "proc pelox data=" + lib + "._ZSQL_ method=ml gconv=1e-14; " + kModel + " run;\n";
    }
    const PeloxRun steps = run_pelox(libraries + (shifted ? " --option DEBUG=sqlpasses=2 " : " ") +
                                     write_program("steps.pelox", program));
    expect_clean_precomputed_sums(steps, raw_halves.size());
    for (size_t g = 0; g < raw_halves.size(); ++g) {
        SCOPED_TRACE("step " + std::to_string(g + 1));
        expect_same_fit(group_estimates(steps, g).at(0), raw_halves[g]);
    }
}

TEST(PrecomputedSums, QueriesOfTheGuideFitLikeTheObservations) {
    if (!have_sqlite3())
        GTEST_SKIP() << "the sqlite3 program is not installed (Debian package sqlite3, which "
                        "scripts/install-deps.sh installs): the guide's queries cannot be run";
    const std::vector<std::string> queries = guide_queries();
    bool saw_shift = false, saw_groups = false;
    for (const double offset : {0.0, kFarOffset}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const fs::path dir = scratch_dir() / (offset == 0.0 ? "near" : "far");
        fs::create_directories(dir);
        const fs::path db = dir / "hs.db";
        load_scores(db, offset);
        std::ofstream(dir / "scores.csv")
            << run_sqlite3(db, "-header -csv", "SELECT * FROM hs ORDER BY half;");
        const PeloxRun raw_whole = fit_precomputed_sums(dir, "scores", false, false);
        const PeloxRun raw_halves = fit_precomputed_sums(dir, "scores", true, false);
        expect_clean_precomputed_sums(raw_whole, 1);
        expect_clean_precomputed_sums(raw_halves, 1);

        for (size_t q = 0; q < queries.size(); ++q) {
            SCOPED_TRACE(queries[q]);
            const std::string text = run_sqlite3(db, "-header -csv", queries[q]);
            const std::vector<std::string> result = lines_of(text);
            ASSERT_GE(result.size(), 2u);
            const bool shifted = result[0].find("shift_") != std::string::npos;
            const bool grouped = split_csv_line(result[0]).back() == "half";
            // Without shift values, large means cost digits: the guide says so.
            if (!shifted && offset != 0.0) continue;
            saw_shift |= shifted;
            saw_groups |= grouped;
            std::ofstream(dir / "_ZSQL_.csv") << text;
            const PeloxRun row = fit_precomputed_sums(dir, "_ZSQL_", grouped, shifted);
            expect_clean_precomputed_sums(row, 1);
            const auto raw = group_estimates(grouped ? raw_halves : raw_whole, 0);
            const auto got = group_estimates(row, 0);
            ASSERT_EQ(got.size(), raw.size()) << row.log;
            for (size_t g = 0; g < raw.size(); ++g) expect_same_fit(got[g], raw[g]);
            if (grouped) expect_groups_as_steps(dir, result, raw, shifted);
        }
    }
    EXPECT_TRUE(saw_shift && saw_groups) << "the guide lost its queries with shift values or "
                                            "BY groups";
}

// Rows of sums for x1 and x2 that cannot be their sums: each is refused with
// its message, DATA_PROBLEM and exit status 1, never fitted nor trapped.
TEST(PrecomputedSums, RowsThatCannotBeTheSumsAreRefused) {
    struct Case {
        const char* what;
        const char* row;  // after the header u,n,w,x1,x2,c11,c21,c22
        const char* statements;
        bool shift_announced;
        int catalogue, number;
        int column;  // the column the message names, or 0
    };
    const Case cases[] = {
        {"a missing sum", "3,3,3,6,,14,19,29", "", false, 352, 8423, 5},
        {"an aggregate over no rows", "0,0,0,,,,,", "", false, 230, 6, 0},
        {"sums in another order than the VAR statement's", "3,3,3,6,9,14,19,29", "var x2 x1;",
         false, 352, 8420, 4},
        {"shift values announced but absent", "3,3,3,6,9,14,19,29", "", true, 352, 8421, 0},
        {"a character cross-product", "3,3,3,6,9,14,none,29", "", false, 352, 8422, 7},
    };
    const fs::path dir = scratch_dir() / "bad_rows";
    fs::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "_ZSQL_.csv") << "u,n,w,x1,x2,c11,c21,c22\n" << c.row << "\n";
        const std::string program =
            write_program("bad_row.pelox", std::string("proc pelox data=_ZSQL_; ") + c.statements +
                                               " path x1 ===> x2; run;\n");
        const PeloxRun r =
            run_pelox("--work " + dir.string() +
                      (c.shift_announced ? " --option DEBUG=sqlpasses=2 " : " ") + program);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM") << r.log;
        int found = 0;
        for (const auto& m : r.json["steps"][0]["messages"]) {
            if (m["catalogue"] != c.catalogue || m["number"] != c.number) continue;
            ++found;
            if (c.column > 0) {
                EXPECT_EQ(m["args"][2], c.column) << m.dump();
            }
        }
        EXPECT_EQ(found, 1) << r.log;
        EXPECT_EQ(r.log.find("floating-point"), std::string::npos) << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
