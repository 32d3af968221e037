// The estimates data set and INEST= start values as users reach them from
// a program: the chain model on the Holzinger-Swineford data written with
// OUTEST= and read back with INEST=, BY groups, and the checks of the
// INEST= reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// Estimates, moments and residuals agreed by independent software, written with ten decimals.
constexpr double kReferenceTol = 1e-9;
// Standard errors, information and standardized residuals agreed by independent software: second
// derivatives at the estimates, one order less accurate.
constexpr double kStdErrTol = 1e-8;
// The minimum F, written with ten decimals; the optimizer stops far inside that.
constexpr double kFunctionTol = 1e-10;

using Row = WrittenRow;

std::vector<Row> read_set_output_datasets(const std::string& member) {
    return read_written_set(member);
}

std::vector<std::string> types_of(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(r.text.at("_TYPE_"));
    return out;
}

std::vector<Row> rows_of(const std::vector<Row>& rows, const std::string& type) {
    std::vector<Row> out;
    for (const Row& r : rows)
        if (r.text.at("_TYPE_") == type) out.push_back(r);
    return out;
}

PeloxRun run_program_output_datasets(const std::string& program) {
    return run_pelox("--work " + scratch_dir().string() + " --lib hs=" +
                     source_path("examples/data") + " " + write_program("ds.pelox", program));
}

const char* const kChain = "   path x1 ===> x4 = b41, x4 ===> x2 = b24;\n";
const char* const kOutputDatasetsProc =
    "proc pelox data=hs.holzinger_swineford_1939 vardef=df gconv=1e-14";

void remove_set_output_datasets(const std::string& member) {
    std::filesystem::remove(scratch_dir() / (member + ".csv"));
    std::filesystem::remove(scratch_dir() / (member + ".meta.json"));
}

