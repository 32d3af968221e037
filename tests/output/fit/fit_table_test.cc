// The fit table and the fit-index data set: printed forms of the values,
// the rows and columns of "Fit" and "GroupFit", and the OUTFIT= rows over
// BY groups, inside real steps of the in-process host.
#include "output/fit/fit_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/data/missing.h"
#include "estimate/fit_indices.h"
#include "fit_vector.h"
#include "host/output/output_system.h"
#include "host/output/render.h"
#include "output/fit/fit_phase.h"
#include "tests/frame/model_setup_fixture.h"
#include "tests/json_text.h"

using pelox::core::host_next_by_group;
using pelox::core::host_position_data_set;
using pelox::estimate::make_fit_print_mask;
using namespace pelox::output;

namespace pelox::test {
namespace {

// Fixture that feeds hand-made fit vectors to the table code inside a real step. vector() makes
// the numbers and report() wraps them as a FitReport. A test prints that report within run_ok(),
// then reads the result back through tables() and row(), or as files through read_work(). No
// expected value comes from a fit, so a change in the estimates cannot move one.
class FitTableTest : public ModelSetupTest {
  protected:
    // A vector with a plausible value in every slot and the cases the
    // printed forms single out.
    static std::vector<double> vector() {
        std::vector<double> v(kFitSlots);
        // Every slot starts with a different number, so a value taken from the wrong slot shows
        // up. The expected texts depend on this: the lower RMSEA limit prints 33.5000 because its
        // slot is 33, and a slot that moves changes its text.
        for (int s = 0; s < kFitSlots; ++s) v[s] = 0.5 + s;
        v[FIT_NOBS] = 301;
        v[FIT_NVAR] = 9;
        v[FIT_NMOMENTS] = 45;
        v[FIT_NPARM] = 21;
        v[FIT_NACTCON] = 0;
        v[FIT_FUNCVAL] = 3e-9;
        v[FIT_CHISQ] = 85.305521;
        v[FIT_DF] = 24;
        v[FIT_PROBCHI] = 0.00004;
        v[FIT_BASEPROBCHI] = 0.00012;
        v[FIT_CN] = 129.6;
        v[FIT_RMSEA] = 0.0921;
        v[FIT_RESERVED] = missing_value();
        return v;
    }

    // The report of the vectors v (kFitSlots values a column) as the fit
    // computation makes it: the default mask of its inputs, and every slot
    // selected unless a selection is given.
    static FitReport report(const PROCSTATE* ps, const std::vector<double>& v, bool no_chisq, int k,
                            int method, FitMode mode, bool outfit = false,
                            const uint8_t* selection = nullptr) {
        FitReport r;
        r.mode = mode;
        r.groups = k;
        r.no_chisq = no_chisq;
        r.method = method;
        r.outfit = outfit;
        // One column for each kFitSlots values: a single vector gives one column, and the group
        // test's three vectors give the overall column and two groups.
        r.vectors.resize(v.size() / kFitSlots);
        for (size_t c = 0; c < r.vectors.size(); ++c)
            std::copy(v.begin() + static_cast<std::ptrdiff_t>(c * kFitSlots),
                      v.begin() + static_cast<std::ptrdiff_t>((c + 1) * kFitSlots),
                      r.vectors[c].slot);
        make_fit_print_mask(ps, r.print_mask, k, 0, mode == FITMODE_OVERALL, no_chisq, method, 0);
        // The selection must hold kFitSlots bytes. It is copied, so the caller's array need not
        // outlive the report; with a null pointer selection_mask stays as FitReport initializes
        // it.
        if (selection != nullptr) std::copy(selection, selection + kFitSlots, r.selection_mask);
        return r;
    }

