// Names pelox makes for parameters (_Parm… for unnamed ones, _Add… for those
// added by default) next to names a program or a model data set already
// uses, the numbered names among them: each made name is new, and the step
// ends.  A search that cut wider numbers back into a one-digit field found
// only names already taken and never ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pelox_codes.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// A fit of the Holzinger-Swineford data takes well under a second (a few
// under the sanitizers); a step that has not ended by then never will.
constexpr int kGeneratedNamesLimit = 120;  // seconds

struct LimitedRun {
    bool ended = false;  // false: stopped at the limit
    PeloxRun run;
};

// Runs a program on the Holzinger-Swineford data (library hs) in the
// scratch library, ended by SIGKILL when it outlasts kGeneratedNamesLimit.
LimitedRun run_names_program(const std::string& name, const std::string& program) {
    const auto dir = scratch_dir();
    const std::string json = (dir / "names.json").string();
    const std::string log = (dir / "names_log.txt").string();
    std::filesystem::remove(json);
    const pid_t pid =
        start_pelox({"--json", json, "--log", log, "--work", dir.string(), "--lib",
                     "hs=" + source_path("examples/data"), write_program(name, program)});
    LimitedRun out;
    if (pid < 0) return out;
    const int code = wait_for_pelox(pid, kGeneratedNamesLimit);
    if (code == -2) return out;
    out.ended = true;
    out.run.exit_code = code;
    out.run.log = read_file(log);
    std::ifstream in(json);
    if (in) out.run.json = parse_json(in);
    return out;
}

// The _NAME_ of each row of these types in a model data set the step wrote.
std::vector<std::string> row_names(const std::vector<WrittenRow>& rows,
                                   std::initializer_list<const char*> types) {
    std::vector<std::string> out;
    for (const WrittenRow& r : rows) {
        for (const char* t : types)
            if (r.at("_TYPE_") == t) out.push_back(r.at("_NAME_"));
    }
    return out;
}

// Every parameter name of a model data set: a name given twice would be one
// parameter where the model has two.
void expect_distinct_parameters(const std::vector<WrittenRow>& rows) {
    std::set<std::string> seen;
    for (const WrittenRow& r : rows) {
        const std::string& type = r.at("_TYPE_");
        const std::string& name = r.at("_NAME_");
        if (name.empty() || type == "MDLTYPE" || type == "PATHVAR") continue;
        EXPECT_TRUE(seen.insert(name).second) << name << " names two parameters";
    }
}

