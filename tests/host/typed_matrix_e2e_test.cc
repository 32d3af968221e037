// Matrices typed by hand from a paper's table, run through the pelox program
// as a user runs them: the ordinary forms (full, lower and upper triangles,
// with and without MEAN, STD and N rows) fit as the raw data do, and the
// slips of typing (a blank cell in a MEAN or STD row, an N that is no whole
// number, a row label of another program, an STD row that contradicts COV
// rows, rows and columns in two orders, no N at all) are named where the
// user sees them: the message, its arguments, PELOX_RC and the exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The chi-square of the chain x1 -> x4 -> x2 on the Holzinger-Swineford
// data (N = 301), as the raw data give it, to its printed digits.
constexpr double kTypedChiSquare = 21.3497;
constexpr double kTypedChiDigits = 5e-5;
// The forms below hold the same moments to 9 or more digits.
constexpr double kTypedSameMoments = 1e-6;
constexpr const char* kTypedChain = "method=ml; path x1 ===> x4, x4 ===> x2; run;";
constexpr double kTypedN = 301.0;
constexpr double kAssumedN = 10000.0;

using Cells = std::vector<std::vector<std::string>>;

// The moments of x1, x4 and x2 in each form (docs/manual/data/).
const std::vector<std::string> kTypedNames = {"x1", "x4", "x2"};
const Cells kTypedCov = {{"1.362897745", "0.5065177795", "0.4087292346"},
                         {"0.5065177795", "1.355166723", "0.2096197816"},
                         {"0.4087292346", "0.2096197816", "1.386389812"}};
const Cells kTypedCorr = {{"1", "0.3727062653", "0.297345511"},
                          {"0.3727062653", "1", "0.1529301874"},
                          {"0.297345511", "0.1529301874", "1"}};
const Cells kTypedUcov = {{"25.72019195", "15.61277225", "30.45653377"},
                          {"15.61277225", "10.71982282", "18.84385383"},
                          {"30.45653377", "18.84385383", "38.44601329"}};
const Cells kTypedSscp = {{"301", "1485.66666657", "921.33333414", "1832.5"},
                          {"1485.66666657", "7741.77777585", "4699.44444791", "9167.41666569"},
                          {"921.33333414", "4699.44444791", "3226.66667001", "5672.00000361"},
                          {"1832.5", "9167.41666569", "5672.00000361", "11572.25"}};
constexpr const char* kTypedNRow = "N,,301,301,301\n";
constexpr const char* kTypedMeanRow = "MEAN,,4.935769656,3.060908087,6.088039867\n";
constexpr const char* kTypedStdRow = "STD,,1.167432116,1.164116284,1.177450556\n";

enum class Shape { kFull, kLower, kUpper };

// A matrix data set: `rows` first, then one row of `type` per name, its
// cells as `shape` keeps them (the others left blank).
std::string typed_csv(const std::string& type, const std::vector<std::string>& names,
                      const Cells& values, Shape shape, const std::string& rows) {
    std::string csv = "_TYPE_,_NAME_";
    for (const std::string& n : names) csv += "," + n;
    csv += "\n" + rows;
    for (size_t i = 0; i < names.size(); ++i) {
        csv += type + "," + names[i];
        for (size_t j = 0; j < names.size(); ++j) {
            const bool kept = shape == Shape::kFull || (shape == Shape::kLower && j <= i) ||
                              (shape == Shape::kUpper && j >= i);
            csv += "," + (kept ? values[i][j] : std::string());
        }
        csv += "\n";
    }
    return csv;
}

void write_typed(const std::string& name, const std::string& csv, const std::string& type) {
    std::ofstream(scratch_dir() / (name + ".csv"), std::ios::binary) << csv;
    std::ofstream(scratch_dir() / (name + ".meta.json")) << R"({"type": ")" + type + "\"}";
}

PeloxRun run_typed(const std::string& program) {
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("typed_matrix.pelox", program));
}