    nlohmann::json tables(const std::string& name) {
        // Stays an empty array when the step left no document, so a caller can check the size
        // before it indexes. Matches keep their order in the document, which lets a test tell
        // several tables of one name apart.
        nlohmann::json out = nlohmann::json::array();
        const auto* doc = host_.output().latest_document();
        if (doc == nullptr) return out;
        const nlohmann::json json = host::output::render_json(*doc);
        for (const auto& o : json["objects"]) {
            if (o["type"] == "table" && o["name"] == name) out.push_back(o);
        }
        return out;
    }
    // The row of a table with the given IndexCode (column 1).
    static nlohmann::json row(const nlohmann::json& table, double code) {
        // The first row with the code wins, and a code that is absent gives a null value. The
        // tests use that null to show that a row was left out of the table.
        for (const auto& r : table["rows"]) {
            if (r[1] == code) return r;
        }
        return nlohmann::json();
    }
    static std::string trim(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        while (!s.empty() && s.front() == ' ') s.erase(s.begin());
        return s;
    }
    std::string read_work(const std::string& name) {
        // A file that cannot be opened reads as an empty string, so a missing output fails in the
        // caller's comparisons and not here.
        std::ifstream in(work_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(FitTableTest, ValuesPrintByTheRulesOfTheirSlot) {
    struct Case {
        int32_t slot;
        double value;
        int32_t baseline_given;
        const char* printed;
    };
    const double m = missing_value();
    // The counts fix the rounding: 129.6 prints 130, the half 129.5 goes down to 129, and -2.7
    // goes to -3. The 3e9 observations exceed a 32-bit integer and must still print in full. The
    // baseline_given flag matters to the base status, where the same 1 reads "Converged" or
    // "Input".
    const Case cases[] = {
        {FIT_PROBCHI, 0.00004, 0, "<.0001"},
        {FIT_PROBCHI, 0.00012, 0, "0.0001"},
        {FIT_BASEPROBCHI, 0.5, 0, "0.5000"},
        {FIT_FUNCVAL, 3e-9, 0, "0"},
        {FIT_FUNCVAL, 0.28341, 0, "0.2834"},
        {FIT_NOBS, 301, 0, "301"},
        {FIT_DF, 24, 0, "24"},
        {FIT_CN, 129.6, 0, "130"},
        {FIT_CN, 129.5, 0, "129"},
        {FIT_DF, -2.7, 0, "-3"},
        {FIT_NPARM, 5e-9, 0, "0"},
        {FIT_NOBS, 3e9, 0, "3000000000"},
        {FIT_SATSTATUS, 2, 0, "FIML"},
        {FIT_SATSTATUS, 3, 0, "Comp Obs"},
        {FIT_SATSTATUS, -1, 0, "Failed"},
        {FIT_SATSTATUS, 0, 0, ""},
        {FIT_BASESTATUS, 1, 0, "Converged"},
        {FIT_BASESTATUS, 1, 1, "Input"},
        {FIT_RMSEA, m, 0, "."},
    };
    raw_data_set("abc", {"x1", "y1", "y2"});
    run_ok("proc pelox data=abc; path x1 ===> y1; run;", [&](PROCSTATE*) {
        for (const Case& c : cases) {
            char cell[kFitPrintLength];
            format_fit_value(c.slot, c.value, c.baseline_given, 12, cell);
            // The text is built with an explicit length because the cell is a blank-padded field
            // of kFitPrintLength characters, not a string that ends at a null.
            const std::string text(cell, kFitPrintLength);
            EXPECT_EQ(trim(text), c.printed) << c.slot << " " << c.value;
            // Right-aligned in the 12 characters of the column.
            if (*c.printed != '\0') {
                // Index 11 is the last of the 12 positions, so a right-aligned text must end
                // there. Status 0 prints nothing and has no last character to look at.
                EXPECT_NE(cell[11], ' ') << c.slot;
            }
            EXPECT_EQ(text.substr(12), std::string(kFitPrintLength - 12, ' '));
            // The measured width may be larger than the text but never smaller, or a column sized
            // by it would cut the value. The floor of 1 covers one-character texts such as "0" and
            // ".".
            EXPECT_LE(static_cast<int>(std::strlen(c.printed)),
                      std::max(measure_fit_value(c.slot, c.value), 1));
        }
        EXPECT_EQ(stored_fit_value(3e-9), 0.0);
        // The zero limit applies to the size of the value, so a tiny negative becomes 0 too, while
        // a missing value must pass through as missing.
        EXPECT_EQ(stored_fit_value(-2e-9), 0.0);
        EXPECT_TRUE(is_missing(stored_fit_value(m)));
    });
}

// The zero of the values with units is taken in the data's units: the RMR's
// in the size of a covariance, a ULS function's at the rounding of its
// residuals (a ULS function of 3.4e-14 on data in units of 1e-3 is no
// perfect fit, and one of 343 on data whose variances reach 1e9 was once
// printed 0 by a floor a fixed fraction of the mean variance), while the
// scale-free indices keep the absolute zero.
TEST(FitTableZero, ValuesWithUnitsAreZeroOnlyInTheDataUnits) {
    FitReport report;
    // Data in units of 1e-3 have covariances in units of 1e-3 squared, which is 1e-6.
    report.covariance_unit = 1e-6;
    report.value_rounding = 1e-38;
    struct Case {
        int32_t slot;
        double value;
        double stored;
    };
    // Each limit is pinned from both sides where units matter. A function value of 1e-21 is kept
    // but 5e-39, below the rounding of 1e-38, becomes 0; an RMR of 5.8e-8 is kept but 1e-15
    // becomes 0. The GFI has no units, so 5e-9 is already 0.
    const Case cases[] = {
        {FIT_FUNCVAL, 3.4e-14, 3.4e-14},
        {FIT_FUNCVAL, 1e-21, 1e-21},
        {FIT_FUNCVAL, 5e-39, 0.0},
        {FIT_BASEFUNC, 1.05e-12, 1.05e-12},
        {FIT_RMSR, 5.8e-8, 5.8e-8},
        {FIT_RMSR, 1e-15, 0.0},
        {FIT_GFI, 5e-9, 0.0},
    };
    for (const Case& c : cases) {
        const double zero = fit_zero_limit(report, c.slot);
        EXPECT_EQ(stored_fit_value(c.value, zero), c.stored) << c.slot << " " << c.value;
        // The stored and the shown value get the same limit and must agree, so that a row cannot
        // print 0 beside a nonzero number.
        EXPECT_EQ(shown_fit_value(c.slot, c.value, zero), c.stored) << c.slot;
    }
    // Data in their usual units keep the absolute zero.
    EXPECT_EQ(fit_zero_limit(FitReport{}, FIT_FUNCVAL), kFitZeroValue);
}

TEST_F(FitTableTest, FitTableRowsCarryTypeCodeLabelAndPrintedValue) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    const std::vector<double> v = vector();
    run_ok("proc pelox data=abc; path x1 ===> y1; run;", [&](PROCSTATE* ps) {
        // The three calls in this step become t[0], t[1] and t[2] below, so their order must stay
        // in step with those indexes.
        print_fit_table_and_dataset(ps, report(ps, v, false, 1, METHOD_ML, FITMODE_OVERALL));
        // The methods without a chi-square code the last three blocks 11 to 13.
        print_fit_table_and_dataset(ps, report(ps, v, true, 1, METHOD_ULS, FITMODE_OVERALL));
        EXPECT_EQ(ps->fit_dataset, nullptr);
        // An RMSEA that could not be computed takes its limits out of the table.
        std::vector<double> w = v;
        w[FIT_RMSEA] = missing_value();
        print_fit_table_and_dataset(ps, report(ps, w, false, 1, METHOD_ML, FITMODE_OVERALL));
    });
    const nlohmann::json t = tables("Fit");
    ASSERT_EQ(t.size(), 3u) << log_text();
    const nlohmann::json& ml = t[0];
    EXPECT_EQ(ml["template"], "Vetr.Pelox.Fit");
    EXPECT_EQ(ml["label"], "Fit Summary");
    std::vector<std::string> names;
    for (const auto& c : ml["columns"]) names.push_back(c["name"]);
    // The order of the columns matters as well as their names: row() looks for the code in column
    // 1, and the checks below read type, label, value and text from columns 0, 2, 3 and 4.
    EXPECT_EQ(names, (std::vector<std::string>{"IndexType", "IndexCode", "FitIndex", "FitValue",
                                               "PrintChar"}));
    EXPECT_EQ(ml["columns"][0]["variables"]["print"], 1);
    EXPECT_EQ(ml["variables"]["print_foot"], false);

    struct Expected {
        double code;
        int type;
        const char* label;
        const char* printed;
    };
    const Expected rows[] = {
        {101, 0, "Number of Observations", "301"},
        {201, 1, "Fit Function", "0"},
        {203, 1, "Chi-Square", "85.3055"},
        {204, 1, "Chi-Square DF", "24"},
        {205, 1, "Pr > Chi-Square", "<.0001"},
        {212, 1, "Hoelter Critical N", "130"},
        {303, 2, "RMSEA Estimate", "0.0921"},
        {304, 2, "RMSEA Lower 90% Confidence Limit", "33.5000"},
        {406, 3, "Parsimonious Normed Fit Index", "48.5000"},
    };
    for (const Expected& e : rows) {
        const nlohmann::json r = row(ml, e.code);
        // Stops at an absent row, since indexing a constant null value would throw instead of
        // naming the code that is missing.
        ASSERT_TRUE(r.is_array()) << e.code;
        EXPECT_EQ(r[0], e.type) << e.code;
        EXPECT_EQ(r[2], e.label) << e.code;
        EXPECT_EQ(trim(r[4]), e.printed) << e.code;
    }
    EXPECT_EQ(row(ml, 201)[3], 0.0);  // stored as 0 too
    EXPECT_TRUE(row(ml, 210).is_null()) << "the reserved slot is never shown";

    const nlohmann::json& uls = t[1];
    EXPECT_EQ(row(uls, 201)[0], 11);
    EXPECT_EQ(row(uls, 204)[0], 11);
    EXPECT_EQ(row(uls, 204)[2], "Degrees of Freedom");
    EXPECT_EQ(row(uls, 114)[2], "Baseline Model Degrees of Freedom");
    EXPECT_EQ(row(uls, 301)[0], 12);
    EXPECT_EQ(row(uls, 402)[0], 13);
    EXPECT_EQ(row(uls, 101)[0], 0);
    EXPECT_TRUE(row(uls, 203).is_null()) << "no chi-square row without a chi-square";

    const nlohmann::json& no_rmsea = t[2];
    // Compared untrimmed, so the padding in front of the missing-value point is checked too.
    EXPECT_EQ(row(no_rmsea, 303)[4], "         .");
    EXPECT_TRUE(row(no_rmsea, 304).is_null());
    EXPECT_TRUE(row(no_rmsea, 305).is_null());
    EXPECT_TRUE(row(no_rmsea, 306).is_array());
}

TEST_F(FitTableTest, GroupFitHasTheOverallColumnAndOnePerGroup) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    std::vector<double> v;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> one = vector();
        one[FIT_FUNCVAL] = 0.1 * (c + 1);
        one[FIT_NOBS] = c == 0 ? 300 : 150;
        // The overall column goes in first and the groups follow: function values 0.1, 0.2, 0.3
        // and observations 300, 150, 150.
        v.insert(v.end(), one.begin(), one.end());
    }
    run_ok("proc pelox data=abc; group 1 / label='first half'; group 2; path x1 ===> y1; run;",
           [&](PROCSTATE* ps) {
               // The report is built for two groups, so the step must have set up two. A failed
               // assertion leaves only this callback; the table count after the step then fails as
               // well.
               ASSERT_EQ(ps->group_count, 2);
               print_fit_table_and_dataset(ps, report(ps, v, false, 2, METHOD_ML, FITMODE_GROUPS));
           });
    const nlohmann::json t = tables("GroupFit");
    ASSERT_EQ(t.size(), 1u) << log_text();
    const nlohmann::json& g = t[0];
    EXPECT_EQ(g["template"], "Vetr.Pelox.GroupFit");
    const nlohmann::json& cols = g["columns"];
    // Three leading columns, then a value and a text column for the overall fit and for each of
    // two groups: 3 + 2 * 3 = 9. Column c of the vectors therefore has its value at 3 + 2c and its
    // text at 4 + 2c, so group 2 is at 7 and 8.
    ASSERT_EQ(cols.size(), 3u + 2 * 3);
    EXPECT_EQ(cols[3]["name"], "FitValue");
    EXPECT_EQ(cols[3]["template"], "Value");
    EXPECT_EQ(cols[3]["variables"]["Header"], "Overall");
    EXPECT_EQ(cols[4]["name"], "PrintChar");
    EXPECT_EQ(cols[4]["template"], "CharValue");
    EXPECT_EQ(cols[5]["name"], "Group 1");
    EXPECT_EQ(cols[5]["variables"]["Header"], "first half");
    EXPECT_EQ(cols[6]["name"], "CGroup 1");
    EXPECT_EQ(cols[7]["name"], "Group 2");
    EXPECT_EQ(cols[7]["variables"]["Header"], "Group 2") << "a group without a label";
    EXPECT_EQ(cols[8]["name"], "CGroup 2");