// Values agreed by independent software (Wishart likelihood, divisor
// N - 1); the information matrix is (T V)^-1 with T = N - 1.
TEST(EstimatesDataSet, ChainModelRowsAndTheirRoundTrip) {
    remove_set_output_datasets("est_chain");
    remove_set_output_datasets("est_again");
    const PeloxRun r = run_program_output_datasets(
        std::string(kOutputDatasetsProc) + " outest=est_chain;\n" + kChain + "run;\n" +
        kOutputDatasetsProc + " inest=est_chain outest=est_again;\n" + kChain + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto set = read_set_output_datasets("est_chain");
    const auto parms = rows_of(set, "PARMS");
    ASSERT_EQ(parms.size(), 1u) << r.log;
    EXPECT_EQ(parms[0].text.at("_NAME_"), "ML");
    EXPECT_NEAR(parms[0].num("b41"), 0.3716476760, kReferenceTol);
    EXPECT_NEAR(parms[0].num("b24"), 0.1546819133, kReferenceTol);
    EXPECT_NEAR(parms[0].num("_RHS_"), 0.0711655987, kFunctionTol);
    const auto se = rows_of(set, "STDERR");
    ASSERT_EQ(se.size(), 1u);
    EXPECT_NEAR(se[0].num("b41"), 0.0534230136, kStdErrTol);
    EXPECT_NEAR(se[0].num("b24"), 0.0577094314, kStdErrTol);
    // The variances: x1, then the errors of x2 and x4.
    EXPECT_NEAR(se[0].num("_Add1"), 0.1112801349, kStdErrTol);
    EXPECT_NEAR(se[0].num("_Add2"), 0.1105508138, kStdErrTol);
    EXPECT_NEAR(se[0].num("_Add3"), 0.0952786653, kStdErrTol);
    EXPECT_EQ(rows_of(set, "_NOBS_")[0].num("b24"), 301);
    const auto cov = rows_of(set, "COV");
    ASSERT_EQ(cov.size(), 5u);
    EXPECT_NEAR(cov[0].num("b41"), std::pow(0.0534230136, 2), kReferenceTol);
    EXPECT_EQ(cov[4].num("_RHS_"), 5);
    EXPECT_EQ(rows_of(set, "COVRANK")[0].num("_RHS_"), 5);
    const auto info = rows_of(set, "INFORMAT");
    ASSERT_EQ(info.size(), 5u);
    const char* columns[] = {"b41", "b24", "_Add1", "_Add2", "_Add3"};
    const double diagonal[] = {1.1679438885, 1.0008872457, 0.2691804150, 0.2727437812,
                               0.3671871002};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(info[k].num(columns[k]), diagonal[k], kStdErrTol);

    // The next step starts exactly where this one ended.
    const auto again = read_set_output_datasets("est_again");
    const auto initial = rows_of(again, "INITIAL");
    ASSERT_EQ(initial.size(), 1u) << r.log;
    for (const char* c : columns) EXPECT_EQ(initial[0].text.at(c), parms[0].text.at(c)) << c;
    EXPECT_NEAR(rows_of(again, "PARMS")[0].num("_RHS_"), 0.0711655987, kFunctionTol);
}

// Each BY group writes its own rows and starts from its own PARMS row.
TEST(EstimatesDataSet, ByGroupsStartFromTheirOwnRows) {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::ofstream out(scratch_dir() / "hs_by.csv");
    std::string line;
    std::getline(in, line);
    out << "half," << line << "\n";
    for (int k = 0; std::getline(in, line); ++k) out << (k < 150 ? 1 : 2) << "," << line << "\n";
    out.close();
    remove_set_output_datasets("est_by");
    remove_set_output_datasets("est_by2");
    const std::string proc = "proc pelox data=hs_by vardef=df gconv=1e-14";
    const PeloxRun r = run_program_output_datasets(
        proc + " outest=est_by;\n   by half;\n" + kChain + "run;\n" + proc +
        " inest=est_by outest=est_by2;\n   by half;\n" + kChain + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto parms = rows_of(read_set_output_datasets("est_by"), "PARMS");
    const auto initial = rows_of(read_set_output_datasets("est_by2"), "INITIAL");
    ASSERT_EQ(parms.size(), 2u) << r.log;
    ASSERT_EQ(initial.size(), 2u) << r.log;
    EXPECT_NE(parms[0].text.at("b41"), parms[1].text.at("b41"));
    for (int g = 0; g < 2; ++g) {
        EXPECT_EQ(initial[g].text.at("half"), parms[g].text.at("half"));
        EXPECT_EQ(initial[g].text.at("b41"), parms[g].text.at("b41"));
        EXPECT_EQ(initial[g].text.at("_Add3"), parms[g].text.at("_Add3"));
    }
}

// Only PARMS rows count; a later one wins and a missing cell keeps the
// value before it.
TEST(InestReader, LaterParmsRowsWinAndMissingCellsKeep) {
    std::ofstream(scratch_dir() / "start_rows.csv") << "_TYPE_,_NAME_,b41,b24,_Add1\n"
                                                       "PARMS,ML,0.1,0.2,0.9\n"
                                                       "INITIAL,,5,5,5\n"
                                                       "PARMS,ML,0.3,.,\n"
                                                       "STDERR,ML,7,7,7\n";
    std::filesystem::remove(scratch_dir() / "start_rows.meta.json");
    remove_set_output_datasets("est_start");
    const PeloxRun r =
        run_program_output_datasets(std::string(kOutputDatasetsProc) +
                                    " inest=start_rows outest=est_start;\n" + kChain + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto initial = rows_of(read_set_output_datasets("est_start"), "INITIAL");
    ASSERT_EQ(initial.size(), 1u) << r.log;
    EXPECT_EQ(initial[0].num("b41"), 0.3);
    EXPECT_EQ(initial[0].num("b24"), 0.2);
    EXPECT_EQ(initial[0].num("_Add1"), 0.9);
    EXPECT_NEAR(rows_of(read_set_output_datasets("est_start"), "PARMS")[0].num("_RHS_"),
                0.0711655987, kFunctionTol);
}

// A data set the reader cannot use gives its message, leaves the default
// start values and the step ends without a problem.
TEST(InestReader, UnusableDataSetsAreReportedAndSkipped) {
    const struct {
        const char* what;
        const char* csv;
        int message;
    } cases[] = {
        {"numeric _TYPE_", "_TYPE_,b41,b24\n1,0.1,0.2\n", 2381},
        {"character parameter", "_TYPE_,b41,b24\nPARMS,abc,0.2\n", 2382},
        {"no parameter column", "_TYPE_,other\nPARMS,0.1\n", 2384},
        {"no _TYPE_", "b41,b24\n0.1,0.2\n", 2380},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(scratch_dir() / "bad_start.csv") << c.csv;
        std::filesystem::remove(scratch_dir() / "bad_start.meta.json");
        remove_set_output_datasets("est_bad");
        const PeloxRun r =
            run_program_output_datasets(std::string(kOutputDatasetsProc) +
                                        " inest=bad_start outest=est_bad;\n" + kChain + "run;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(step_messages(r, 0, c.message).size(), 1u) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto initial = rows_of(read_set_output_datasets("est_bad"), "INITIAL");
        ASSERT_EQ(initial.size(), 1u);
        EXPECT_NE(initial[0].num("b41"), 0.1);
    }
}

// OUTEST= in a step without parameters: a warning and no data set.
TEST(EstimatesDataSet, StepWithoutParametersWritesNoSet) {
    remove_set_output_datasets("est_none");
    const PeloxRun r = run_program_output_datasets(
        "proc pelox data=hs.holzinger_swineford_1939 outest=est_none;\n"
        "   path x1 ===> x4 = 0.3;\n   pvar x1 = 1.0, x4 = 1.0;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(step_messages(r, 0, 2368).size(), 1u) << r.log;
    EXPECT_FALSE(std::filesystem::exists(scratch_dir() / "est_none.csv"));
}

// An estimates set named only on a MODEL statement is written too.
TEST(EstimatesDataSet, SetNamedOnAModelStatement) {
    remove_set_output_datasets("est_model");
    const PeloxRun r =
        run_program_output_datasets(std::string(kOutputDatasetsProc) +
                                    ";\n   model 1 / outest=est_model;\n" + kChain + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto parms = rows_of(read_set_output_datasets("est_model"), "PARMS");
    ASSERT_EQ(parms.size(), 1u) << r.log;
    EXPECT_NEAR(parms[0].num("b41"), 0.3716476760, kReferenceTol);
}

// Models that take the PROC statement's OUTEST= share one set: it is
// defined once and holds the parameters of every model; without parameters
// the one set is named as one.
TEST(EstimatesDataSet, ModelsShareTheProcStatementsSet) {
    remove_set_output_datasets("est_shared");
    remove_set_output_datasets("est_shared_none");
    const std::string groups =
        "   group 1 / data=hs.holzinger_swineford_first_half;\n"
        "   group 2 / data=hs.holzinger_swineford_second_half;\n";
    const PeloxRun r = run_program_output_datasets(
        "proc pelox method=ml vardef=df gconv=1e-14 outest=est_shared;\n" + groups +
        "   model 1 / group=1;\n      path f ===> x1 x2 x3 = 1.0 a2 a3;\n"
        "   model 2 / group=2;\n      path f ===> x1 x2 x3 = 1.0 b2 b3;\nrun;\n"
        "proc pelox method=ml outest=est_shared_none;\n" +
        groups +
        "   model 1 / group=1;\n      path x1 ===> x2 = 0.3;\n      pvar x1 = 1.0, x2 = 1.0;\n"
        "   model 2 / group=2;\n      path x1 ===> x2 = 0.3;\n      pvar x1 = 1.0, x2 = 1.0;\n"
        "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    const auto parms = rows_of(read_set_output_datasets("est_shared"), "PARMS");
    ASSERT_EQ(parms.size(), 1u) << r.log;
    for (const char* c : {"a2", "a3", "b2", "b3"}) EXPECT_GT(parms[0].num(c), 0.0) << c;
    EXPECT_EQ(step_messages(r, 1, 2368).size(), 1u) << r.log;
    EXPECT_TRUE(step_messages(r, 1, 2369).empty()) << r.log;
    EXPECT_FALSE(std::filesystem::exists(scratch_dir() / "est_shared_none.csv"));
}

// Parameters computed by programming statements have columns but no rows
// of the information matrix, and no entries in its rows: those cells are
// missing, the covariance rows cover every parameter.
TEST(EstimatesDataSet, ComputedParametersInTheMatrixRows) {
    remove_set_output_datasets("est_program");
    const PeloxRun r = run_program_output_datasets(
        "proc pelox data=hs.holzinger_swineford_1939 method=ml vardef=df outest=est_program;\n"
        "   var x1-x9;\n   path visual ===> x1-x3 = 1.0 l2 l3,\n"
        "      textual ===> x4-x6 = 1.0 l5 l6,\n      speed ===> x7-x9 = 1.0 l8 l9;\n"
        "   pvar x7-x9 = e7 e8 e9;\n   e8 = e7 * l8**2;\n   e9 = e7 * l9**2;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto set = read_set_output_datasets("est_program");
    const auto info = rows_of(set, "INFORMAT");
    const auto cov = rows_of(set, "COV");
    ASSERT_FALSE(info.empty()) << r.log;
    EXPECT_EQ(cov.size(), info.size() + 2);
    for (const Row& row : info) {
        EXPECT_TRUE(std::isnan(row.num("e8")));
        EXPECT_TRUE(std::isnan(row.num("e9")));
        EXPECT_FALSE(std::isnan(row.num("l8")));
    }
    EXPECT_FALSE(std::isnan(cov.back().num("e9")));
}

// A set whose variables cannot be defined (a parameter named like a fixed
// variable) is reported, leaves no file and fails the step.
// The failed set is not written; the step's other sets are complete and are
// kept, whatever they replace.
TEST(EstimatesDataSet, SetThatCannotBeDefinedFailsTheStep) {
    for (const char* member : {"est_clash", "mdl_kept", "stat_kept"})
        remove_set_output_datasets(member);
    const PeloxRun r =
        run_program_output_datasets(std::string(kOutputDatasetsProc) +
                                    " outest=est_clash outmodel=mdl_kept outstat=stat_kept;\n"
                                    "   path x1 ===> x4 = _RHS_;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_NE(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_NE(r.exit_code, 0) << r.log;
    bool error = false;
    for (const auto& m : r.json["steps"][0]["messages"]) error = error || m["severity"] == "error";
    EXPECT_TRUE(error) << r.log;
    EXPECT_FALSE(std::filesystem::exists(scratch_dir() / "est_clash.csv"));
    const auto model = read_set_output_datasets("mdl_kept");
    const auto stat = read_set_output_datasets("stat_kept");
    EXPECT_FALSE(model.empty()) << r.log;
    EXPECT_FALSE(stat.empty()) << r.log;
    bool estimate = false;
    for (const Row& row : model) estimate = estimate || row.at("_NAME_") == "_RHS_";
    EXPECT_TRUE(estimate) << r.log;
}

// Two kinds of output naming one data set are refused as the statements are
// checked, before any data are read or anything is written: one error for
// each pair of kinds, whatever statement names them.  One kind may share a
// set among statements.
TEST(OutputDataSets, TwoKindsOfOutputCannotShareADataSet) {
    const struct {
        const char* what;
        std::string program;
        std::vector<nlohmann::json> pairs;  // the options of each error
    } cases[] = {
        {"OUTMODEL= and OUTEST=",
         std::string(kOutputDatasetsProc) + " outmodel=same outest=same;\n" + kChain,
         {{"OUTMODEL=", "OUTEST="}}},
        {"four kinds, any letter case",
         std::string(kOutputDatasetsProc) +
             " outmodel=same outest=SAME outstat=Same outfit=same;\n" + kChain,
         {{"OUTMODEL=", "OUTEST="}, {"OUTMODEL=", "OUTSTAT="}, {"OUTMODEL=", "OUTFIT="}}},
        {"MODEL, GROUP, OUTFILES and FITINDEX statements",
         "proc pelox vardef=df outest=same;\n"
         "   group 1 / data=hs.holzinger_swineford_1939 outstat=same;\n"
         "   model 1 / groups=1 outmodel=same;\n" +
             std::string(kChain) + "   outfiles outwgt=same [group=1];\n   fitindex outfit=same;\n",
         {{"OUTEST=", "OUTSTAT="},
          {"OUTEST=", "OUTMODEL="},
          {"OUTEST=", "OUTWGT="},
          {"OUTEST=", "OUTFIT="}}},
        {"one kind from several statements",
         "proc pelox vardef=df outstat=same;\n"
         "   group 1 / data=hs.holzinger_swineford_1939 outstat=same;\n"
         "   model 1 / groups=1 outmodel=same_model;\n" +
             std::string(kChain) + "   outfiles outmodel=same_model [model=1];\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_set_output_datasets("same");
        const PeloxRun r = run_program_output_datasets(c.program + "run;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto found = step_messages(r, 0, 8418);
        ASSERT_EQ(found.size(), c.pairs.size()) << r.log;
        for (size_t k = 0; k < found.size(); ++k) {
            const auto& args = found[k]["args"];
            EXPECT_EQ(nlohmann::json({args[0], args[1]}), c.pairs[k]) << r.log;
            EXPECT_EQ(args[2], "WORK");
            EXPECT_EQ(nlohmann::to_string(args[3]), "\"same\"");
        }
        if (c.pairs.empty()) {
            EXPECT_EQ(r.exit_code, 0) << r.log;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_TRUE(r.json["steps"][0]["output"]["objects"].empty()) << r.log;
        EXPECT_FALSE(std::filesystem::exists(scratch_dir() / "same.csv"));
    }
}

// A fresh library with the Holzinger-Swineford data twice: hs, and in, the
// data set the outputs aim at.
std::filesystem::path library_with_input(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path dir = scratch_dir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"), dir / "hs.csv");
    fs::copy_file(dir / "hs.csv", dir / "in.csv");
    return dir;
}

// An output data set that names a data set the step reads would replace the
// step's own input: refused as the statements are checked, before any data
// are read as data or anything is written, and the input stays as it was.
// Every kind of output against every input option, by one- and two-level
// names in any letter case, and through a second library naming the same
// directory.
TEST(OutputDataSets, AnOutputCannotReplaceADataSetTheStepReads) {
    namespace fs = std::filesystem;
    const fs::path dir = library_with_input("output_over_input");
    const std::string input_text = read_file(dir / "in.csv");
    const std::string libraries = "--work " + dir.string() + " --lib same=" + dir.string() + " ";

    const char* const outputs[] = {"OUTEST=", "OUTMODEL=", "OUTSTAT=", "OUTFIT=", "OUTWGT="};
    const char* const inputs[] = {"DATA=", "INEST=", "INMODEL=", "INWGT=", "BASEFIT="};
    const struct {
        const char* output;  // as the program spells the two names
        const char* input;
        nlohmann::json output_names, input_names;  // as the message gives them
    } spellings[] = {
        {"in", "in", {"WORK", "in"}, {"WORK", "in"}},
        {"work.IN", "in", {"WORK", "IN"}, {"WORK", "in"}},
        {"In", "Work.in", {"WORK", "In"}, {"WORK", "in"}},
        {"same.in", "in", {"SAME", "in"}, {"WORK", "in"}},
    };
    // The small form takes each output, each input and each spelling once,
    // on a diagonal of the grid.
    const size_t diagonal = std::max({std::size(outputs), std::size(inputs), std::size(spellings)});
    for (size_t o = 0; o < std::size(outputs); ++o) {
        for (size_t i = 0; i < std::size(inputs); ++i) {
            for (size_t s = 0; s < std::size(spellings); ++s) {
                const bool on_diagonal = [&] {
                    for (size_t k = 0; k < diagonal; ++k)
                        if (o == k % std::size(outputs) && i == k % std::size(inputs) &&
                            s == k % std::size(spellings))
                            return true;
                    return false;
                }();
                if (small_form() && !on_diagonal) continue;
                const char* out = outputs[o];
                const char* in = inputs[i];
                const auto& sp = spellings[s];
                const std::string what = std::string(out) + sp.output + " " + in + sp.input;
                SCOPED_TRACE(what);
                const std::string data = std::string(in) == "DATA=" ? "" : std::string(" data=hs");
                const PeloxRun r = run_pelox(
                    libraries +
                    write_program("over_input.pelox",
                                  "proc pelox method=ml" + data + " " + in + sp.input + " " + out +
                                      sp.output + ";\n path x1 ===> x4, x4 ===> x2;\nrun;\n"));
                ASSERT_TRUE(r.json.is_object()) << r.log;
                EXPECT_EQ(r.exit_code, 1) << r.log;
                EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
                EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
                const auto found = step_messages(r, 0, 8540);
                ASSERT_EQ(found.size(), 1u) << r.log;
                const auto& args = found[0]["args"];
                EXPECT_EQ(args[0], out);
                EXPECT_EQ(nlohmann::json({args[1], args[2]}), sp.output_names);
                EXPECT_EQ(args[3], in);
                EXPECT_EQ(nlohmann::json({args[4], args[5]}), sp.input_names);
                // Nothing written: the input whole, no sidecar, no temporary file.
                EXPECT_EQ(read_file(dir / "in.csv"), input_text);
                EXPECT_FALSE(fs::exists(dir / "in.meta.json"));
                EXPECT_TRUE(hidden_files(dir).empty());
            }
        }
    }
}

// An input whose CSV file is a link to another member's file is read from
// that file: an output naming that member would replace it, and is refused
// as the same name is, whichever option reads the link and from whichever
// library.  An output named through a link replaces the file it leads to,
// so one that leads to the step's input is refused too; a hard link keeps
// the data it was made with.
TEST(OutputDataSets, AnInputReadThroughALinkIsTheMemberItLinksTo) {
    namespace fs = std::filesystem;
    const fs::path dir = library_with_input("output_over_linked_input");
    const fs::path other = scratch_dir() / "output_over_linked_input_other";
    fs::remove_all(other);
    fs::create_directories(other);
    fs::create_symlink("in.csv", dir / "current.csv");
    fs::create_symlink(dir / "in.csv", other / "y.csv");
    const std::string input_text = read_file(dir / "in.csv");
    const std::string libraries = "--work " + dir.string() + " --lib c=" + other.string() + " ";
    const std::string chain = " path x1 ===> x4, x4 ===> x2;\n";
    const struct {
        std::string program;
        nlohmann::json args;  // of message 8540
    } cases[] = {
        {"proc pelox method=ml data=current outest=in;\n" + chain,
         {"OUTEST=", "WORK", "in", "DATA=", "WORK", "current"}},
        {"proc pelox method=ml data=c.y outest=in;\n" + chain,
         {"OUTEST=", "WORK", "in", "DATA=", "C", "y"}},
        {"proc pelox method=ml data=hs inest=current outmodel=in;\n" + chain,
         {"OUTMODEL=", "WORK", "in", "INEST=", "WORK", "current"}},
        {"proc pelox method=ml data=hs inmodel=c.y outstat=in;\n" + chain,
         {"OUTSTAT=", "WORK", "in", "INMODEL=", "C", "y"}},
        {"proc pelox method=ml data=hs inwgt=current outfit=in;\n" + chain,
         {"OUTFIT=", "WORK", "in", "INWGT=", "WORK", "current"}},
        {"proc pelox method=ml;\n group 1 / data=current;\n model 1 / groups=1;\n" + chain +
             " outfiles outwgt=in [group=1];\n",
         {"OUTWGT=", "WORK", "in", "DATA=", "WORK", "current"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const PeloxRun r =
            run_pelox(libraries + write_program("linked_input.pelox", c.program + "run;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        const auto found = step_messages(r, 0, 8540);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args);
        EXPECT_EQ(read_file(dir / "in.csv"), input_text);
        EXPECT_TRUE(fs::is_symlink(dir / "current.csv"));
        EXPECT_FALSE(fs::exists(dir / "in.meta.json"));
        EXPECT_TRUE(hidden_files(dir).empty());
    }

    // An output written through a link replaces the file the link leads to:
    // the step's own input there is refused as well.
    fs::create_hard_link(dir / "in.csv", dir / "hard.csv");
    const PeloxRun r = run_pelox(
        libraries +
        write_program("linked_output.pelox",
                      "proc pelox method=ml data=in outest=current;\n" + chain +
                          "run;\nproc pelox method=ml data=hard outest=in;\n" + chain + "run;\n"));
    EXPECT_EQ(r.exit_code, 1) << r.log;
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
    const auto found = step_messages(r, 0, 8540);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"],
              nlohmann::json({"OUTEST=", "WORK", "current", "DATA=", "WORK", "in"}));
    EXPECT_TRUE(fs::is_symlink(dir / "current.csv"));
    EXPECT_EQ(r.json["steps"][1]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(read_file(dir / "hard.csv"), input_text);
    EXPECT_NE(read_file(dir / "in.csv"), input_text) << "the estimates written";
}

// The same on the GROUP, MODEL, FITINDEX and OUTFILES statements; without
// DATA= the data set written last is the input of a step without GROUP
// statements (and is not read by one with them, whose groups name their own).
TEST(OutputDataSets, StatementsAndTheDefaultInputAreCheckedToo) {
    namespace fs = std::filesystem;
    const fs::path dir = library_with_input("output_over_input_statements");
    const std::string work = "--work " + dir.string() + " ";
    const std::string chain = " path x1 ===> x4, x4 ===> x2;\n";
    const struct {
        const char* what;
        std::string program;
        std::vector<nlohmann::json> args;  // of each message 8540
    } cases[] = {
        {"GROUP DATA= and OUTFILES OUTWGT=",
         "proc pelox method=ml;\n group 1 / data=in;\n model 1 / groups=1;\n" + chain +
             " outfiles outwgt=IN [group=1];\n",
         {{"OUTWGT=", "WORK", "IN", "DATA=", "WORK", "in"}}},
        {"MODEL INEST= and OUTEST=",
         "proc pelox method=ml;\n group 1 / data=hs;\n model 1 / groups=1 inest=in outest=in;\n" +
             chain,
         {{"OUTEST=", "WORK", "in", "INEST=", "WORK", "in"}}},
        {"FITINDEX BASEFIT= against PROC OUTSTAT= and FITINDEX OUTFIT=",
         "proc pelox method=ml data=hs outstat=in;\n" + chain + " fitindex basefit=in outfit=in;\n",
         {{"OUTSTAT=", "WORK", "in", "BASEFIT=", "WORK", "in"},
          {"OUTFIT=", "WORK", "in", "BASEFIT=", "WORK", "in"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r =
            run_pelox(work + write_program("statements.pelox", c.program + "run;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        const auto found = step_messages(r, 0, 8540);
        ASSERT_EQ(found.size(), c.args.size()) << r.log;
        for (size_t k = 0; k < found.size(); ++k) EXPECT_EQ(found[k]["args"], c.args[k]);
        EXPECT_FALSE(fs::exists(dir / "in.meta.json"));
    }

    // Step 1 writes st; step 2 reads it without DATA= and may not replace it;
    // step 3's group reads hs, and st is free to be written.
    const PeloxRun r = run_pelox(
        work + write_program("default_input.pelox",
                             "proc pelox method=ml data=hs outstat=st;\n" + chain + "run;\n" +
                                 "proc pelox method=ml outest=ST;\n" + chain + "run;\n" +
                                 "proc pelox method=ml outest=st;\n group 1 / data=hs;\n" +
                                 " model 1 / groups=1;\n" + chain + "run;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 3u);
    EXPECT_EQ(step_messages(r, 0, 8541).size(), 0u);
    const auto found = step_messages(r, 1, 8541);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"], nlohmann::json({"OUTEST=", "WORK", "ST"}));
    EXPECT_EQ(r.json["steps"][1]["status"]["PELOX_RC"], "SPEC_PROBLEM");
    EXPECT_EQ(r.json["steps"][2]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_TRUE(step_messages(r, 2, 8541).empty());
    std::ifstream meta(dir / "st.meta.json");
    EXPECT_EQ(pelox::test::parse_json(meta)["type"], "EST");
}

// OUTSTAT= of the chain model's data: the marker row, means, counts, the
// divisor and the covariance rows (correlations and standard deviations
// under CORR); the set read back as DATA= reaches the same fit.
TEST(StatisticsDataSet, MomentRowsAndTheirUseAsInput) {
    remove_set_output_datasets("stat_cov");
    remove_set_output_datasets("stat_corr");
    const PeloxRun r = run_program_output_datasets(
        std::string(kOutputDatasetsProc) + " outstat=stat_cov;\n" + kChain + "run;\n" +
        kOutputDatasetsProc + " outstat=stat_corr corr;\n" + kChain + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto cov = read_set_output_datasets("stat_cov");
    ASSERT_EQ(types_of(cov),
              (std::vector<std::string>{"OBSERVED", "MEAN", "SKEWNESS", "KURTOSIS", "N", "SUMWGT",
                                        "VARDIV", "COV", "COV", "COV", "MAXRES", "MAXRES", "MAXRES",
                                        "MAXASRES", "MAXASRES", "MAXASRES", "MAXPRED", "MAXPRED",
                                        "MAXPRED"}));
    EXPECT_EQ(cov[0].num("x1"), 1);
    EXPECT_NEAR(cov[1].num("x1"), 4.9357696564, kReferenceTol);
    EXPECT_NEAR(cov[1].num("x4"), 3.0609080868, kReferenceTol);
    EXPECT_NEAR(cov[1].num("x2"), 6.0880398671, kReferenceTol);
    for (const char* c : {"x1", "x2", "x4"}) {
        EXPECT_EQ(cov[4].num(c), 301);
        EXPECT_EQ(cov[5].num(c), 301);
        EXPECT_EQ(cov[6].num(c), 300);
    }
    // The residual rows hold the printed residual matrices: only (x2, x1)
    // is not zero (raw 0.3303800953, asymptotically standardized
    // 4.5395708162 by independent software).
    EXPECT_NEAR(rows_of(cov, "SKEWNESS")[0].num("x1"), -0.2569003160, kReferenceTol);
    const auto res = rows_of(cov, "MAXRES");
    const auto asres = rows_of(cov, "MAXASRES");
    EXPECT_EQ(res[1].text.at("_NAME_"), "x2");
    EXPECT_NEAR(res[1].num("x1"), 0.3303800953, kStdErrTol);
    EXPECT_NEAR(asres[1].num("x1"), 4.5395708162, kStdErrTol);
    EXPECT_EQ(res[2].num("x1"), 0.0);
    EXPECT_EQ(asres[2].num("x4"), 0.0);
    const auto rows = rows_of(cov, "COV");
    const auto row_of = [&](const std::vector<Row>& set, const std::string& name) {
        for (const Row& row : set)
            if (row.text.at("_NAME_") == name) return row;
        return Row{};
    };
    EXPECT_NEAR(row_of(rows, "x4").num("x1"), 0.5065177795, kReferenceTol);
    EXPECT_NEAR(row_of(rows, "x2").num("x2"), 1.3863898117, kReferenceTol);

    const auto corr = read_set_output_datasets("stat_corr");
    ASSERT_EQ(rows_of(corr, "STD").size(), 1u);
    EXPECT_NEAR(rows_of(corr, "STD")[0].num("x1"), 1.1674321158, kReferenceTol);
    EXPECT_NEAR(row_of(rows_of(corr, "CORR"), "x4").num("x1"), 0.3727062653, kReferenceTol);
    std::ifstream meta(scratch_dir() / "stat_corr.meta.json");
    EXPECT_EQ(pelox::test::parse_json(meta)["type"], "CORR");

    const PeloxRun again = run_program_output_datasets(
        std::string("proc pelox data=stat_cov vardef=df gconv=1e-14;\n") + kChain + "run;\n");
    EXPECT_EQ(again.exit_code, 0) << again.log;
    EXPECT_NEAR(fit_value(again, 201), 0.0711655987, kFunctionTol) << again.log;
}

// METHOD=GLS writes its weight, the covariance matrix before inversion, as
// the lower triangle; METHOD=ML has no weight and writes no row.
TEST(WeightDataSet, GlsWeightAndNoRowsUnderMl) {
    remove_set_output_datasets("wgt_gls");
    remove_set_output_datasets("wgt_ml");
    remove_set_output_datasets("wgt_stat");
    const PeloxRun r = run_program_output_datasets(
        std::string(kOutputDatasetsProc) + " method=gls outwgt=wgt_gls outstat=wgt_stat;\n" +
        kChain + "run;\n" + kOutputDatasetsProc + " method=ml outwgt=wgt_ml;\n" + kChain +
        "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto w = read_set_output_datasets("wgt_gls");
    ASSERT_EQ(types_of(w), (std::vector<std::string>{"WGTTYPE", "WGTCOV", "WGTCOV", "WGTCOV"}));
    EXPECT_EQ(w[0].text.at("_NAME_"), "GLS");
    const auto cov = rows_of(read_set_output_datasets("wgt_stat"), "COV");
    ASSERT_EQ(cov.size(), 3u);
    const char* names[] = {"x1", "x2", "x4"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w[i + 1].text.at("_NAME_"), names[i]);
        for (int j = 0; j < 3; ++j) {
            if (j <= i)
                EXPECT_EQ(w[i + 1].text.at(names[j]), cov[i].text.at(names[j]));
            else
                EXPECT_TRUE(std::isnan(w[i + 1].num(names[j])));
        }
    }
    std::ifstream meta(scratch_dir() / "wgt_gls.meta.json");
    EXPECT_EQ(pelox::test::parse_json(meta)["type"], "WEIGHT");
    EXPECT_TRUE(read_set_output_datasets("wgt_ml").empty());
}

// WRIDGE= multiplies the diagonal of the weight matrix before the fit.  A
// computed GLS weight goes to OUTWGT= as the fit uses it, ridged; a weight
// read from INWGT= goes to OUTWGT= as it was read, before the ridge.
TEST(WeightDataSet, RidgeReachesComputedButNotReadWeights) {
    for (const char* set : {"wgt_plain", "wgt_ridged", "wgt_read"}) remove_set_output_datasets(set);
    const std::string gls = std::string(kOutputDatasetsProc) + " method=gls";
    const PeloxRun r = run_program_output_datasets(
        gls + " outwgt=wgt_plain;\n" + kChain + "run;\n" + gls +
        " wridge=0.5 outwgt=wgt_ridged;\n" + kChain + "run;\n" + gls +
        " wridge=0.5 inwgt=wgt_plain outwgt=wgt_read;\n" + kChain + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 3u);
    for (int step : {1, 2}) EXPECT_EQ(step_messages(r, step, 2018).size(), 1u) << step;
    const auto plain = rows_of(read_set_output_datasets("wgt_plain"), "WGTCOV");
    const auto ridged = rows_of(read_set_output_datasets("wgt_ridged"), "WGTCOV");
    const auto read = rows_of(read_set_output_datasets("wgt_read"), "WGTCOV");
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(ridged.size(), 3u);
    ASSERT_EQ(read.size(), 3u);
    const char* names[] = {"x1", "x2", "x4"};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j <= i; ++j) {
            SCOPED_TRACE(std::string(names[i]) + "," + names[j]);
            const double factor = i == j ? 1.5 : 1.0;
            EXPECT_NEAR_REL(ridged[i].num(names[j]), factor * plain[i].num(names[j]),
                            tol::kMatrixChain);
            EXPECT_EQ(read[i].at(names[j]), plain[i].at(names[j]));
        }
    }
}

// Two groups share one statistics set: the union of their variables, then
// the latent variable, with _GPNUM_; each group's rows fill only its own
// cells, and its OBSERVED row marks the others with 0.
TEST(StatisticsDataSet, TwoGroupsShareOneSet) {
    remove_set_output_datasets("stat_groups");
    const PeloxRun r = run_program_output_datasets(
        "proc pelox method=ml vardef=df outstat=stat_groups;\n"
        "   group 1 / data=hs.holzinger_swineford_first_half;\n"
        "   group 2 / data=hs.holzinger_swineford_second_half;\n"
        "   model 1 / group=1;\n      path f ===> x1 x2 x3 = 1.0 a2 a3;\n"
        "   model 2 / group=2;\n      path f ===> x2 x3 x4 = 1.0 b3 b4;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto set = read_set_output_datasets("stat_groups");
    // 10 moment rows per group (skewness and kurtosis among them), then 6
    // residual rows per group, then per model 4 predicted-moment rows and
    // the score row of f.
    ASSERT_EQ(set.size(), 42u) << r.log;
    const std::vector<std::string> columns = {"_GPNUM_", "_TYPE_", "_NAME_", "x1",
                                              "x2",      "x3",     "x4",     "f"};
    for (const auto& c : columns) EXPECT_EQ(set[0].text.count(c), 1u) << c;
    EXPECT_EQ(set[0].num("_GPNUM_"), 1);
    EXPECT_EQ(set[0].num("x4"), 0);
    EXPECT_EQ(set[0].num("f"), 0);
    EXPECT_TRUE(std::isnan(set[1].num("x4")));
    EXPECT_EQ(set[10].num("_GPNUM_"), 2);
    EXPECT_EQ(set[10].num("x1"), 0);
    EXPECT_EQ(set[10].num("x4"), 1);
    EXPECT_EQ(set[14].num("x2"), 151);
    EXPECT_TRUE(std::isnan(set[14].num("x1")));
    // The residual rows follow the moment rows of both groups, each group's
    // over its own variables.
    EXPECT_EQ(set[20].text.at("_TYPE_"), "MAXRES");
    EXPECT_EQ(set[20].num("_GPNUM_"), 1);
    EXPECT_TRUE(std::isnan(set[20].num("x4")));
    EXPECT_EQ(set[26].num("_GPNUM_"), 2);
    EXPECT_TRUE(std::isnan(set[26].num("x1")));
}

// With a PARTIAL variable the moments as they arrived come first, over the
// analysis and PARTIAL variables, then the partial moments: the partial
// covariance of x1 and x4 given x9 rescaled by the divisor N - 2.
TEST(StatisticsDataSet, PartialVariableRows) {
    remove_set_output_datasets("stat_partial");
    const PeloxRun r =
        run_program_output_datasets(std::string(kOutputDatasetsProc) +
                                    " outstat=stat_partial;\n   partial x9;\n" + kChain + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto set = read_set_output_datasets("stat_partial");
    ASSERT_EQ(types_of(set),
              (std::vector<std::string>{"OBSERVED", "PARTIAL",  "MEAN",     "N",       "SUMWGT",
                                        "VARDIV",   "COV",      "COV",      "COV",     "COV",
                                        "PARTMEAN", "VARDIVAJ", "NPARTIAL", "PARTCOV", "PARTCOV",
                                        "PARTCOV",  "MAXRES",   "MAXRES",   "MAXRES",  "MAXASRES",
                                        "MAXASRES", "MAXASRES", "MAXPRED",  "MAXPRED", "MAXPRED"}))
        << r.log;
    EXPECT_EQ(set[1].num("x9"), 1);
    EXPECT_EQ(set[1].num("x1"), 0);
    const auto cov = rows_of(set, "COV");
    auto at = [&](const std::vector<Row>& rows, const std::string& row, const std::string& col) {
        for (const Row& x : rows)
            if (x.text.at("_NAME_") == row) return x.num(col);
        return static_cast<double>(NAN);
    };
    const double partial =
        (at(cov, "x4", "x1") - at(cov, "x9", "x1") * at(cov, "x9", "x4") / at(cov, "x9", "x9")) *
        300.0 / 299.0;
    EXPECT_NEAR(at(rows_of(set, "PARTCOV"), "x4", "x1"), partial, tol::kMatrixChain);
    EXPECT_TRUE(std::isnan(rows_of(set, "PARTCOV")[0].num("x9")));
    EXPECT_EQ(rows_of(set, "VARDIVAJ")[0].num("x1"), -1);
    EXPECT_EQ(rows_of(set, "NPARTIAL")[0].num("x4"), 1);
}

// The example of the output data sets: the second step starts at the
// first one's estimates and the third, reading the moments, reaches the
// same fit.
TEST(OutputDataSetsExample, StepsAgree) {
    const auto work = scratch_dir() / "example_library";
    std::filesystem::remove_all(work);
    std::filesystem::copy(source_path("examples/data"), work);
    const PeloxRun r =
        run_pelox("--work " + work.string() + " " + source_path("examples/output_data_sets.pelox"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 3u);
    std::vector<double> f;
    for (const auto& step : r.json["steps"]) {
        EXPECT_EQ(step["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        for (const auto& o : step["output"]["objects"]) {
            if (o["type"] != "table" || o.value("name", "") != "Fit") continue;
            const int code = column(o, "IndexCode"), value = column(o, "FitValue");
            for (const auto& row : o["rows"])
                if (row[code].is_number() && row[code].get<double>() == 201)
                    f.push_back(row[value].get<double>());
        }
    }
    ASSERT_EQ(f.size(), 3u) << r.log;
    EXPECT_NEAR(f[1], f[0], tol::kSameFit);
    EXPECT_NEAR(f[2], f[0], tol::kSameFit);
    EXPECT_TRUE(std::filesystem::exists(work / "hs_moments.csv"));
    EXPECT_TRUE(std::filesystem::exists(work / "hs_estimates.csv"));
}

// Two models, each with an INEST= data set of its own, and an OUTFILES
// statement that sends group 2's statistics to another set.
TEST(InestReader, ModelStatementsAndOutfiles) {
    std::ofstream(scratch_dir() / "start_m1.csv") << "_TYPE_,a2,b3\nPARMS,0.5,.\n";
    std::ofstream(scratch_dir() / "start_m2.csv") << "_TYPE_,b3\nPARMS,0.7\n";
    for (const char* m : {"start_m1", "start_m2"})
        std::filesystem::remove(scratch_dir() / (std::string(m) + ".meta.json"));
    remove_set_output_datasets("stat_first");
    remove_set_output_datasets("stat_second");
    const PeloxRun r = run_program_output_datasets(
        "proc pelox method=ml vardef=df outstat=stat_first;\n"
        "   group 1 / data=hs.holzinger_swineford_first_half;\n"
        "   group 2 / data=hs.holzinger_swineford_second_half;\n"
        "   model 1 / group=1 inest=start_m1;\n      path f ===> x1 x2 x3 = 1.0 a2 a3;\n"
        "   model 2 / group=2 inest=start_m2;\n      path f ===> x2 x3 x4 = 1.0 b3 b4;\n"
        "   outfiles outstat=stat_second [group=2];\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    std::map<std::string, double> start;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "table" || o.value("name", "") != "PATHListInit") continue;
        const int p = column(o, "Parameter"), e = column(o, "Estimate");
        for (const auto& row : o["rows"])
            if (row[p].is_string() && row[e].is_number()) start[row[p]] = row[e];
    }
    EXPECT_EQ(start.at("a2"), 0.5) << r.log;
    EXPECT_EQ(start.at("b3"), 0.7) << r.log;
    const auto first = read_set_output_datasets("stat_first");
    const auto second = read_set_output_datasets("stat_second");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    for (const Row& row : first) EXPECT_EQ(row.num("_GPNUM_"), 1);
    for (const Row& row : second) EXPECT_EQ(row.num("_GPNUM_"), 2);
    EXPECT_EQ(second[0].text.count("x1"), 0u);
}

}  // namespace
}  // namespace pelox::test