std::string typed_rc(const PeloxRun& r) { return r.json["steps"][0]["status"]["PELOX_RC"]; }

// The messages of a step with this severity.
size_t typed_count(const PeloxRun& r, const std::string& severity) {
    size_t n = 0;
    for (const auto& m : r.json["steps"][0]["messages"]) n += m["severity"] == severity ? 1 : 0;
    return n;
}

// The one message of catalogue 352 with this number, its arguments equal to
// `args` (numbers to their typed digits).
void expect_typed_message(const PeloxRun& r, int number, const std::vector<nlohmann::json>& args) {
    const auto found = step_messages(r, 0, number);
    ASSERT_EQ(found.size(), 1u) << number << "\n" << r.log;
    const auto& got = found[0]["args"];
    ASSERT_EQ(got.size(), args.size()) << r.log;
    for (size_t k = 0; k < args.size(); ++k) {
        if (args[k].is_number())
            EXPECT_NEAR(got[k].get<double>(), args[k].get<double>(),
                        1e-12 * std::fabs(args[k].get<double>()))
                << number << " argument " << k;
        else
            EXPECT_EQ(got[k], args[k]) << number << " argument " << k;
    }
}

void expect_typed_refused(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(typed_rc(r), "DATA_PROBLEM") << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(table(r, "Fit"), nullptr) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// The Mean of the first variable in the Simple Statistics table (NaN when
// none is shown).
double typed_first_mean(const PeloxRun& r) {
    const nlohmann::json* t = table(r, "SimpleStatistics");
    if (t == nullptr) return -1.0;
    const auto& cell = (*t)["rows"][0][column(*t, "Mean")];
    return cell.is_number() ? cell.get<double>() : NAN;
}

// The ordinary forms of a typed matrix beside the new rules: COV, CORR,
// UCOV and SSCP data sets typed in full, as lower and as upper triangles
// (the other cells blank), with and without their MEAN, STD and N rows, fit
// the chain as the raw data do; only the rows left out are noted (means 0,
// standard deviations 1, N 10000 with the chi-square at that N), nothing is
// warned of, and the fit summary marks an assumed N.
TEST(TypedMatrix, OrdinaryFormsFitAsTheRawData) {
    struct Rows {
        bool n, mean, std;
    };
    struct Kind {
        const char* type;
        const Cells* values;
        std::vector<Rows> rows;
    };
    const Kind kinds[] = {
        {"COV", &kTypedCov, {{true, true, false}, {true, false, false}, {false, true, false}}},
        {"CORR",
         &kTypedCorr,
         {{true, true, true}, {true, false, true}, {true, true, false}, {false, true, true}}},
        {"UCOV", &kTypedUcov, {{true, true, false}, {false, true, false}}},
        {"SSCP", &kTypedSscp, {{false, false, false}}},
    };
    const char* shape_names[] = {"full", "lower", "upper"};
    int member = 0;
    for (const Kind& k : kinds) {
        const bool sscp = std::string(k.type) == "SSCP";
        for (Shape shape : {Shape::kFull, Shape::kLower, Shape::kUpper}) {
            for (const Rows& rows : k.rows) {
                SCOPED_TRACE(std::string(k.type) + " " + shape_names[static_cast<int>(shape)] +
                             (rows.n ? " N" : "") + (rows.mean ? " MEAN" : "") +
                             (rows.std ? " STD" : ""));
                const std::string extra = std::string(rows.n ? kTypedNRow : "") +
                                          (rows.mean ? kTypedMeanRow : "") +
                                          (rows.std ? kTypedStdRow : "");
                std::vector<std::string> names = kTypedNames;
                if (sscp) names.insert(names.begin(), "Intercept");
                const std::string name = "typed" + std::to_string(member++);
                write_typed(name, typed_csv(k.type, names, *k.values, shape, extra), k.type);
                const PeloxRun r = run_typed("proc pelox data=" + name + " " + kTypedChain);
                ASSERT_TRUE(r.json.is_object()) << r.log;
                EXPECT_EQ(r.exit_code, 0) << r.log;
                EXPECT_EQ(typed_rc(r), "NO_PROBLEM") << r.log;
                EXPECT_EQ(typed_count(r, "warning") + typed_count(r, "error"), 0u) << r.log;
                const bool n_given = rows.n || sscp;
                const double n = n_given ? kTypedN : kAssumedN;
                EXPECT_NEAR(fit_value(r, 203), kTypedChiSquare * (n - 1.0) / (kTypedN - 1.0),
                            kTypedChiDigits * (n - 1.0) / (kTypedN - 1.0))
                    << r.log;
                EXPECT_EQ(fit_value(r, 101), n);
                const bool means = rows.mean || sscp;
                EXPECT_EQ(catalogue_messages(r, 230, 38).size(), means ? 0u : 1u) << r.log;
                const bool stds = std::string(k.type) != "CORR" || rows.std;
                EXPECT_EQ(catalogue_messages(r, 230, 39).size(), stds ? 0u : 1u) << r.log;
                EXPECT_EQ(catalogue_messages(r, 230, 17).size(), n_given ? 0u : 1u) << r.log;
                const nlohmann::json* fit = table(r, "Fit");
                ASSERT_NE(fit, nullptr);
                EXPECT_EQ((*fit)["variables"]["NObsAssumed"], !n_given);
                EXPECT_EQ((*fit)["footnotes"].size(), n_given ? 0u : 1u);
                if (means)
                    EXPECT_NEAR(typed_first_mean(r), 4.935769656, 1e-8);
                else
                    EXPECT_TRUE(std::isnan(typed_first_mean(r)));
            }
        }
    }
}

// With no N (no N row, no NOBS=), N = 10000 is used, as the note says, and
// the fit summary says so under its table, naming the N and the data set;
// the JSON carries NObsAssumed.  NOBS= gives N and leaves no footnote.
TEST(TypedMatrix, AnAssumedNIsMarkedInTheFitSummary) {
    write_typed("typed_no_n",
                typed_csv("CORR", kTypedNames, kTypedCorr, Shape::kLower,
                          std::string(kTypedMeanRow) + kTypedStdRow),
                "CORR");
    const PeloxRun r = run_typed(std::string("proc pelox data=typed_no_n ") + kTypedChain);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* fit = table(r, "Fit");
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ((*fit)["variables"]["NObsAssumed"], true);
    ASSERT_EQ((*fit)["footnotes"].size(), 1u);
    const std::string foot = (*fit)["footnotes"][0];
    EXPECT_NE(foot.find("10000"), std::string::npos) << foot;
    EXPECT_NE(foot.find("WORK.typed_no_n"), std::string::npos) << foot;
    EXPECT_NE(foot.find("NOBS="), std::string::npos) << foot;

    const PeloxRun given =
        run_typed(std::string("proc pelox data=typed_no_n nobs=301 ") + kTypedChain);
    ASSERT_TRUE(given.json.is_object()) << given.log;
    EXPECT_NEAR(fit_value(given, 203), kTypedChiSquare, kTypedChiDigits);
    EXPECT_EQ((*table(given, "Fit"))["variables"]["NObsAssumed"], false);
    EXPECT_TRUE((*table(given, "Fit"))["footnotes"].empty());
}

// A blank cell among the values of a MEAN or STD row is a slip, not a mean
// of 0 or a standard deviation of 1: refused with the row and the
// variables, before anything is fitted.  A row that gives none of the
// analysed variables is one that is absent: noted with the variables it
// sets.
TEST(TypedMatrix, ABlankCellInAMeanOrStdRowIsRefusedNamingIt) {
    struct Case {
        const char* what;
        std::string rows;
        int number;
        std::vector<nlohmann::json> args;
    };
    const std::string n_std = std::string(kTypedNRow) + kTypedStdRow;
    const Case cases[] = {
        {"the mean of x1 blank",
         n_std + "MEAN,,,3.060908087,6.088039867\n",
         8911,
         {"WORK", "typed_blank", "x1"}},
        {"two means blank",
         n_std + "MEAN,,,3.060908087,\n",
         8911,
         {"WORK", "typed_blank", "x1 x2"}},
        {"the standard deviation of x2 blank",
         std::string(kTypedNRow) + kTypedMeanRow + "STD,,1.167432116,1.164116284,\n",
         8962,
         {"WORK", "typed_blank", "STD", "x2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_typed("typed_blank",
                    typed_csv("CORR", kTypedNames, kTypedCorr, Shape::kLower, c.rows), "CORR");
        const PeloxRun r = run_typed(std::string("proc pelox data=typed_blank ") + kTypedChain);
        expect_typed_refused(r);
        expect_typed_message(r, c.number, c.args);
        EXPECT_TRUE(catalogue_messages(r, 230, 38).empty()) << r.log;
        EXPECT_TRUE(catalogue_messages(r, 230, 39).empty()) << r.log;
    }
    // A MEAN row with a value only for a variable not analysed.
    write_typed("typed_other_mean",
                "_TYPE_,_NAME_,x1,x4,x2,x9\n"
                "N,,301,301,301,301\n"
                "MEAN,,,,,4.5\n"
                "COV,x1,1.362897745,0.5065177795,0.4087292346,\n"
                "COV,x4,0.5065177795,1.355166723,0.2096197816,\n"
                "COV,x2,0.4087292346,0.2096197816,1.386389812,\n",
                "COV");
    const PeloxRun r = run_typed(std::string("proc pelox data=typed_other_mean ") + kTypedChain);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto noted = catalogue_messages(r, 230, 38);
    ASSERT_EQ(noted.size(), 1u) << r.log;
    EXPECT_EQ(noted[0]["args"][2], "x1 x4 x2");
    EXPECT_NEAR(fit_value(r, 203), kTypedChiSquare, kTypedChiDigits);
}

// An N that is no whole number (932 typed as 93.2) is used as it stands,
// with a warning that names where it came from, and the fit summary shows
// the N it used: the chi-square is the same fit function times N - 1.
TEST(TypedMatrix, AnNThatIsNoWholeNumberIsUsedAsItStandsAndShown) {
    const std::string rows = std::string(kTypedMeanRow) + kTypedStdRow;
    write_typed(
        "typed_frac_n",
        typed_csv("CORR", kTypedNames, kTypedCorr, Shape::kLower, "N,,30.1,30.1,30.1\n" + rows),
        "CORR");
    write_typed("typed_no_n", typed_csv("CORR", kTypedNames, kTypedCorr, Shape::kLower, rows),
                "CORR");
    struct Case {
        const char* what;
        const char* program;
        const char* from;
    };
    const Case cases[] = {
        {"an N row of 30.1", "proc pelox data=typed_frac_n ", "the N row"},
        {"NOBS=30.1", "proc pelox data=typed_no_n nobs=30.1 ", "NOBS= (or EDF=)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_typed(std::string(c.program) + kTypedChain);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        expect_typed_message(r, 8912, {"", 30.1, c.from});
        EXPECT_EQ(fit_value(r, 101), 30.1);
        EXPECT_NEAR(fit_value(r, 203), kTypedChiSquare * 29.1 / 300.0, kTypedChiDigits) << r.log;
        const nlohmann::json* fit = table(r, "Fit");
        ASSERT_NE(fit, nullptr);
        for (const auto& row : (*fit)["rows"]) {
            if (row[column(*fit, "IndexCode")] != 101) continue;
            const std::string printed = row[column(*fit, "PrintChar")];
            EXPECT_EQ(printed.substr(printed.find_first_not_of(' ')), "30.1");
        }
    }
    // A whole N gets no warning.
    const PeloxRun whole =
        run_typed(std::string("proc pelox data=typed_no_n nobs=30 ") + kTypedChain);
    EXPECT_TRUE(step_messages(whole, 0, 8912).empty()) << whole.log;
}

// A row labelled as another program or a paper labels it is not read, but
// a warning names its label and the label to write; the note that follows
// (no standard deviations, no N) then has its cause.  The labels pelox
// writes itself (an OUTSTAT= data set read back) and the rows it reads
// raise none.
TEST(TypedMatrix, RowLabelsOfOtherProgramsAreNamedWithTheLabelToWrite) {
    struct Case {
        const char* type;
        std::string rows;
        int number;
        std::vector<nlohmann::json> args;
    };
    const std::string n_mean = std::string(kTypedNRow) + kTypedMeanRow;
    const std::string std_values = ",1.167432116,1.164116284,1.177450556\n";
    const std::string n_values = ",301,301,301\n";
    const Case cases[] = {
        {"CORR", n_mean + "SD," + std_values, 8914, {"CORR", "WORK", "typed_label", "SD"}},
        {"CORR", n_mean + "StdDev," + std_values, 8914, {"CORR", "WORK", "typed_label", "StdDev"}},
        {"CORR", n_mean + "S.D.," + std_values, 8914, {"CORR", "WORK", "typed_label", "S.D."}},
        {"CORR",
         std::string(kTypedMeanRow) + kTypedStdRow + "NOBS," + n_values,
         8915,
         {"CORR", "WORK", "typed_label", "NOBS"}},
        {"COV",
         std::string(kTypedMeanRow) + "COUNT," + n_values,
         8915,
         {"COV", "WORK", "typed_label", "COUNT"}},
        {"COV",
         std::string(kTypedNRow) + "MEANS,,4.935769656,3.060908087,6.088039867\n",
         8916,
         {"COV", "WORK", "typed_label", "MEANS"}},
        {"CORR",
         n_mean + kTypedStdRow + "VAR,,1.362897745,1.355166723,1.386389812\n",
         8918,
         {"CORR", "WORK", "typed_label", "VAR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        const Cells* values = std::string(c.type) == "COV" ? &kTypedCov : &kTypedCorr;
        write_typed("typed_label", typed_csv(c.type, kTypedNames, *values, Shape::kLower, c.rows),
                    c.type);
        const PeloxRun r = run_typed(std::string("proc pelox data=typed_label ") + kTypedChain);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        expect_typed_message(r, c.number, c.args);
        EXPECT_EQ(typed_count(r, "warning"), 1u) << r.log;
        // The N and standard deviations left unread are noted as absent.
        EXPECT_EQ(catalogue_messages(r, 230, 17).size(), c.number == 8915 ? 1u : 0u) << r.log;
        EXPECT_EQ(catalogue_messages(r, 230, 39).size(), c.number == 8914 ? 1u : 0u) << r.log;
    }
    // A statistics data set read back: its STD, VARDIV, SKEWNESS and other
    // rows are no labels of another program.
    write_rescaled_holzinger("typed_raw", [](int) { return 1.0; });
    const PeloxRun out = run_typed(
        std::string("proc pelox data=typed_raw outstat=typed_stat kurtosis ") + kTypedChain);
    ASSERT_EQ(out.exit_code, 0) << out.log;
    const PeloxRun back = run_typed(std::string("proc pelox data=typed_stat ") + kTypedChain);
    ASSERT_TRUE(back.json.is_object()) << back.log;
    EXPECT_EQ(back.exit_code, 0) << back.log;
    EXPECT_EQ(typed_count(back, "warning"), 0u) << back.log;
    EXPECT_NEAR(fit_value(back, 203), kTypedChiSquare, kTypedChiDigits);
}

// COV rows take no standard deviations; an STD row beside them that
// contradicts their diagonal (correlations typed under COV rows) is named
// with both values, and one that agrees within the rounding of the typed
// digits, with either divisor, is not.
TEST(TypedMatrix, AnStdRowThatContradictsTheCovRowsIsNamed) {
    const std::string rows = std::string(kTypedNRow) + kTypedMeanRow;
    write_typed("typed_std_cov",
                typed_csv("COV", kTypedNames, kTypedCorr, Shape::kLower, rows + kTypedStdRow),
                "COV");
    const PeloxRun r = run_typed(std::string("proc pelox data=typed_std_cov ") + kTypedChain);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    expect_typed_message(r, 8919, {"WORK", "typed_std_cov", "x1", 1.167432116, 1.0, 1.0});

    // Standard deviations to two decimals, and with the divisor N where the
    // variances have N - 1 (1.167432116 * sqrt(300 / 301) = 1.1655).
    for (const char* std_row : {"STD,,1.17,1.16,1.18\n", "STD,,1.1655,1.1622,1.1755\n"}) {
        SCOPED_TRACE(std_row);
        write_typed("typed_std_ok",
                    typed_csv("COV", kTypedNames, kTypedCov, Shape::kLower, rows + std_row), "COV");
        const PeloxRun ok = run_typed(std::string("proc pelox data=typed_std_ok ") + kTypedChain);
        ASSERT_TRUE(ok.json.is_object()) << ok.log;
        EXPECT_EQ(typed_count(ok, "warning"), 0u) << ok.log;
        EXPECT_NEAR(fit_value(ok, 203), kTypedChiSquare, kTypedChiDigits);
    }
}

// A triangle whose rows (by _NAME_) and columns come in two orders leaves
// the diagonal cell of a variable empty: the error names that variable,
// not the one whose cell is filled, and says that the orders differ.  A
// full matrix in two orders, and a triangle in one, are read.
TEST(TypedMatrix, RowsAndColumnsInTwoOrdersAreNamed) {
    struct Case {
        const char* what;
        const char* csv;
        std::vector<nlohmann::json> args;
    };
    const Case cases[] = {
        {"header b a c, rows a b c",
         "_TYPE_,_NAME_,b,a,c\nN,,100,100,100\nCORR,a,1,,\nCORR,b,0.5,1,\nCORR,c,0.3,0.4,1\n",
         {"CORR", "WORK", "typed_order", "a", "a b", "b a"}},
        {"header a b c, rows b a c",
         "_TYPE_,_NAME_,a,b,c\nN,,100,100,100\nCORR,b,1,,\nCORR,a,0.5,1,\nCORR,c,0.3,0.4,1\n",
         {"CORR", "WORK", "typed_order", "b", "b a", "a b"}},
    };
    const char* program = "proc pelox data=typed_order; path a ===> b, b ===> c; run;";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_typed("typed_order", c.csv, "CORR");
        const PeloxRun r = run_typed(program);
        expect_typed_refused(r);
        expect_typed_message(r, 8910, c.args);
    }
    const char* read[] = {
        "_TYPE_,_NAME_,b,a,c\nN,,100,100,100\nCORR,a,0.5,1,0.4\nCORR,b,1,0.5,0.3\nCORR,c,0.3,0.4,"
        "1\n",
        "_TYPE_,_NAME_,a,b,c\nN,,100,100,100\nCORR,a,1,,\nCORR,b,0.5,1,\nCORR,c,0.4,0.3,1\n",
    };
    double chi = NAN;
    for (const char* csv : read) {
        SCOPED_TRACE(csv);
        write_typed("typed_order", csv, "CORR");
        const PeloxRun r = run_typed(program);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        if (std::isnan(chi))
            chi = fit_value(r, 203);
        else
            EXPECT_NEAR(fit_value(r, 203), chi, kTypedSameMoments * chi);
    }
}

// The N row is one number: one that differs from cell to cell is warned of
// with the smallest and the largest, by variable, and the smallest is used.
// Rows of another matrix kind read where the data set has none of its own
// kind are noted as that, not as incomplete rows.
TEST(TypedMatrix, TheNRowAndAnotherKindOfRowsAreDescribedAsTheyAre) {
    write_typed("typed_n_cells",
                typed_csv("COV", kTypedNames, kTypedCov, Shape::kFull,
                          std::string("N,,301,300,301\n") + kTypedMeanRow),
                "COV");
    const PeloxRun r = run_typed(std::string("proc pelox data=typed_n_cells ") + kTypedChain);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto differ = catalogue_messages(r, 230, 11);
    ASSERT_EQ(differ.size(), 1u) << r.log;
    const std::vector<nlohmann::json> args = {"WORK", "typed_n_cells", 300.0, "x4", 301.0, "x1"};
    EXPECT_EQ(differ[0]["args"], nlohmann::json(args));
    EXPECT_EQ(fit_value(r, 101), 300.0);

    write_typed("typed_cov_in_corr",
                typed_csv("COV", kTypedNames, kTypedCov, Shape::kLower,
                          std::string(kTypedNRow) + kTypedMeanRow),
                "CORR");
    const PeloxRun other =
        run_typed(std::string("proc pelox data=typed_cov_in_corr ") + kTypedChain);
    ASSERT_TRUE(other.json.is_object()) << other.log;
    EXPECT_EQ(other.exit_code, 0) << other.log;
    expect_typed_message(other, 8913, {"WORK", "typed_cov_in_corr", "CORR", "COV"});
    EXPECT_TRUE(catalogue_messages(other, 230, 28).empty()) << other.log;
    EXPECT_NEAR(fit_value(other, 203), kTypedChiSquare, kTypedChiDigits);
}

// The correlations of the nine Holzinger-Swineford tests (3 decimals), as a
// paper without standard deviations prints them.
constexpr const char* kTypedHsCorr =
    "_TYPE_,_NAME_,x1,x2,x3,x4,x5,x6,x7,x8,x9\n"
    "N,,301,301,301,301,301,301,301,301,301\n"
    "CORR,x1,1,,,,,,,,\n"
    "CORR,x2,0.297,1,,,,,,,\n"
    "CORR,x3,0.441,0.34,1,,,,,,\n"
    "CORR,x4,0.373,0.153,0.159,1,,,,,\n"
    "CORR,x5,0.293,0.139,0.077,0.733,1,,,,\n"
    "CORR,x6,0.357,0.193,0.198,0.704,0.72,1,,,\n"
    "CORR,x7,0.067,-0.076,0.072,0.174,0.102,0.121,1,,\n"
    "CORR,x8,0.224,0.092,0.186,0.107,0.139,0.15,0.487,1,\n"
    "CORR,x9,0.39,0.206,0.329,0.208,0.227,0.214,0.341,0.449,1\n";

// A correlation analysis (CORR) prints one estimate with two standard
// errors: the estimates table's are those of a covariance structure (lavaan
// `cfa(sample.cov = R, std.lv = TRUE, likelihood = "wishart")`: 0.048827 for
// the x4 loading), the standardized results' those of the correlation
// structure (lavaan's standardizedSolution(): 0.022610).  A footnote under
// every table of raw estimates says which is which, as it does for
// correlations given without standard deviations; the standardized tables
// and a covariance analysis have none.
TEST(TypedMatrix, ACorrelationAnalysisSaysWhichStandardErrorsAreMeant) {
    write_typed("typed_hs_corr", kTypedHsCorr, "CORR");
    const std::string model =
        " gconv=1e-12; path visual ===> x1-x3, textual ===> x4-x6, speed ===> x7-x9;"
        " pvar visual = 1.0, textual = 1.0, speed = 1.0; run;";
    const PeloxRun r = run_typed("proc pelox data=typed_hs_corr method=ml corr" + model);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_NEAR(fit_value(r, 203), 85.309829, 5e-6);
    const auto estimate = by_parameter(r, {"PATHList"}, "Estimate");
    const auto raw = by_parameter(r, {"PATHList"}, "StdErr");
    const auto standardized = by_parameter(r, {"PATHListStd"}, "StdErr");
    EXPECT_NEAR(estimate.at("_Parm4"), 0.851250, 5e-7);
    EXPECT_NEAR(raw.at("_Parm4"), 0.048827, 5e-7);
    EXPECT_NEAR(standardized.at("_Parm4"), 0.022610, 5e-7);
    for (const char* name : {"PATHList", "PATHVarParms", "PATHCovVars"}) {
        const nlohmann::json* t = table(r, name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_TRUE((*t)["variables"].contains("CorrFooter")) << name;
    }
    for (const char* name : {"PATHListStd", "PATHVarParmsStd", "PATHCovVarsStd"}) {
        const nlohmann::json* t = table(r, name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_FALSE((*t)["variables"].contains("CorrFooter")) << name;
    }
    // Correlations without standard deviations are analysed so without the
    // option too; covariances are not.
    const PeloxRun no_option = run_typed("proc pelox data=typed_hs_corr method=ml" + model);
    ASSERT_TRUE(no_option.json.is_object()) << no_option.log;
    EXPECT_NEAR(by_parameter(no_option, {"PATHList"}, "StdErr").at("_Parm4"), 0.048827, 5e-7);
    EXPECT_TRUE((*table(no_option, "PATHList"))["variables"].contains("CorrFooter"));
    write_typed("typed_cov_chain",
                typed_csv("COV", kTypedNames, kTypedCov, Shape::kFull,
                          std::string(kTypedNRow) + kTypedMeanRow),
                "COV");
    const PeloxRun covariances =
        run_typed(std::string("proc pelox data=typed_cov_chain ") + kTypedChain);
    ASSERT_TRUE(covariances.json.is_object()) << covariances.log;
    EXPECT_FALSE((*table(covariances, "PATHList"))["variables"].contains("CorrFooter"));
}

// A matrix with means under VARDEF=N is taken as it stands (the correlations
// and standard deviations as given), and only the weighting count becomes N:
// the chi-square is the VARDEF=DF one times N / (N - 1), and VARDEF=DF gives
// lavaan's `likelihood = "wishart"` (8.162007, growth() on lavaan's
// Demo.growth moments to 3 decimals, N = 400).  lavaan's "normal" rescales
// the matrix by (N - 1)/N first and gives 8.189037: the mean part of the
// fit is weighted by the matrix, so the two differ by a part of order 1/N,
// as the manual says.
TEST(TypedMatrix, VardefNOnAMatrixWithMeansScalesTheWeightingCountOnly) {
    write_typed("typed_growth",
                "_TYPE_,_NAME_,t1,t2,t3,t4\n"
                "N,,400,400,400,400\n"
                "MEAN,,0.595,1.673,2.593,3.639\n"
                "STD,,1.581,2.126,2.725,3.378\n"
                "CORR,t1,1,,,\n"
                "CORR,t2,0.77,1,,\n"
                "CORR,t3,0.717,0.87,1,\n"
                "CORR,t4,0.708,0.863,0.932,1\n",
                "CORR");
    const std::string model =
        " meanstr gconv=1e-12; path i ===> t1-t4 = 1.0 1.0 1.0 1.0,"
        " s ===> t1-t4 = 0.0 1.0 2.0 3.0; pcov i s; mean t1-t4 = 0.0 0.0 0.0 0.0, i s; run;";
    const PeloxRun df = run_typed("proc pelox data=typed_growth method=ml" + model);
    const PeloxRun n = run_typed("proc pelox data=typed_growth method=ml vardef=n" + model);
    ASSERT_TRUE(df.json.is_object()) << df.log;
    ASSERT_TRUE(n.json.is_object()) << n.log;
    EXPECT_NEAR(fit_value(df, 203), 8.162007, 5e-6);
    EXPECT_NEAR(fit_value(n, 203), fit_value(df, 203) * 400.0 / 399.0, 1e-8);
    const auto df_means = by_parameter(df, {"PATHMeansIntercepts"}, "Estimate");
    const auto n_means = by_parameter(n, {"PATHMeansIntercepts"}, "Estimate");
    ASSERT_FALSE(df_means.empty());
    for (const auto& [name, value] : df_means) EXPECT_NEAR(n_means.at(name), value, 1e-7) << name;
}

}  // namespace
}  // namespace pelox::test
