// Input data sets as users hand them over, run through the pelox program:
// summary (TYPE=CORR) data sets and CSV files with faulty cells or layout.
// Each case checks the message in the structured log, PELOX_RC and the exit
// status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The path of a saturated two-variable model is cov / var; the fit stops near it.
constexpr double kSaturatedEstimate = 1e-9;

// Writes member `name` of the scratch library, with a sidecar giving its
// TYPE when `type` is not empty.
void write_member_data_input(const std::string& name, const std::string& csv,
                             const std::string& type = "") {
    std::ofstream(scratch_dir() / (name + ".csv"), std::ios::binary) << csv;
    const auto sidecar = scratch_dir() / (name + ".meta.json");
    std::filesystem::remove(sidecar);
    if (!type.empty()) std::ofstream(sidecar) << R"({"type": ")" + type + R"("})";
}

PeloxRun run_program_data_input(const std::string& program) {
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("data.pelox", program));
}

std::string status(const PeloxRun& r) { return r.json["steps"][0]["status"]["PELOX_RC"]; }

// A one-factor model of three correlations; `diagonal` is the first
// diagonal element and `std1` the first standard deviation.
std::string corr_csv(const std::string& diagonal, const std::string& std1,
                     const std::string& n = "100") {
    return "_TYPE_,_NAME_,x1,x2,x3\n"
           "N,," +
           n + "," + n + "," + n +
           "\n"
           "STD,," +
           std1 +
           ",2,1\n"
           "CORR,x1," +
           diagonal +
           ",0.5,0.4\n"
           "CORR,x2,0.5,1,0.3\n"
           "CORR,x3,0.4,0.3,1\n";
}

constexpr const char* kOneFactor = "path f ===> x1 x2 x3; pvar f = 1.0;";