    const nlohmann::json f = row(g, 201);
    ASSERT_TRUE(f.is_array());
    EXPECT_DOUBLE_EQ(f[3].get<double>(), 0.1);
    EXPECT_DOUBLE_EQ(f[5].get<double>(), 0.2);
    EXPECT_DOUBLE_EQ(f[7].get<double>(), 0.3);
    EXPECT_EQ(trim(f[8]), "0.3000");
    const nlohmann::json n = row(g, 101);
    EXPECT_EQ(trim(n[4]), "300");
    EXPECT_EQ(trim(n[6]), "150");
    // The group table shows the group statistics only.
    EXPECT_TRUE(row(g, 203).is_null());
    EXPECT_TRUE(row(g, 206).is_array());
}

TEST_F(FitTableTest, OutfitRowsOfEveryByGroupGoToOneDataSet) {
    data_set("byd", "g,x1,y1\n1,1,2\n1,2,3\n1,3,5\n2,1,1\n2,2,4\n2,5,2\n");
    const std::vector<double> v = vector();
    run_ok(
        "proc pelox data=byd outfit=fo noprint; by g; path x1 ===> y1; run;", [&](PROCSTATE* ps) {
            ASSERT_EQ(ps->by_count, 1);
            HOSTDS* in =
                static_cast<HOSTDS*>(ps->groups[0].node->values[procopt::kSlotData].value.dataset);
            OPTSLOT* by = &ps->options->values[procopt::kSlotBy];
            // The input must stand before its first BY group, because the loop's first call to
            // host_next_by_group() is what moves onto group 1.
            host_position_data_set(in, hostdata::kPositionBeforeGroups, by);
            int groups = 0;
            // A selection that hides every slot: no table, every default row is still written.
            uint8_t hide_all[kFitSlots];
            std::memset(hide_all, FITMASK_HIDDEN, sizeof hide_all);
            while (host_next_by_group(in, by) != 0) {
                // Both groups print the same vector, so their rows in the data set should differ
                // only in the BY value in front.
                print_fit_table_and_dataset(
                    ps, report(ps, v, false, 1, METHOD_ML, FITMODE_OVERALL, true, hide_all));
                ++groups;
            }
            EXPECT_EQ(groups, 2);
        });
    EXPECT_EQ(tables("Fit").size(), 0u);
    std::stringstream csv(read_work("fo.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "g,_TYPE_,IndexCode,FitIndex,FitValue,PrintChar");
    std::vector<std::string> lines;
    while (std::getline(csv, line)) lines.push_back(line);
    ASSERT_EQ(lines.size() % 2, 0u);
    // Equal vectors and masks give each group the same number of rows, so the second group starts
    // exactly halfway.
    const size_t per_group = lines.size() / 2;
    ASSERT_GT(per_group, 10u);
    // The 14 characters end inside the index code, so this accepts any code from 100 to 109 as the
    // first row.
    EXPECT_EQ(lines[0].substr(0, 14), "1,ModelInfo,10");
    EXPECT_EQ(lines[per_group].substr(0, 14), "2,ModelInfo,10");
    EXPECT_EQ(lines.back().substr(0, 16), "2,Incremental,40");
    bool seen = false;
    for (const std::string& l : lines) {
        if (l.rfind("1,Absolute,205,", 0) == 0) {
            // The data set keeps the computed 0.00004, written 4e-05, while the text beside it
            // says "<.0001".
            EXPECT_NE(l.find("Pr > Chi-Square,4e-05,"), std::string::npos) << l;
            EXPECT_NE(l.find("<.0001"), std::string::npos) << l;
            seen = true;
        }
    }
    // Without this flag the loop would pass unnoticed if the row for code 205 were absent.
    EXPECT_TRUE(seen);

    // The data set's type and the declared lengths of its text variables.
    const nlohmann::json meta = pelox::test::parse_json(read_work("fo.meta.json"));
    EXPECT_EQ(meta["type"], "PELOXFIT");
    EXPECT_EQ(meta["label"], "Output data set of the structural equation analysis");
    std::map<std::string, int> lengths;
    // A variable that is not in the metadata reads back as length 0 from the map, so it fails the
    // comparisons below.
    for (const auto& var : meta["variables"]) lengths[var["name"]] = var["length"];
    EXPECT_EQ(lengths["_TYPE_"], kFitTypeLength);
    EXPECT_EQ(lengths["FitIndex"], kFitIndexLength);
    EXPECT_EQ(lengths["PrintChar"], kFitPrintLength);
}

}  // namespace
}  // namespace pelox::test