void expect_ended_cleanly(const LimitedRun& r) {
    ASSERT_TRUE(r.ended) << "the step did not end within " << kGeneratedNamesLimit << " s";
    ASSERT_TRUE(r.run.json.is_object()) << r.run.log;
    EXPECT_EQ(r.run.exit_code, 0) << r.run.log;
    EXPECT_EQ(r.run.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.run.log;
}

const char* const kNamesProc = "proc pelox data=hs.holzinger_swineford_1939 method=ml";

// Written names that are the one-digit names pelox would make: the made
// ones take two digits.  Eight of them leave the one-digit _Add9 free for
// one of nine defaults, which then share the two-digit field.
TEST(GeneratedNames, WrittenNumberedNamesPushMadeNamesToAWiderField) {
    const struct {
        const char* what;
        const char* paths;
        const char* type;  // rows of the made names
        std::vector<std::string> made;
    } cases[] = {
        {"nine _Add names, nine defaults",
         "x1 ===> x2 = _Add1, x2 ===> x3 = _Add2, x3 ===> x4 = _Add3, x4 ===> x5 = _Add4,"
         " x5 ===> x6 = _Add5, x6 ===> x7 = _Add6, x7 ===> x8 = _Add7, x8 ===> x9 = _Add8,"
         " x1 ===> x9 = _Add9",
         "ADDPVAR",
         {"_Add01", "_Add02", "_Add03", "_Add04", "_Add05", "_Add06", "_Add07", "_Add08",
          "_Add09"}},
        {"eight _Add names, nine defaults",
         "x1 ===> x2 = _Add1, x2 ===> x3 = _Add2, x3 ===> x4 = _Add3, x4 ===> x5 = _Add4,"
         " x5 ===> x6 = _Add5, x6 ===> x7 = _Add6, x7 ===> x8 = _Add7, x8 ===> x9 = _Add8",
         "ADDPVAR",
         {"_Add01", "_Add02", "_Add03", "_Add04", "_Add05", "_Add06", "_Add07", "_Add08",
          "_Add09"}},
        {"nine _Parm names, one unnamed path",
         "x1 ===> x2 = _Parm1, x2 ===> x3 = _Parm2, x3 ===> x4 = _Parm3, x4 ===> x5 = _Parm4,"
         " x5 ===> x6 = _Parm5, x6 ===> x7 = _Parm6, x7 ===> x8 = _Parm7, x8 ===> x9 = _Parm8,"
         " x1 ===> x9 = _Parm9, x2 ===> x9",
         "RIGHT",
         {"_Parm1", "_Parm2", "_Parm3", "_Parm4", "_Parm5", "_Parm6", "_Parm7", "_Parm8", "_Parm9",
          "_Parm01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(scratch_dir() / "names_out.csv");
        const LimitedRun r = run_names_program(
            "names.pelox",
            std::string(kNamesProc) + " outmodel=names_out;\n   path " + c.paths + ";\nrun;\n");
        expect_ended_cleanly(r);
        const std::vector<WrittenRow> rows = read_written_set("names_out");
        EXPECT_EQ(row_names(rows, {c.type}), c.made);
        expect_distinct_parameters(rows);
    }
}

// The way users meet it: a model data set written by pelox names its nine
// defaults _Add1 … _Add9; with a path row deleted, the model read back
// (READADDPARM) needs further defaults, which take two-digit names.
TEST(GeneratedNames, ModelDataSetWithAPathDeletedReadsBack) {
    const LimitedRun written =
        run_names_program("names_write.pelox", std::string(kNamesProc) +
                                                   " outmodel=names_model;\n   var x1-x6;\n"
                                                   "   path visual ===> x1-x3 = 1.0 l2 l3,"
                                                   " textual ===> x4-x6 = 1.0 l5 l6;\nrun;\n");
    expect_ended_cleanly(written);
    const std::vector<WrittenRow> rows = read_written_set("names_model");
    ASSERT_EQ(row_names(rows, {"ADDPVAR", "ADDPCOV"}),
              (std::vector<std::string>{"_Add1", "_Add2", "_Add3", "_Add4", "_Add5", "_Add6",
                                        "_Add7", "_Add8", "_Add9"}));
    // The edit: the row of the path textual ===> x6 goes.
    const std::string csv = read_file(scratch_dir() / "names_model.csv");
    std::string edited;
    std::istringstream lines(csv);
    int dropped = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("RIGHT,l6,", 0) == 0) {
            ++dropped;
            continue;
        }
        edited += line + "\n";
    }
    ASSERT_EQ(dropped, 1) << csv;
    std::ofstream(scratch_dir() / "names_edited.csv") << edited;
    std::ifstream meta(scratch_dir() / "names_model.meta.json");
    nlohmann::json sidecar = parse_json(meta);
    sidecar.erase("csv");  // the rows were changed on purpose
    std::ofstream(scratch_dir() / "names_edited.meta.json") << sidecar.dump();
    std::filesystem::remove(scratch_dir() / "names_again.csv");
    const LimitedRun again = run_names_program(
        "names_read.pelox", std::string(kNamesProc) +
                                " inmodel=names_edited readaddparm outmodel=names_again;\n"
                                "   var x1-x6;\nrun;\n");
    expect_ended_cleanly(again);
    const std::vector<WrittenRow> back = read_written_set("names_again");
    expect_distinct_parameters(back);
    std::vector<std::string> wider;
    for (const std::string& n : row_names(back, {"ADDPVAR", "ADDPCOV", "ADDMEAN"}))
        if (n.size() == 6) wider.push_back(n);
    EXPECT_FALSE(wider.empty()) << "the new defaults take two digits";
}

}  // namespace
}  // namespace pelox::test