// A correlation diagonal that is not 1 is rescaled with a warning; the step
// itself has no problem and writes its output data sets.
TEST(DataInput, WarningOfTheCorrReaderKeepsTheStepAndItsOutput) {
    write_member_data_input("corr_off", corr_csv("1.02", "1.5"), "CORR");
    std::filesystem::remove(scratch_dir() / "fit_off.csv");
    const PeloxRun r = run_program_data_input(
        std::string("proc pelox data=corr_off outfit=fit_off; ") + kOneFactor + " run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(catalogue_messages(r, 230, 22).size(), 1u) << r.log;
    EXPECT_EQ(catalogue_messages(r, 230, 18).size(), 1u) << r.log;
    EXPECT_EQ(status(r), "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_TRUE(std::filesystem::exists(scratch_dir() / "fit_off.csv")) << r.log;
    EXPECT_TRUE(catalogue_messages(r, 230, 104).empty()) << r.log;
}

struct Case {
    const char* what;
    const char* member;
    std::string csv;
    const char* type;  // sidecar TYPE, "" for none
    int number;        // the message of catalogue 352 or 230
    int catalogue;
    std::vector<nlohmann::json> args;  // the leading arguments expected
};

// Summary and raw data sets that cannot be analysed: one specific message,
// DATA_PROBLEM and exit status 1.
TEST(DataInput, UnusableDataSetsEndWithADataProblem) {
    const std::string cov_n1 =
        "_TYPE_,_NAME_,x1,x2,x3\nN,,1,1,1\nCOV,x1,2,0.5,0.4\n"
        "COV,x2,0.5,1,0.3\nCOV,x3,0.4,0.3,1\n";
    std::string cov_n0 = cov_n1;
    cov_n0.replace(cov_n0.find("N,,1,1,1"), 8, "N,,0,0,0");
    const Case cases[] = {
        {"negative STD",
         "neg_std",
         corr_csv("1", "-1.5"),
         "CORR",
         8100,
         352,
         {"STD", "WORK", "neg_std", -1.5, "x1"}},
        {"N row of 1 (CORR)",
         "corr_n1",
         corr_csv("1", "1.5", "1"),
         "CORR",
         8101,
         352,
         {"CORR", "WORK", "corr_n1", 1.0}},
        {"N row of 1 (COV)", "cov_n1", cov_n1, "COV", 8101, 352, {"COV", "WORK", "cov_n1", 1.0}},
        {"N row of 0 (COV)", "cov_n0", cov_n0, "COV", 8101, 352, {"COV", "WORK", "cov_n0", 0.0}},
        {"a COV cell missing in both rows",
         "cov_cell",
         "_TYPE_,_NAME_,x1,x2,x3\nN,,100,100,100\nCOV,x1,1,.,0.4\nCOV,x2,.,1,0.3\n"
         "COV,x3,0.4,0.3,1\n",
         "COV",
         8415,
         352,
         {"COV", "WORK", "cov_cell", "x2", "x1"}},
        {"a COV row of no variable",
         "cov_name",
         "_TYPE_,_NAME_,x1,x2,x3\nN,,100,100,100\nCOV,x1,1,0.5,0.4\nCOV,x2,0.5,1,0.3\n"
         "COV,zz,0.4,0.3,1\n",
         "COV",
         8416,
         352,
         {"COV", "WORK", "cov_name", "x3"}},
        {"a COV row given twice",
         "cov_twice",
         "_TYPE_,_NAME_,x1,x2,x3\nN,,100,100,100\nCOV,x1,1,0.5,0.4\nCOV,x2,0.5,1,0.3\n"
         "COV,x3,0.4,0.3,1\nCOV,x1,9,0.5,0.4\n",
         "COV",
         8414,
         352,
         {"COV", "WORK", "cov_twice", "x1"}},
        {"one observation", "raw_one", "x1,x2,x3\n1,2,3\n", "", 7, 230, {2.0, "WORK", "raw_one"}},
        {"no observation", "raw_none", "x1,x2,x3\n", "", 5, 230, {"WORK", "raw_none"}},
        // Rows that each lack a value: the variable never observed is named
        // (no WEIGHT statement, no word of weights); where each row lacks
        // another one, that only FIML uses incomplete rows.
        {"a column missing in every observation",
         "raw_na_column",
         "x1,x2,x3\n1,2,NA\n2,1,NA\n3,3,NA\n4,5,NA\n",
         "",
         1705,
         352,
         {"", "x3"}},
        {"each observation incomplete",
         "raw_incomplete",
         "x1,x2,x3\n1,2,.\n.,1,3\n3,.,3\n",
         "",
         9112,
         352,
         {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_member_data_input(c.member, c.csv, c.type);
        const PeloxRun r = run_program_data_input(std::string("proc pelox data=") + c.member +
                                                  "; " + kOneFactor + " run;");
        EXPECT_TRUE(r.json.is_object()) << r.log;
        if (!r.json.is_object()) continue;
        EXPECT_EQ(status(r), "DATA_PROBLEM") << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto found = catalogue_messages(r, c.catalogue, c.number);
        EXPECT_EQ(found.size(), 1u) << r.log;
        if (found.size() != 1u || found[0]["args"].size() < c.args.size()) continue;
        const auto& args = found[0]["args"];
        for (size_t k = 0; k < c.args.size(); ++k) EXPECT_EQ(args[k], c.args[k]) << k << r.log;
        EXPECT_TRUE(catalogue_messages(r, 352, 2014).empty()) << r.log;
        EXPECT_TRUE(catalogue_messages(r, 230, 6).empty()) << r.log;
    }
}

// A factor whose variance is fixed at 0 has an implied variance of 0: the
// warning about it is a sentence of its own after the model's title, which
// is empty for the one model of a step without MODEL statements.
TEST(DataInput, TinyImpliedVarianceWarningReadsWithoutAModelTitle) {
    write_member_data_input("corr_plain", corr_csv("1", "1.5"), "CORR");
    const PeloxRun r = run_program_data_input(
        "proc pelox data=corr_plain; path f ===> x1 x2 x3; pvar f = 0.0; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto found = catalogue_messages(r, 352, 2170);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"], (nlohmann::json::array({"", 1}))) << r.log;
    EXPECT_NE(r.log.find("The model has 1 implied variance(s)"), std::string::npos) << r.log;
}

// 20 rows of two related variables; `cell` replaces x2 of the third row.
std::string raw_csv(const std::string& cell) {
    std::string csv = "x1,x2\n";
    for (int i = 0; i < 20; ++i) {
        const int a = (i * 7) % 11, b = a + (i * 5) % 3;
        csv += std::to_string(a) + "," + (i == 2 ? cell : std::to_string(b)) + "\n";
    }
    return csv;
}

// A file that cannot be read as a data set is a data problem: the message
// names the data set and what is wrong, and the step ends before analysis.
TEST(DataInput, UnreadableFilesEndWithADataProblem) {
    struct Bad {
        const char* what;
        const char* member;
        std::string csv;
        std::vector<std::string> reason;  // pieces of the message's last argument
        std::string sidecar = "";
    };
    // A header of 100,000 columns and a sidecar describing 40,000 variables,
    // each naming one twice at its end.
    std::string wide_header, wide_row, wide_sidecar = R"({"variables": [)";
    for (int k = 0; k < 100000; ++k) {
        wide_header += "v" + std::to_string(k) + ",";
        wide_row += "1,";
    }
    for (int k = 0; k < 40000; ++k)
        wide_sidecar += R"({"name": "v)" + std::to_string(k) + R"("}, )";
    const Bad cases[] = {
        {"unterminated quote",
         "open_quote",
         "x1,x2\n1,\"2\n3,4\n",
         {"WORK.open_quote", "not closed"}},
        {"row with a field too many", "wide_row", "x1,x2\n1,2\n3,4,5\n", {"line 3", "3 values"}},
        {"not a text file", "binary", std::string("x1,x2\n1,\0\x01\x02", 11), {"not text"}},
        {"overflowing cell",
         "huge",
         raw_csv("1e400"),
         {"WORK.huge", "line 4", "observation 3", "x2", "\"1e400\""}},
        {"infinite cell", "infinite", raw_csv("-Inf"), {"x2", "\"-Inf\""}},
        {"NaN cell", "not_a_number", raw_csv("NaN"), {"x2", "\"NaN\""}},
        {"a name given twice at the end of a wide header",
         "wide_twice",
         wide_header + "x1,x2,V99999\n" + wide_row + "1,2,3\n" + wide_row + "2,3,4\n",
         {"WORK.wide_twice", "the header names the variable V99999 twice"}},
        {"a name described twice at the end of a wide sidecar",
         "wide_described",
         raw_csv("1"),
         {"WORK.wide_described", "the sidecar describes X2 twice"},
         wide_sidecar + R"({"name": "x2"}, {"name": "X2"}]})"},
        // Cells separated by another character than the comma: the header
        // says so (R's write.csv2, quoted, and a spreadsheet's export).
        {"semicolons and quotes",
         "csv2_quoted",
         "\"x1\";\"x2\"\n1,5;2,25\n3,5;4\n",
         {"WORK.csv2_quoted", "separated by semicolons", "write.csv"}},
        {"semicolons", "csv2_plain", "x1;x2\r\n1,5;2\r\n3;4,5\r\n", {"separated by semicolons"}},
        {"tabs", "tabbed", "x1\tx2\n1\t2\n3\t4\n", {"separated by tabs"}},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        write_member_data_input(c.member, c.csv);
        if (!c.sidecar.empty())
            std::ofstream(scratch_dir() / (std::string(c.member) + ".meta.json")) << c.sidecar;
        const PeloxRun r = run_program_data_input(std::string("proc pelox data=") + c.member +
                                                  "; path x1 ===> x2; run;");
        EXPECT_TRUE(r.json.is_object()) << r.log;
        if (!r.json.is_object()) continue;
        EXPECT_EQ(status(r), "DATA_PROBLEM") << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        const auto found = catalogue_messages(r, 352, 3911);
        EXPECT_EQ(found.size(), 1u) << r.log;
        if (found.size() != 1u) continue;
        const std::string reason = found[0]["args"].back();
        for (const std::string& piece : c.reason)
            EXPECT_NE(reason.find(piece), std::string::npos) << piece << " in " << reason;
    }
}

// A variable's description holds its label's length and its formats'
// widths and decimals in 16 bits: a sidecar value beyond 32767 is refused,
// naming the sidecar, the variable and the limit.  A label of 32768 bytes
// beside another label once crashed the step; F32768.2 and F65537.3 came
// back from an output data set as F.2 and F1.3.  At the limit every value
// is read, fitted and written back as given.
TEST(DataInput, SidecarValuesBeyondTheirFieldsAreRefused) {
    const std::string csv = read_file(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::string two_byte_label;
    for (int k = 0; k < 16384; ++k) two_byte_label += "\xC3\xA9";
    auto sidecar = [](const std::string& x4) {
        return R"({"variables": [{"name": "x4", )" + x4 +
               R"(}, {"name": "x2", "label": "Spatial orientation"}]})";
    };
    const struct {
        const char* what;
        std::string x4;
        const char* value;  // as the message gives it
    } cases[] = {
        {"label of 32768 bytes", R"("label": ")" + std::string(32768, 'z') + "\"", "32768 bytes"},
        {"label of 16384 two-byte characters", R"("label": ")" + two_byte_label + "\"",
         "32768 bytes"},
        {"format width", R"("format": "F32768.2")", "is 32768"},
        {"format width beyond 16 bits", R"("format": "F65537.3")", "is 65537"},
        {"informat decimals", R"("informat": "F8.40000")", "is 40000"},
    };
    const std::string program =
        "proc pelox data=labelled method=ml outstat=labelled_out;\n"
        "   path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const auto meta = scratch_dir() / "labelled.meta.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_member_data_input("labelled", csv);
        std::ofstream(meta) << sidecar(c.x4);
        const PeloxRun r = run_program_data_input(program);
        ASSERT_TRUE(r.json.is_object()) << r.log.substr(0, 2000);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(status(r), "DATA_PROBLEM");
        const auto found = catalogue_messages(r, 352, 3911);
        ASSERT_EQ(found.size(), 1u);
        const std::string reason = found[0]["args"].back();
        for (const std::string& piece : {meta.string(), std::string("variable x4"),
                                         std::string("32767"), std::string(c.value)})
            EXPECT_NE(reason.find(piece), std::string::npos) << piece << " in " << reason;
    }
    write_member_data_input("labelled", csv);
    std::ofstream(meta) << sidecar(R"("label": ")" + std::string(32767, 'z') +
                                   R"(", "format": "F32767.2", "informat": "F8.32767")");
    std::filesystem::remove(scratch_dir() / "labelled_out.meta.json");
    const PeloxRun r = run_program_data_input(program);
    ASSERT_TRUE(r.json.is_object()) << r.log.substr(0, 2000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(status(r), "NO_PROBLEM");
    std::ifstream written(scratch_dir() / "labelled_out.meta.json");
    ASSERT_TRUE(written);
    const nlohmann::json out = parse_json(written);
    bool seen = false;
    for (const auto& v : out["variables"]) {
        if (v["name"] != "x4") continue;
        seen = true;
        EXPECT_EQ(v["label"], std::string(32767, 'z'));
        EXPECT_EQ(v["format"], "F32767.2");
        EXPECT_EQ(v["informat"], "F8.32767");
    }
    EXPECT_TRUE(seen);
}

// A label comes back from an output data set as the input's sidecar gives
// it, byte for byte: a NUL in it (once the end of the label) and the
// characters around it among them.
TEST(DataInput, LabelsComeBackWholeThroughAnOutputDataSet) {
    using namespace std::string_literals;
    write_member_data_input("labelled_nul",
                            read_file(source_path("examples/data/holzinger_swineford_1939.csv")));
    std::ofstream(scratch_dir() / "labelled_nul.meta.json")
        << R"({"variables": [{"name": "x4", "label": "before\u0000after"},)"
           R"( {"name": "x2", "label": "\u0000"}]})";
    std::filesystem::remove(scratch_dir() / "labelled_nul_out.meta.json");
    const PeloxRun r = run_program_data_input(
        "proc pelox data=labelled_nul method=ml outstat=labelled_nul_out;\n"
        "   path x1 ===> x4, x4 ===> x2;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log.substr(0, 2000);
    EXPECT_EQ(r.exit_code, 0) << r.log.substr(0, 2000);
    const nlohmann::json out = parse_json(read_file(scratch_dir() / "labelled_nul_out.meta.json"));
    std::map<std::string, std::string> labels;
    for (const auto& v : out["variables"]) {
        if (v.contains("label")) labels[v["name"]] = v["label"];
    }
    EXPECT_EQ(labels["x4"], "before\0after"s);
    EXPECT_EQ(labels["x2"], "\0"s);
}

// Underflow reads as 0 and NA as the ordinary missing value: the column
// stays numeric and the analysis runs.
TEST(DataInput, UnderflowAndNaCellsKeepTheColumnNumeric) {
    for (const char* cell : {"1e-400", "NA"}) {
        SCOPED_TRACE(cell);
        const std::string member = cell[0] == 'N' ? "with_na" : "with_tiny";
        write_member_data_input(member, raw_csv(cell));
        const PeloxRun r =
            run_program_data_input("proc pelox data=" + member + "; path x1 ===> x2; run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(status(r), "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
    }
}

// Members named _ZSQL_ and _MKXPX_ hand over sums computed elsewhere. The
// row of _ZSQL_ (used, N, W, sums and cross-products of (1,2), (2,4), (3,3)
// about zero) fits like those observations; _MKXPX_ has no table to load,
// which ends the step, after the notes the SQL options ask for.
TEST(DataInput, PrecomputedSumsAndTheirNotes) {
    write_member_data_input("_ZSQL_", "u,n,w,x1,x2,c11,c21,c22\n3,3,3,6,9,14,19,29\n");
    write_member_data_input("_MKXPX_", "x1,x2\n1,2\n");
    const std::string program = write_program("sql_sums.pelox",
                                              "proc pelox data=_ZSQL_; path x1 ===> x2; run;\n"
                                              "proc pelox data=_MKXPX_; path x1 ===> x2; run;\n");
    const PeloxRun quiet = run_pelox("--work " + scratch_dir().string() + " " + program);
    const PeloxRun noted =
        run_pelox("--work " + scratch_dir().string() +
                  " --option SQL_IP_TRACE=all --option DEBUG=zsqlnote " + program);
    for (const PeloxRun* r : {&quiet, &noted}) {
        ASSERT_TRUE(r->json.is_object()) << r->log;
        EXPECT_EQ(r->exit_code, 1) << r->log;
        EXPECT_EQ(r->json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r->log;
        EXPECT_EQ(r->json["steps"][1]["status"]["PELOX_RC"], "OTHER_PROBLEM") << r->log;
        EXPECT_NE(r->log.find("Reading _MKXPX_ table failed."), std::string::npos) << r->log;
        for (const auto& o : r->json["steps"][0]["output"]["objects"]) {
            if (!o.contains("name") || o["name"] != "PATHList") continue;
            // cov(x1, x2) / var(x1) = 0.5 / 1.
            EXPECT_NEAR(o["rows"][0][5].get<double>(), 0.5, kSaturatedEstimate);
        }
    }
    for (const char* line : {"SQL_IP_TRACE=all", "zsqlnote=-1", "NOTE: Reading _MKXPX_ table."}) {
        EXPECT_NE(noted.log.find(line), std::string::npos) << line << "\n" << noted.log;
        EXPECT_EQ(quiet.log.find(line), std::string::npos) << line << "\n" << quiet.log;
    }
}

// A file as R's write.csv writes it: the row names as a first column with an
// empty header cell, and a name with a point.  The first is left out with a
// note that names it and says how to write the file, the second read with
// an underscore for its point, with a note; the model on the other columns
// is fitted (the saturated path is cov / var), and a statement that writes
// the name with its point refuses the step.
TEST(DataInput, ColumnsWithoutAUsableNameAreLeftOutWithANote) {
    constexpr int kDataCatalogue = 230, kEmptyHeader = 128, kDottedHeader = 139;
    std::string csv = "\"\",\"y\",\"x.one\",\"x2\"\n";
    for (int i = 0; i < 12; ++i)
        csv += "\"case " + std::to_string(i) + "\"," + std::to_string((i * 7) % 11) + "," +
               std::to_string(i) + "," + std::to_string((i * 5) % 13) + "\n";
    write_member_data_input("r_written", csv);
    const PeloxRun r = run_program_data_input(
        "proc pelox data=r_written; path y <=== x2; run;\n"
        "proc pelox data=r_written; path y <=== x2 x.one; run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_EQ(r.json["steps"][1]["status"]["PELOX_RC"], "SYNTAX_PROBLEM") << r.log;
    for (size_t step = 0; step < 2; ++step) {
        const auto empty = catalogue_messages(r, kDataCatalogue, kEmptyHeader, step);
        ASSERT_EQ(empty.size(), 1u) << r.log;
        EXPECT_EQ(empty[0]["args"], nlohmann::json::array({"WORK.r_written", 1}));
        const auto dotted = catalogue_messages(r, kDataCatalogue, kDottedHeader, step);
        ASSERT_EQ(dotted.size(), 1u) << r.log;
        EXPECT_EQ(dotted[0]["args"],
                  nlohmann::json::array({"WORK.r_written", "x.one", "x_one", 3}));
    }
}

// Twelve observations of x1, x2 and x3, one line each, for the header tests.
std::vector<std::string> three_columns() {
    std::vector<std::string> rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back(std::to_string((i * 7) % 11) + "," + std::to_string(i) + "," +
                       std::to_string((i * 5) % 13));
    return rows;
}

std::string lines(const std::string& header, const std::vector<std::string>& rows,
                  const std::string& before = "", const std::string& after = "") {
    std::string csv = header + "\n";
    for (const std::string& row : rows) csv += before + row + after + "\n";
    return csv;
}

// Header lines as people and programs write them.  Blanks around a header
// cell are trimmed as around a number, and so are blanks outside the quotes
// of a quoted one (R's read.csv reads these names x1 x2 x3, where a blank
// before a quote once ended the step); a column without a name is left out
// with the note of what it saw: a first column (R's row names, pandas'
// index), a last one (a comma at the end of every line), one between; a
// name with a blank inside stays no name.
TEST(DataInput, HeaderCellsAreReadAsWrittenOrLeftOutWithTheirCause) {
    constexpr int kDataCatalogue = 230;
    const std::vector<std::string> rows = three_columns();
    std::vector<std::string> indexed;
    for (size_t i = 0; i < rows.size(); ++i) indexed.push_back(std::to_string(i) + "," + rows[i]);
    std::vector<std::string> quoted_first;  // x1 quoted, blanks outside the quotes
    for (const std::string& row : rows)
        quoted_first.push_back(" \"" + row.substr(0, row.find(',')) + "\" " +
                               row.substr(row.find(',')));
    std::vector<std::string> between;  // a column of 9s after x1
    for (const std::string& row : rows)
        between.push_back(row.substr(0, row.find(',')) + ",9" + row.substr(row.find(',')));
    const struct {
        const char* what;
        std::string csv;
        int note;  // 0: none
        nlohmann::json args;
        const char* says;
    } cases[] = {
        {"a blank after each comma", lines("x1, x2, x3", rows), 0, {}, ""},
        {"blanks and a tab around names", lines(" x1 ,\tx2\t,  x3  ", rows), 0, {}, ""},
        {"quoted names with blanks inside the quotes",
         lines("\"x1\",\" x2\",\"x3 \"", rows),
         0,
         {},
         ""},
        {"quoted names with a blank after each comma",
         lines("\"x1\", \"x2\", \"x3\"", rows),
         0,
         {},
         ""},
        {"quoted names with a blank before each comma",
         lines("\"x1\" ,\"x2\" ,\"x3\"", rows),
         0,
         {},
         ""},
        {"one quoted name after a blank, quoted cells with blanks",
         lines("x1,x2, \"x3\"", quoted_first),
         0,
         {},
         ""},
        {"readr: no quotes", lines("x1,x2,x3", rows), 0, {}, ""},
        {"pandas' index", lines(",x1,x2,x3", indexed), 128, {"WORK.hdr", 1}, "index=False"},
        {"a comma at the end of every line",
         lines("x1,x2,x3,", rows, "", ","),
         131,
         {"WORK.hdr", 4},
         "ends in a comma"},
        {"an empty cell between two names",
         lines("x1,,x2,x3", between),
         132,
         {"WORK.hdr", 2},
         "between two commas"},
        {"a blank inside a name",
         lines("x1,x2,x3,my var", rows, "", ",1"),
         130,
         {"WORK.hdr", "my var", 4},
         "is no variable name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_member_data_input("hdr", c.csv);
        const PeloxRun r = run_program_data_input("proc pelox data=hdr; path x3 <=== x1 x2; run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(status(r), "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        for (int number : {128, 129, 130, 131, 132}) {
            const auto notes = catalogue_messages(r, kDataCatalogue, number);
            ASSERT_EQ(notes.size(), number == c.note ? 1u : 0u) << number << "\n" << r.log;
            if (number != c.note) continue;
            EXPECT_EQ(notes[0]["args"], c.args);
            EXPECT_NE(notes[0]["text"].get<std::string>().find(c.says), std::string::npos)
                << notes[0]["text"];
        }
        // The first column's note names R's fix as well; the others name neither.
        const auto first = catalogue_messages(r, kDataCatalogue, 128);
        if (!first.empty())
            EXPECT_NE(first[0]["text"].get<std::string>().find("row.names = FALSE"),
                      std::string::npos);
    }
}

// Two CSV files joined with cat: the second header line stands among the
// observations and makes every column character.  A note names that line,
// with or without a VAR statement, and the step ends as before (the columns
// are not numbers); a single cell that equals its column's name is no
// header line.
TEST(DataInput, AHeaderLineAmongTheObservationsIsNamedByItsLine) {
    constexpr int kDataCatalogue = 230, kHeaderLineInData = 133, kNoVariables = 1454;
    const std::vector<std::string> rows = three_columns();
    std::string joined = lines("\"x1\",\"x2\",\"x3\"", {rows.begin(), rows.begin() + 6});
    joined += lines("\"x1\",\"x2\",\"x3\"", {rows.begin() + 6, rows.end()});
    write_member_data_input("joined", joined);
    const PeloxRun r = run_program_data_input(
        "proc pelox data=joined; path x3 <=== x1 x2; run;\n"
        "proc pelox data=joined; var x1 x2 x3; path x3 <=== x1 x2; run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    for (size_t step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        EXPECT_NE(r.json["steps"][step]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        const auto notes = catalogue_messages(r, kDataCatalogue, kHeaderLineInData, step);
        ASSERT_EQ(notes.size(), 1u) << r.log;
        EXPECT_EQ(notes[0]["args"], nlohmann::json::array({"WORK.joined", 8}));
        EXPECT_EQ(notes[0]["severity"], "note");
    }
    EXPECT_EQ(step_messages(r, 0, kNoVariables).size(), 1u) << r.log;

    // A text column whose first value is its own name: no header line.
    std::string texts = "x1,x2,x3,country\n";
    for (size_t i = 0; i < rows.size(); ++i) texts += rows[i] + (i == 0 ? ",country\n" : ",fr\n");
    write_member_data_input("texts", texts);
    const PeloxRun plain =
        run_program_data_input("proc pelox data=texts; path x3 <=== x1 x2; run;");
    ASSERT_TRUE(plain.json.is_object()) << plain.log;
    EXPECT_EQ(plain.exit_code, 0) << plain.log;
    EXPECT_TRUE(catalogue_messages(plain, kDataCatalogue, kHeaderLineInData).empty()) << plain.log;
}

}  // namespace
}  // namespace pelox::test
