// Path diagrams in real runs of the program on the Holzinger and Swineford
// (1939) data, read from the JSON report: the graph, its variables and fit
// table, the "PathDiagramData" rows, titles, options and their messages, and
// labels of values far beyond the usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

using nlohmann::json;

// The first loading of each factor is fixed at 1 and the other two are free under the names l2 to
// l9, so x1 tests a fixed link and x2 a free one. Drawn in full the model has 9 loadings, 3 factor
// covariances, 3 factor variances and 9 error variances, 24 links in all; the link counts expected
// below start from these numbers. The text ends with a closed statement, so a test can append its
// own PATHDIAGRAM statement.
const char* const kThreeFactor = R"(
   var x1-x9;
   path
      visual  ===> x1-x3 = 1.0 l2 l3,
      textual ===> x4-x6 = 1.0 l5 l6,
      speed   ===> x7-x9 = 1.0 l8 l9;
)";

// The body must close its last statement itself, since only "run;" is added after it. Each call
// writes the same program name, which is fine for tests that run two programs because the first
// run has returned its report before the second program is written.
PeloxRun run_program(const std::string& proc, const std::string& body) {
    const std::string prog = write_program("pathdiagram.pelox", proc + body + "run;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

// Looks at the first step alone and keeps the order of the report, which lets a test pick one of
// two graphs of the same name by its index.
std::vector<json> objects(const PeloxRun& r, const std::string& type) {
    std::vector<json> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == type) out.push_back(o);
    return out;
}

// The result points into r.json, so the run must outlive it; a temporary PeloxRun would leave it
// dangling. With two graphs of one name the first is returned, and a null pointer means that no
// such graph was written, which callers assert before they use it.
const json* graph(const PeloxRun& r, const std::string& name) {
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "graph" && o["name"] == name) return &o;
    return nullptr;
}

// The data object a graph names.
const json* graph_data(const PeloxRun& r, const json& g) {
    // A graph does not hold its rows: it refers to a data object by id, and the first reference is
    // the one followed. As with graph(), the pointer is into the run, and it is null when no data
    // object has that id.
    const int id = g["data_refs"][0]["id"];
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "data_object" && o["id"] == id) return &o;
    return nullptr;
}

// Reads a cell by column name. An absent column, a cell that is no string and a blank cell all
// give an empty string, and trailing blanks are cut, so callers can compare with plain literals.
// Node rows and link rows share one table, and an empty NodeId or LinkId is how the helpers below
// tell them apart.
std::string text(const json& row, const json& t, const std::string& name) {
    const int c = column(t, name);
    if (c < 0 || !row[c].is_string()) return std::string();
    std::string s = row[c].get<std::string>();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Link labels by "From->To".
std::map<std::string, std::string> link_labels(const json& t) {
    // A variance joins a node to itself and is found as "x2->x2". The direction of a link is not
    // part of the key, so a covariance is entered from whichever end its row names first, and a
    // second link with the same ends would replace the first.
    std::map<std::string, std::string> out;
    for (const auto& row : t["rows"]) {
        if (text(row, t, "LinkId").empty()) continue;
        out[text(row, t, "FromId") + "->" + text(row, t, "ToId")] = text(row, t, "LinkLabel");
    }
    return out;
}

// Gives one entry for each link row, in row order. Unlike the map of labels it does not merge
// links with the same ends, so its size is the count of links drawn.
std::vector<std::string> link_ids(const json& t) {
    std::vector<std::string> out;
    for (const auto& row : t["rows"])
        if (!text(row, t, "LinkId").empty()) out.push_back(text(row, t, "LinkId"));
    return out;
}

// Observed variables are counted as "rectangle" and factors as "oval"; link rows do not match
// because the tests ask for a shape that is not empty.
int count_shape(const json& t, const std::string& shape) {
    int n = 0;
    for (const auto& row : t["rows"]) n += text(row, t, "NodeShape") == shape ? 1 : 0;
    return n;
}

// Checks that the program and its first step ended well and that each message found its text in
// the catalogue. Notes and warnings about a diagram do not break it: tests that expect such
// messages call it too.
void expect_clean_end(const PeloxRun& r) {
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

TEST(PathDiagramRun, ThreeFactorModelWithPlotsRequest) {
    // The request comes from PLOTS= on the PROC statement here, with no PATHDIAGRAM statement, so
    // this is the diagram with its default options.
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df plots=pathdiagram;",
        kThreeFactor);
    expect_clean_end(r);
    const json* g = graph(r, "PathDiagram");
    ASSERT_NE(g, nullptr) << r.log;
    EXPECT_EQ((*g)["template"], "Vetr.Pelox.Graphics.PathDiagram");
    EXPECT_EQ((*g)["path"], json::array({"PathDiagram"}));
    EXPECT_EQ((*g)["label"], "Path Diagram");
    EXPECT_EQ((*g)["description"], "Unstandardized");
    const json& v = (*g)["variables"];
    EXPECT_EQ(v["_pdalg"], "flow");
    // The width of 720 goes with the fit table; the initial diagram of a METHOD=NONE run, which
    // has no table, is expected to be 600 wide further below.
    EXPECT_EQ(v["_DesignWidth"], 720);
    EXPECT_EQ(v["_DesignHeight"], 600);
    EXPECT_EQ(v["_TitleText"], "Unstandardized Solution");
    EXPECT_EQ(v["_FitStat"], 1);
    // Fit values of this model agree with published analyses of these data
    // (chi-square 85.05 on 24 df with N - 1; RMSEA 0.092, CFI 0.931).
    const std::vector<std::pair<std::string, std::string>> fit = {
        {"Chi-sq", "85.02"},     {"DF", "24"},         {"Pr > Chi-sq", "<.0001"},
        {"AGFI", "0.89"},        {"CFI", "0.93"},      {"SRMR", "0.07"},
        {"RMSEA", "0.09"},       {"RMSEA LL", "0.07"}, {"RMSEA UL", "0.11"},
        {"Pr Close Fit", "0.00"}};
    // The graph's variables number the fit entries from 1 while the vector counts from 0, hence k
    // + 1.
    for (size_t k = 0; k < fit.size(); ++k) {
        EXPECT_EQ(v["FitStatLab" + std::to_string(k + 1)], fit[k].first);
        EXPECT_EQ(v["FitStatVal" + std::to_string(k + 1)], fit[k].second) << fit[k].first;
    }
    // Variables beyond the last entry exist and are empty, so the list of ten ends here.
    EXPECT_EQ(v["FitStatLab11"], "");

    const json* t = graph_data(r, *g);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ((*t)["name"], "PathDiagramData");
    EXPECT_EQ(count_shape(*t, "rectangle"), 9);
    EXPECT_EQ(count_shape(*t, "oval"), 3);
    const std::vector<std::string> ids = link_ids(*t);
    // Of the 24 links of the model the three factor covariances are not drawn, which leaves 9 + 3
    // + 9 = 21.
    ASSERT_EQ(ids.size(), 21u) << "9 loadings, 3 factor and 9 error variances";
    // The factor covariances are hidden without EXOGCOV: their numbers skip.
    EXPECT_EQ(ids[8], "Link9");
    EXPECT_EQ(ids[9], "Link13");
    const auto labels = link_labels(*t);
    EXPECT_EQ(labels.at("visual->x2"), "0.55**");
    EXPECT_EQ(labels.at("visual->x1"), "1(fixed)");
    // Either factor may be written as the start of a covariance, so both orders have to be absent.
    EXPECT_EQ(labels.count("visual->textual") + labels.count("textual->visual"), 0u);
}

// Node ids of a diagram's data object, in row order.
std::vector<std::string> node_ids(const json& t) {
    std::vector<std::string> out;
    for (const auto& row : t["rows"])
        if (!text(row, t, "NodeId").empty()) out.push_back(text(row, t, "NodeId"));
    return out;
}

TEST(PathDiagramRun, FactorCovariancesAreDrawnWhetherTheModelIsWrittenOrReferenced) {
    // The same loadings as in the PATH model, but a FACTOR statement brings the factor covariances
    // with it. None is written here and EXOGCOV is not given, yet all three are expected in the
    // diagram.
    const std::string factor = R"(
   factor
      visual  ===> x1-x3 = 1.0 l2 l3,
      textual ===> x4-x6 = 1.0 l5 l6,
      speed   ===> x7-x9 = 1.0 l8 l9;
)";
    const std::string proc = "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;";
    const PeloxRun direct = run_program(proc, "var x1-x9;" + factor + "pathdiagram;\n");
    // Model 2 is the one tied to the group and takes its specification from model 1 through
    // REFMODEL. Its diagram has to treat the covariances as the directly written model does.
    const PeloxRun referenced =
        run_program(proc, "var x1-x9;\ngroup 1;\nmodel 1;" + factor +
                              "model 2 / group=1;\nrefmodel 1;\npathdiagram;\n");
    expect_clean_end(direct);
    expect_clean_end(referenced);
    const json* a = graph(direct, "PathDiagram");
    const json* b = graph(referenced, "PathDiagram");
    ASSERT_NE(a, nullptr) << direct.log;
    ASSERT_NE(b, nullptr) << referenced.log;
    const auto direct_links = link_labels(*graph_data(direct, *a));
    const auto referenced_links = link_labels(*graph_data(referenced, *b));
    for (const char* pair : {"visual->textual", "visual->speed", "textual->speed"}) {
        // Turns the pair round: "visual->textual" is cut at the arrow and becomes
        // "textual->visual". Exactly one of the two spellings must be present, so a covariance
        // that is lost and one that is drawn twice both fail.
        const std::string other = std::string(pair).substr(std::string(pair).find("->") + 2) +
                                  "->" + std::string(pair).substr(0, std::string(pair).find("->"));
        EXPECT_EQ(direct_links.count(pair) + direct_links.count(other), 1u) << pair;
    }
    // Compares the keys and the label texts of both maps, so the referenced model must show the
    // same estimates and marks as well as the same links.
    EXPECT_EQ(referenced_links, direct_links);
}

TEST(PathDiagramRun, ErrorNodesTakeTheNamesALineqsModelGivesItsErrors) {
    // The equations are written x4 before x2, and x2's error is e2 and x4's
    // e4: the names follow the equations, not the order of the nodes.
    const PeloxRun lineqs =
        run_program("proc pelox data=holzinger_swineford_1939 method=ml;",
                    "lineqs x4 = b41*x1 + e4, x2 = b24*x4 + e2;\n"
                    "variance x1 = v1, e4 = ve4, e2 = ve2;\npathdiagram useerrors parmnames;\n");
    expect_clean_end(lineqs);
    const json* g = graph(lineqs, "PathDiagram");
    ASSERT_NE(g, nullptr) << lineqs.log;
    const json& t = *graph_data(lineqs, *g);
    const std::vector<std::string> ids = node_ids(t);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "e2"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "e4"), ids.end());
    for (const auto& row : t["rows"]) {
        const std::string id = text(row, t, "NodeId");
        if (id == "e2" || id == "e4") EXPECT_EQ(text(row, t, "NodeLabel"), id);
    }
    const auto labels = link_labels(t);
    // Each error must point at the variable of its own equation. If names were dealt out in
    // equation order instead, e4 would end up on the wrong variable.
    ASSERT_EQ(labels.count("e2->x2"), 1u);
    ASSERT_EQ(labels.count("e4->x4"), 1u);
    // With an error node drawn, the error variance is a link from that node to itself. rfind with
    // position 0 tests how the label begins, so the name is checked and the estimate after it is
    // left open.
    EXPECT_EQ(labels.at("e2->e2").rfind("ve2", 0), 0u) << labels.at("e2->e2");
    EXPECT_EQ(labels.at("e4->e4").rfind("ve4", 0), 0u) << labels.at("e4->e4");

    // The same chain in PATH names no errors: they are numbered in node
    // order and labelled "e".
    const PeloxRun path = run_program("proc pelox data=holzinger_swineford_1939 method=ml;",
                                      "path x1 ===> x4, x4 ===> x2;\npathdiagram useerrors;\n");
    expect_clean_end(path);
    const json* h = graph(path, "PathDiagram");
    ASSERT_NE(h, nullptr) << path.log;
    const json& u = *graph_data(path, *h);
    // The chain has two dependent variables, x4 and x2, and so two error nodes. The count makes
    // sure that the label check in the loop has really met both.
    int generated = 0;
    for (const auto& row : u["rows"]) {
        const std::string id = text(row, u, "NodeId");
        if (id != "e1" && id != "e2") continue;
        ++generated;
        EXPECT_EQ(text(row, u, "NodeLabel"), "e");
    }
    EXPECT_EQ(generated, 2);
}

TEST(PathDiagramRun, FixedValuesKeepTheirMarkWithoutStandardErrors) {
    // stderr_marks says whether a free loading carries stars, and fixed_mark whether a loading
    // fixed at 1 reads "1(fixed)" or plain "1".
    struct Case {
        const char* options;
        const char* statement;
        bool stderr_marks;
        bool fixed_mark;
    };
    // NOSE and ULS give no standard errors, so the stars go while "(fixed)" stays, because that
    // mark comes from the model and not from a test. NOFLAGS takes both away even where standard
    // errors exist.
    const Case cases[] = {
        {"method=ml", "pathdiagram;", true, true},
        {"method=ml nose", "pathdiagram;", false, true},
        {"method=uls", "pathdiagram;", false, true},
        {"method=ml", "pathdiagram noflags;", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.statement);
        const PeloxRun r = run_program(
            std::string("proc pelox data=holzinger_swineford_1939 ") + c.options + ";",
            std::string("path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6;\n") +
                c.statement + "\n");
        expect_clean_end(r);
        const json* g = graph(r, "PathDiagram");
        ASSERT_NE(g, nullptr) << r.log;
        const auto labels = link_labels(*graph_data(r, *g));
        EXPECT_EQ(labels.at("visual->x1"), c.fixed_mark ? "1(fixed)" : "1");
        EXPECT_EQ(labels.at("textual->x4"), c.fixed_mark ? "1(fixed)" : "1");
        // Looks for a star alone, not for the whole label, since ML and ULS need not give the same
        // estimate.
        const std::string free = labels.at("visual->x2");
        EXPECT_EQ(free.find('*') != std::string::npos, c.stderr_marks) << free;
    }
}

TEST(PathDiagramRun, ExogenousCovariancesFillTheSkippedLinkNumbers) {
    // EXOGCOV adds the three factor covariances to the 21 links of the default diagram, 24 in all.
    // They take the numbers 10 to 12 that are otherwise skipped, so the tenth link is now Link10
    // and not Link13.
    const PeloxRun r = run_program("proc pelox data=holzinger_swineford_1939 method=ml vardef=df;",
                                   std::string(kThreeFactor) + "pathdiagram exogcov;\n");
    expect_clean_end(r);
    const json* g = graph(r, "PathDiagram");
    ASSERT_NE(g, nullptr) << r.log;
    const std::vector<std::string> ids = link_ids(*graph_data(r, *g));
    ASSERT_EQ(ids.size(), 24u);
    EXPECT_EQ(ids[9], "Link10");
}

TEST(PathDiagramRun, TitlesOfModelKindAndVariant) {
    // STRUCTURAL without "(only)" adds a structural diagram to the full one, and DIAGRAM= asks for
    // two solutions, so four graphs come of one statement. Their names are built from
    // "PathDiagram", then "Struct", then "Stand".
    const PeloxRun r = run_program("proc pelox data=holzinger_swineford_1939 method=ml vardef=df;",
                                   "model 2 / label='Full';\n" + std::string(kThreeFactor) +
                                       "pathdiagram structural diagram=[unstand stand];\n");
    expect_clean_end(r);
    const json* full = graph(r, "PathDiagram");
    ASSERT_NE(full, nullptr) << r.log;
    EXPECT_EQ((*full)["variables"]["_TitleText"], "Model 2. Full---Unstandardized Solution");
    EXPECT_EQ((*full)["description"], "Model 2 Unstandardized");
    const json* structural = graph(r, "PathDiagramStruct");
    ASSERT_NE(structural, nullptr);
    EXPECT_EQ((*structural)["variables"]["_TitleText"],
              "Model 2. Full---Unstandardized Solution (Structural Model)");
    EXPECT_EQ((*structural)["template"], "Vetr.Pelox.Graphics.PathDiagramStruct");
    // No observed variable is left in the structural diagram: its nodes are the three factors.
    EXPECT_EQ(count_shape(*graph_data(r, *structural), "rectangle"), 0);
    const json* stand = graph(r, "PathDiagramStand");
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ((*stand)["variables"]["_TitleText"], "Model 2. Full---Standardized Solution");
    // The standardized loading is 0.42 where the unstandardized one is 0.55, which shows that this
    // graph carries its own values and not just another title.
    EXPECT_EQ(link_labels(*graph_data(r, *stand)).at("visual->x2"), "0.42**");
    ASSERT_NE(graph(r, "PathDiagramStructStand"), nullptr);
}

// "Model n." opens a title where a MODEL statement numbers or labels the
// model, as the manual's example shows, and only there.
TEST(PathDiagramRun, TitleNamesTheModelWhereAModelStatementDoes) {
    // A label is parted from the name of the solution by "---", while a number alone ends with its
    // period: "Model 1. Unstandardized Solution". Without a MODEL statement the title starts with
    // the solution.
    const struct {
        const char* model;
        const char* title;
    } cases[] = {
        {"", "Unstandardized Solution"},
        {"model 1;\n", "Model 1. Unstandardized Solution"},
        {"model 3 / label='Three factors';\n", "Model 3. Three factors---Unstandardized Solution"},
    };
    for (const auto& c : cases) {
        const PeloxRun r = run_program("proc pelox data=holzinger_swineford_1939 method=ml;",
                                       std::string(c.model) + kThreeFactor + "pathdiagram;\n");
        expect_clean_end(r);
        const json* g = graph(r, "PathDiagram");
        ASSERT_NE(g, nullptr) << r.log;
        EXPECT_EQ((*g)["variables"]["_TitleText"], c.title) << c.model;
    }
}

// With several groups a title names the groups of its model, after the
// model's label; a model fitted to two groups names both.
TEST(PathDiagramRun, TitlesNameTheGroupsOfTheModel) {
    // The PROC statement names no data set; each group brings its own. Group 1 has a label and
    // group 2 has none, so the title shows both forms, "Group 1 first half" and a bare "Group 2".
    const PeloxRun r =
        run_program("proc pelox method=ml;",
                    "group 1 / label='first half' data=holzinger_swineford_first_half;\n"
                    "group 2 / data=holzinger_swineford_second_half;\n"
                    "model 1 / group=1 2 label='Shared';\n" +
                        std::string(kThreeFactor) + "pathdiagram;\n");
    expect_clean_end(r);
    const json* g = graph(r, "PathDiagram");
    ASSERT_NE(g, nullptr) << r.log;
    EXPECT_EQ((*g)["variables"]["_TitleText"],
              "Model 1. Shared, Group 1 first half, Group 2---Unstandardized Solution");
}

TEST(PathDiagramRun, SizeBelowMinimumIsRaisedAndNotedOnce) {
    // Two PATHDIAGRAM statements ask for the same size of 0.1, and the second draws another
    // solution, so the two are separate requests that could each give the note.
    const PeloxRun r =
        run_program("proc pelox data=holzinger_swineford_1939 method=ml vardef=df;",
                    std::string(kThreeFactor) +
                        "pathdiagram factorsize=0.1;\npathdiagram factorsize=0.1 diagram=stand;\n");
    expect_clean_end(r);
    const auto notes = messages(r, 1497);
    // One note for the two statements, naming the option that was raised.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["args"][0], "FACTORSIZE=");
    const json* g = graph(r, "PathDiagram");
    ASSERT_NE(g, nullptr) << r.log;
    const json* t = graph_data(r, *g);
    for (const auto& row : (*t)["rows"]) {
        if (text(row, *t, "NodeShape") == "oval") {
            // NodeSize is twice the option's value, as FACTORSIZE=2 giving 4.0 shows further
            // below. A size of 0.4 therefore means that 0.1 was raised to a minimum of 0.2.
            EXPECT_DOUBLE_EQ(row[column(*t, "NodeSize")].get<double>(), 0.4);
        }
    }
}

TEST(PathDiagramRun, MethodNoneDrawsTheInitialSpecificationOnly) {
    // Nothing is estimated under METHOD=NONE, so the statement gets one message and the initial
    // specification is drawn in place of the default solution.
    const PeloxRun r = run_program("proc pelox data=holzinger_swineford_1939 method=none;",
                                   std::string(kThreeFactor) + "pathdiagram;\n");
    expect_clean_end(r);
    EXPECT_EQ(messages(r, 1500).size(), 1u);
    EXPECT_EQ(objects(r, "graph").size(), 1u);
    const json* g = graph(r, "PathDiagramInit");
    ASSERT_NE(g, nullptr) << r.log;
    // There is no fit to show, and without the table the design is 600 wide and not 720.
    EXPECT_EQ((*g)["variables"]["_FitStat"], 0);
    EXPECT_EQ((*g)["variables"]["_DesignWidth"], 600);
    const auto labels = link_labels(*graph_data(r, *g));
    // With no estimates a free loading shows its parameter name and a fixed one its value, the
    // latter without the "(fixed)" mark of a fitted diagram.
    EXPECT_EQ(labels.at("visual->x2"), "l2");
    EXPECT_EQ(labels.at("visual->x1"), "1");
}

TEST(PathDiagramRun, OmitPathLeavesOutTheLinkAndReportsIsolatedNode) {
    // Three requests are tested in one run: a path that exists, a path that the model does not
    // have, and a diagram of a model number that does not exist.
    const PeloxRun r = run_program("proc pelox data=holzinger_swineford_1939 method=ml vardef=df;",
                                   std::string(kThreeFactor) +
                                       "pathdiagram omitpath=[x2 <=== visual, x2 <=== textual];\n"
                                       "pathdiagram model=[3];\n");
    expect_clean_end(r);
    const json* g = graph(r, "PathDiagram");
    ASSERT_NE(g, nullptr) << r.log;
    EXPECT_EQ(objects(r, "graph").size(), 1u) << "model 3 does not exist";
    const json* t = graph_data(r, *g);
    for (const auto& row : (*t)["rows"]) {
        if (text(row, *t, "FromId") == "visual" && text(row, *t, "ToId") == "x2") {
            // Priority -1 stands for an omitted link in its row, where a link named in DESTROYER=
            // has priority 2.
            EXPECT_EQ(row[column(*t, "LinkPriority")].get<double>(), -1.0);
        }
    }
    // The loading on visual was the only link between x2 and another node. Its error variance
    // joins x2 to itself and does not keep it from being reported as isolated.
    const auto isolated = messages(r, 1494);
    ASSERT_EQ(isolated.size(), 1u);
    EXPECT_EQ(isolated[0]["args"][1], "x2");
    // Both x2 and textual are nodes, but no path joins them, which is message 1508. A path whose
    // end is no node of the diagram gets message 1505 instead, as a later test shows. The
    // arguments repeat the pair as it was written, with the option it came from.
    const auto missing = messages(r, 1508);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0]["args"], json::array({"", "x2", "<===", "textual", "OMITPATH="}));
    // The model number that was not found is the message's argument, and the statement draws
    // nothing.
    const auto no_model = messages(r, 1504);
    ASSERT_EQ(no_model.size(), 1u);
    EXPECT_EQ(no_model[0]["args"][0], 3);
}

// A structural diagram of a model without latent variables has no node: a
// warning, no graph, and the step's later output is not caught in a
// half-made data object.
TEST(PathDiagramRun, StructuralDiagramWithoutLatentVariables) {
    // MODIFICATION makes the step write more output after the diagrams, which is needed to see
    // whether the abandoned diagram left anything open behind it.
    const PeloxRun r =
        run_program("proc pelox data=holzinger_swineford_1939 method=ml modification;",
                    "path x1 ===> x4, x4 ===> x2;\npathdiagram structural(only);\n");
    expect_clean_end(r);
    EXPECT_EQ(messages(r, 1514).size(), 1u);
    EXPECT_TRUE(objects(r, "graph").empty());
    // Not even an empty data object may remain of the diagram that was not drawn.
    EXPECT_TRUE(objects(r, "data_object").empty());
    bool later = false;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] == "folder" && o["name"] == "ModificationIndex") {
            later = true;
            // An empty path means that the folder stands at the top level. Had a folder or object
            // of the diagram stayed open, the later output would be nested within it.
            EXPECT_EQ(o["path"], json::array());
        }
    }
    EXPECT_TRUE(later) << "the modification indices follow the diagrams";
}

// The structural part of a MIMIC model is its factors: the observed causes
// are no part of it, so its structural diagram shows the factors, their
// covariance and variances and no path; STRUCTADD= brings the causes in,
// with their paths to the factors, labelled as in the full diagram.
TEST(PathDiagramRun, StructAddBringsTheObservedCausesOfAMimicModelIn) {
    // The data with sex and ageyr lie in a directory of their own, so this test writes and runs
    // its program directly instead of through run_program.
    const std::string prog =
        write_program("mimic_structural.pelox",
                      "proc pelox data=hs_full method=ml;\n"
                      "   var x1-x6 sex ageyr;\n"
                      "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
                      "        visual textual <=== sex ageyr;\n"
                      "   pcov visual textual;\n"
                      "   pathdiagram;\n"
                      "   pathdiagram structural(only);\n"
                      "   pathdiagram structural(only) structadd=[sex ageyr];\n"
                      "run;\n");
    const PeloxRun r =
        run_pelox("--work " + source_path("tests/output/pathdiagram/data") + " " + prog);
    expect_clean_end(r);
    // Three statements give three graphs in the order they were written. The last two have the
    // same name, so they are taken by index; graph() would return the first of them both times.
    const std::vector<json> graphs = objects(r, "graph");
    ASSERT_EQ(graphs.size(), 3u) << r.log;
    EXPECT_EQ(graphs[1]["name"], "PathDiagramStruct");
    EXPECT_EQ(graphs[2]["name"], "PathDiagramStruct");
    // The node ids, and the labels of the links between two nodes by
    // "From->To" (a path) or "From<->To" (a covariance).
    auto drawn = [&](const json& g, std::set<std::string>* nodes) {
        // Fills the node set and returns the links in one pass over the rows. A graph without a
        // data object gives an empty map, and the checks after the call then fail in an ordinary
        // way.
        std::map<std::string, std::string> links;
        const json* t = graph_data(r, g);
        if (t == nullptr) return links;
        for (const auto& row : (*t)["rows"]) {
            if (!text(row, *t, "NodeId").empty()) nodes->insert(text(row, *t, "NodeId"));
            const std::string from = text(row, *t, "FromId"), to = text(row, *t, "ToId");
            // Skips node rows, whose LinkId is empty, and variances, whose two ends are the same
            // node.
            if (text(row, *t, "LinkId").empty() || from == to) continue;
            // Keeps the kinds of link apart in the key, so that a path and a covariance between
            // the same two nodes do not replace each other.
            const bool both = text(row, *t, "LinkDir") == "Both";
            links[from + (both ? "<->" : "->") + to] = text(row, *t, "LinkLabel");
        }
        return links;
    };
    std::set<std::string> full_nodes, latent, with_added;
    const std::map<std::string, std::string> full = drawn(graphs[0], &full_nodes);
    const std::map<std::string, std::string> alone = drawn(graphs[1], &latent);
    EXPECT_EQ(latent, (std::set<std::string>{"textual", "visual"}));
    // With the two factors alone the single link left is visual with textual. The paths from sex
    // and ageyr have lost their starting nodes.
    ASSERT_EQ(alone.size(), 1u) << "no path: the factors' covariance alone";
    EXPECT_NE(alone.begin()->first.find("<->"), std::string::npos) << alone.begin()->first;

    const std::map<std::string, std::string> added = drawn(graphs[2], &with_added);
    EXPECT_EQ(with_added, (std::set<std::string>{"ageyr", "sex", "textual", "visual"}));
    int paths = 0;
    // Each path of the enlarged structural diagram is looked up in the full diagram and must have
    // the same label. Covariances are passed over, because the count that follows is of paths
    // alone.
    for (const auto& [link, label] : added) {
        if (link.find("<->") != std::string::npos) continue;
        ++paths;
        SCOPED_TRACE(link);
        ASSERT_EQ(full.count(link), 1u);
        EXPECT_EQ(label, full.at(link)) << "the value of the full diagram";
    }
    // Two causes times two factors make four paths.
    EXPECT_EQ(paths, 4) << "sex and ageyr to both factors";
    // Both structural diagrams had nodes to draw, so the message about a diagram without any must
    // not come.
    EXPECT_TRUE(messages(r, 1514).empty());
}

// The loadings of an exploratory factor model are generated parameters of
// its echelon pattern: PARMNAMES shows none of their names, and the initial
// diagram has no labels; the estimates are still shown.
TEST(PathDiagramRun, ExploratoryFactorModelShowsNoParameterNames) {
    // No loading is named by the user here: FACTOR N=2 generates them all. Two kinds of diagram
    // are asked for because the initial one normally shows names and the fitted one shows names
    // only through PARMNAMES.
    const PeloxRun r = run_program("proc pelox data=holzinger_swineford_1939 method=ml;",
                                   "var x1-x6;\nfactor n=2;\n"
                                   "pathdiagram diagram=(initial unstand) parmnames;\n");
    expect_clean_end(r);
    for (const char* name : {"PathDiagramInit", "PathDiagram"}) {
        const json* g = graph(r, name);
        ASSERT_NE(g, nullptr) << name << "\n" << r.log;
        const auto labels = link_labels(*graph_data(r, *g));
        ASSERT_FALSE(labels.empty()) << name;
        const bool initial = std::string(name) == "PathDiagramInit";
        int marked = 0;
        for (const auto& [link, label] : labels) {
            // A named parameter would read like "l2= 0.55**" under PARMNAMES. Here no label may
            // contain "_F", in either diagram.
            EXPECT_EQ(label.find("_F"), std::string::npos) << name << " " << link;
            if (initial) {
                // The initial diagram has no estimates to fall back on, so once the generated
                // names are held back its labels are empty.
                EXPECT_EQ(label, "") << link;
            }
            if (label.find("**") != std::string::npos) ++marked;
        }
        // The significance marks show that holding back the names did not empty the labels of the
        // fitted diagram as well.
        if (!initial) {
            EXPECT_GT(marked, 0) << "the estimates keep their labels";
        }
    }
}

// Labels made of the longest parameter names (32 characters; a longer name
// stops the step) with estimates and marks fit their cell whole.
TEST(PathDiagramRun, LongParameterNamesStayInTheirCell) {
    // Both names have exactly 32 characters. VARIANCES=LABEL puts the variance beside the node,
    // where the mean from the MEAN statement joins it, so the two longest names meet in one cell.
    const PeloxRun r = run_program("proc pelox data=holzinger_swineford_1939 method=ml;",
                                   "path x1 ===> x4;\n"
                                   "pvar x1 = variance_name_of_thirty_two_chrs;\n"
                                   "mean x1 = the_mean_parameter_name_32_chars;\n"
                                   "pathdiagram parmnames variances=label;\n");
    expect_clean_end(r);
    const json* g = graph(r, "PathDiagram");
    ASSERT_NE(g, nullptr) << r.log;
    const json* t = graph_data(r, *g);
    bool seen = false;
    for (const auto& row : (*t)["rows"]) {
        if (text(row, *t, "NodeId") != "x1") continue;
        seen = true;
        const std::string out = text(row, *t, "NodeOutlabel");
        // Each part is a name of 32 characters followed by 8 more, as in "= 4.94**". With the
        // comma and two parentheses that makes 40 + 40 + 3 = 83 characters, within the limit of
        // 96.
        EXPECT_LE(out.size(), 96u);
        EXPECT_EQ(out,
                  "(the_mean_parameter_name_32_chars= 4.94**,variance_name_of_thirty_two_chrs= "
                  "1.36**)");
    }
    EXPECT_TRUE(seen);
}

TEST(PathDiagramRun, UserTextsAreKeptAsWritten) {
    // The texts hold markup characters and double quotes. The JSON report must give them back as
    // typed; how they are escaped in the HTML report is tested separately.
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml;",
        "path x1 ===> x4, x4 ===> x2;\n"
        "pathdiagram title='<b> & \"x\"' diagramlabel='say \"hi\"' label=[x4='four'];\n");
    expect_clean_end(r);
    const json* g = graph(r, "PathDiagram");
    ASSERT_NE(g, nullptr) << r.log;
    EXPECT_EQ((*g)["variables"]["_TitleText"], "<b> & \"x\"");
    EXPECT_EQ((*g)["description"], "say \"hi\"");
    const json* t = graph_data(r, *g);
    bool relabelled = false;
    // Both conditions must hold in the same row: LABEL= changes what the node shows and leaves its
    // id as x4.
    for (const auto& row : (*t)["rows"])
        relabelled |= text(row, *t, "NodeId") == "x4" && text(row, *t, "NodeLabel") == "four";
    EXPECT_TRUE(relabelled);
}

// Node rows by id: shape, label, size.
struct NodeRow {
    std::string label;
    double size;
    double priority;
};
// Link rows are skipped by their empty NodeId. For node rows the table must have the columns
// NodeSize and NodePriority with numbers in them, since these cells are read directly and not
// through text().
std::map<std::string, NodeRow> node_rows(const json& t) {
    std::map<std::string, NodeRow> out;
    for (const auto& row : t["rows"]) {
        const std::string id = text(row, t, "NodeId");
        if (id.empty()) continue;
        out[id] = {text(row, t, "NodeLabel"), row[column(t, "NodeSize")].get<double>(),
                   row[column(t, "NodePriority")].get<double>()};
    }
    return out;
}

// Every option of the statement, as a user writes it, with what it does to
// the unstandardized diagram of the three-factor model.
struct OptionCase {
    // Becomes part of the test's name, so it must be unique within the list and made of letters,
    // digits and underscores.
    const char* name;
    // The words that follow "pathdiagram" in the statement, without the closing semicolon.
    const char* options;
    // A plain function pointer, so the lambdas in the list can capture nothing; all they look at
    // is the graph and its data object.
    void (*check)(const json& graph, const json& data);
};

// GoogleTest finds this overload by the argument's namespace and shows the case's name in its
// messages in place of the raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class PathDiagramOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(PathDiagramOption, WorksEndToEnd) {
    const OptionCase& c = GetParam();
    // All cases share one model, one method and VARDEF=DF, so a difference from the default
    // diagram comes from the options alone.
    const PeloxRun r = run_program("proc pelox data=holzinger_swineford_1939 method=ml vardef=df;",
                                   std::string(kThreeFactor) + "pathdiagram " + c.options + ";\n");
    expect_clean_end(r);
    const std::vector<json> graphs = objects(r, "graph");
    // The options of a case must leave exactly one graph, which is why the structural case is
    // written with "(only)".
    ASSERT_EQ(graphs.size(), 1u) << r.log;
    c.check(graphs[0], *graph_data(r, graphs[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Statement, PathDiagramOption,
    ::testing::Values(
        OptionCase{"arrange_grip", "arrange=grip",
                   [](const json& g, const json&) { EXPECT_EQ(g["variables"]["_pdalg"], "grip"); }},
        OptionCase{
            "arrange_groupedflow", "arrange=groupedflow",
            [](const json& g, const json&) { EXPECT_EQ(g["variables"]["_pdalg"], "groupedflow"); }},
        OptionCase{"decimals", "decp=3 decpfit=3",
                   [](const json& g, const json& data) {
                       // DECP= sets the places of the link labels and DECPFIT= those of the fit
                       // table: 0.55 becomes 0.554 and 85.02 becomes 85.022.
                       EXPECT_EQ(link_labels(data).at("visual->x2"), "0.554**");
                       EXPECT_EQ(g["variables"]["FitStatVal1"], "85.022");
                   }},
        OptionCase{"fitindex_order", "fitindex=[df chisq gfi]",
                   [](const json& g, const json&) {
                       // The entries follow the list as written, DF before chi-square, although
                       // the default table has them the other way round. A fourth entry is empty
                       // because the list replaces the default set and does not add to it.
                       const json& v = g["variables"];
                       EXPECT_EQ(v["FitStatLab1"], "DF");
                       EXPECT_EQ(v["FitStatLab2"], "Chi-sq");
                       EXPECT_EQ(v["FitStatLab3"], "GFI");
                       EXPECT_EQ(v["FitStatVal3"], "0.94");
                       EXPECT_EQ(v["FitStatLab4"], "");
                   }},
        OptionCase{"fitindex_all", "fitindex=[all]",
                   [](const json& g, const json&) {
                       // Every position but the two of FIML.
                       EXPECT_EQ(g["variables"]["FitStatLab22"], "SBC");
                       EXPECT_EQ(g["variables"]["FitStatLab23"], "");
                   }},
        OptionCase{"nofittable_and_design_size", "nofittable setheight=400 setwidth=500",
                   [](const json& g, const json&) {
                       EXPECT_EQ(g["variables"]["_FitStat"], 0);
                       EXPECT_EQ(g["variables"]["_DesignHeight"], 400);
                       EXPECT_EQ(g["variables"]["_DesignWidth"], 500);
                   }},
        OptionCase{"notitle", "notitle",
                   [](const json& g, const json&) {
                       // NOTITLE leaves the variable null, not an empty text.
                       EXPECT_TRUE(g["variables"]["_TitleText"].is_null());
                   }},
        OptionCase{"noflags", "noflags",
                   [](const json&, const json& data) {
                       // NOFLAGS takes the stars from free estimates and "(fixed)" from fixed
                       // ones.
                       EXPECT_EQ(link_labels(data).at("visual->x2"), "0.55");
                       EXPECT_EQ(link_labels(data).at("visual->x1"), "1");
                   }},
        OptionCase{"noestim_parmnames", "noestim parmnames",
                   [](const json&, const json& data) {
                       // NOESTIM removes the number but not the stars, so the significance is
                       // still shown beside the parameter's name.
                       EXPECT_EQ(link_labels(data).at("visual->x2"), "l2**");
                   }},
        OptionCase{"parmnames", "parmnames",
                   [](const json&, const json& data) {
                       EXPECT_EQ(link_labels(data).at("visual->x2"), "l2= 0.55**");
                   }},
        OptionCase{"variances_as_labels", "variances=label",
                   [](const json&, const json& data) {
                       // The 12 variances are no longer links, so of the 21 links the 9 loadings
                       // remain, and each variance is read from the label beside its node.
                       EXPECT_EQ(link_ids(data).size(), 9u);
                       for (const auto& row : data["rows"]) {
                           if (text(row, data, "NodeId") == "x2") {
                               // No empty mean slot where no mean is drawn.
                               EXPECT_EQ(text(row, data, "NodeOutlabel"), "(1.14**)");
                           }
                       }
                   }},
        OptionCase{"novariance", "novariance",
                   [](const json&, const json& data) {
                       // The links are reduced to the 9 loadings, as when variances become labels,
                       // but here no node gets an outer label and the column itself is absent.
                       EXPECT_EQ(link_ids(data).size(), 9u);
                       EXPECT_EQ(column(data, "NodeOutlabel"), -1);
                   }},
        OptionCase{"noerrvar", "noerrvar",
                   [](const json&, const json& data) { EXPECT_EQ(link_ids(data).size(), 12u); }},
        OptionCase{"noexogvar", "noexogvar",
                   [](const json&, const json& data) { EXPECT_EQ(link_ids(data).size(), 18u); }},
        OptionCase{"nocov_overrides_exogcov", "exogcov nocov",
                   [](const json&, const json& data) { EXPECT_EQ(link_ids(data).size(), 21u); }},
        OptionCase{"useerrors", "useerrors",
                   [](const json&, const json& data) {
                       const auto nodes = node_rows(data);
                       ASSERT_EQ(nodes.count("e1"), 1u);
                       EXPECT_EQ(nodes.at("e9").label, "e");
                       EXPECT_DOUBLE_EQ(nodes.at("e1").size, 1.0);
                       EXPECT_DOUBLE_EQ(nodes.at("e1").priority, 3.0);
                       EXPECT_EQ(link_labels(data).count("e1->x1"), 1u);
                       // The error variance of x2 has moved from the variable to its error node;
                       // the value is the one that x2 shows when variances are drawn as labels.
                       EXPECT_EQ(link_labels(data).at("e2->e2"), "1.14**");
                   }},
        OptionCase{"emphstruct", "emphstruct useerrors",
                   [](const json&, const json& data) {
                       const auto nodes = node_rows(data);
                       // EMPHSTRUCT draws the factors large and blanks the labels of observed
                       // variables and errors. The error nodes keep their usual size of 1.
                       EXPECT_DOUBLE_EQ(nodes.at("visual").size, 8.0);
                       EXPECT_EQ(nodes.at("x1").label, "");
                       EXPECT_EQ(nodes.at("e1").label, "");
                       EXPECT_DOUBLE_EQ(nodes.at("e1").size, 1.0);
                       // Loadings touch one structural node: drawn without label.
                       EXPECT_EQ(link_labels(data).at("visual->x2"), "");
                   }},
        OptionCase{"error_and_factor_sizes", "useerrors errorsize=0.8 factorsize=2",
                   [](const json&, const json& data) {
                       const auto nodes = node_rows(data);
                       // Both size options are doubled in NodeSize: 0.8 gives 1.6 and 2 gives 4.
                       EXPECT_DOUBLE_EQ(nodes.at("e1").size, 1.6);
                       EXPECT_DOUBLE_EQ(nodes.at("speed").size, 4.0);
                   }},
        OptionCase{"destroyer", "destroyer=[x2 <=== visual]",
                   [](const json&, const json& data) {
                       for (const auto& row : data["rows"]) {
                           if (text(row, data, "FromId") == "visual" &&
                               text(row, data, "ToId") == "x2") {
                               // The path is written here from its target, "x2 <=== visual", while
                               // the row runs from visual to x2; both mean the same link.
                               EXPECT_EQ(row[column(data, "LinkPriority")].get<double>(), 2.0);
                           }
                       }
                   }},
        OptionCase{"structadd", "structural(only) structadd=[x1]",
                   [](const json& g, const json& data) {
                       EXPECT_EQ(g["name"], "PathDiagramStruct");
                       // The three factors and the one observed variable brought in by STRUCTADD=
                       // make four nodes.
                       EXPECT_EQ(node_rows(data).size(), 4u);
                   }},
        OptionCase{
            "hidden_sizing_options", "link_fontsize=12 diagramheight=2 diagramwidth=2 kr=off",
            [](const json& g, const json&) { EXPECT_EQ(g["variables"]["_DesignWidth"], 720); }}),
    [](const ::testing::TestParamInfo<OptionCase>& param) {
        return std::string(param.param.name);
    });

// The automatic layout of whole programs: the node positions and path lists
// the diagram builds, classified by their layers.
struct LayoutCase {
    const char* name;
    // The statements between PROC and RUN. A case may bring its own PATHDIAGRAM statement,
    // although PLOTS= already asks for the diagram.
    const char* body;
    // The name expected in the graph's _pdalg variable.
    const char* expected;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PathDiagramLayout : public ::testing::TestWithParam<LayoutCase> {};

// Repeats the hand-written cases of the arrangement test with real programs, so that the node
// order and path lists built from a parsed model are tested together with the choice itself.
TEST_P(PathDiagramLayout, ChoosesTheArrangement) {
    const LayoutCase& c = GetParam();
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml plots=pathdiagram;", c.body);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    const json* g = graph(r, "PathDiagram");
    ASSERT_NE(g, nullptr) << r.log;
    EXPECT_EQ((*g)["variables"]["_pdalg"], c.expected);
}

// The regression chain puts x1, x4, x5 and x9 in four layers, and the path from x1 to x9 passes
// over two of them, which gives "grip". In the mixed model x4 and speed are both reached straight
// from x1 and share a layer, which gives "groupedflow". The last case has the same loop as
// feedback_loop, so only ARRANGE= can make it "flow".
INSTANTIATE_TEST_SUITE_P(
    Programs, PathDiagramLayout,
    ::testing::Values(LayoutCase{"three_factor", kThreeFactor, "flow"},
                      LayoutCase{"first_step_chain", "path x1 ===> x4, x4 ===> x2;\n", "flow"},
                      LayoutCase{"regression_chain_skips_a_layer",
                                 "path x1 ===> x4, x4 ===> x5, x5 ===> x9, x1 ===> x9;\n", "grip"},
                      LayoutCase{"feedback_loop", "path x1 ===> x4, x4 ===> x5, x5 ===> x4;\n",
                                 "grip"},
                      LayoutCase{"latent_and_observed_in_one_layer",
                                 "path x1 ===> x4, x1 ===> speed, speed ===> x7-x9 = 1.0 l8 l9;\n",
                                 "groupedflow"},
                      LayoutCase{"arrange_overrides",
                                 "path x1 ===> x4, x4 ===> x5, x5 ===> x4;\n"
                                 "pathdiagram arrange=flow;\n",
                                 "flow"}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) {
        return std::string(param.param.name);
    });

TEST(PathDiagramRun, DiagramAllDrawsEveryKind) {
    const PeloxRun r = run_program("proc pelox data=holzinger_swineford_1939 method=ml vardef=df;",
                                   std::string(kThreeFactor) + "pathdiagram diagram=all;\n");
    expect_clean_end(r);
    // DIAGRAM=ALL means the initial, unstandardized and standardized solutions.
    EXPECT_NE(graph(r, "PathDiagramInit"), nullptr);
    EXPECT_NE(graph(r, "PathDiagram"), nullptr);
    EXPECT_NE(graph(r, "PathDiagramStand"), nullptr);
}

TEST(PathDiagramRun, DefaultDiagramsFollowTheMethod) {
    // Least squares: no marks, the note that says why (ULS has no standard
    // errors, as a NOSE fit has none), no chi-square.
    const PeloxRun uls =
        run_program("proc pelox data=holzinger_swineford_1939 method=uls plots=pathdiagram;",
                    "path x1 ===> x4, x4 ===> x2;\n");
    expect_clean_end(uls);
    const json* g = graph(uls, "PathDiagram");
    ASSERT_NE(g, nullptr) << uls.log;
    // The note about the absent marks is given once, not for each link.
    EXPECT_EQ(messages(uls, 1503).size(), 1u) << uls.log;
    // The bare estimate, without stars and also without a "?" that would mark a lost standard
    // error.
    EXPECT_EQ(link_labels(*graph_data(uls, *g)).at("x1->x4"), "0.42");
    const json& v = (*g)["variables"];
    EXPECT_EQ(v["FitStatLab1"], "DF");
    EXPECT_EQ(v["FitStatLab2"], "AGFI");
    EXPECT_EQ(v["FitStatLab3"], "SRMR");
    // ULS fills three entries where ML fills ten, and the list ends after them.
    EXPECT_EQ(v["FitStatLab4"], "");

    // METHOD=NONE: the initial specification, without the note a statement gets.
    const PeloxRun none =
        run_program("proc pelox data=holzinger_swineford_1939 method=none plots=pathdiagram;",
                    "path x1 ===> x4, x4 ===> x2;\n");
    expect_clean_end(none);
    // The message for METHOD=NONE answers a PATHDIAGRAM statement. Here the diagram was asked for
    // through PLOTS= alone, so the initial one is drawn without comment.
    EXPECT_TRUE(messages(none, 1500).empty());
    EXPECT_EQ(objects(none, "graph").size(), 1u);
    EXPECT_NE(graph(none, "PathDiagramInit"), nullptr);
}

TEST(PathDiagramRun, MeansAsPathsAndPathListMessages) {
    // The first statement draws the means as paths and names a path in DESTROYER=. The second
    // draws a structural diagram in which x4 is the one node, since the model has no factor and
    // "nothere" is no variable.
    const PeloxRun r =
        run_program("proc pelox data=holzinger_swineford_1939 method=ml;",
                    "path x1 ===> x4, x4 ===> x2;\nmean x1 = mx1;\n"
                    "pathdiagram means=path destroyer=[x4 <=== x1];\n"
                    "pathdiagram structural(only) omitpath=[x4 <=== x1] structadd=[x4 nothere];\n");
    expect_clean_end(r);
    const json* g = graph(r, "PathDiagram");
    ASSERT_NE(g, nullptr) << r.log;
    const json* t = graph_data(r, *g);
    const auto nodes = node_rows(*t);
    // MEANS=PATH adds a node for the constant, from which a path runs to each variable with a
    // mean. Its id is "_ConstantOne_" and its label is "1".
    ASSERT_EQ(nodes.count("_ConstantOne_"), 1u);
    EXPECT_EQ(nodes.at("_ConstantOne_").label, "1");
    const auto labels = link_labels(*t);
    EXPECT_EQ(labels.at("_ConstantOne_->x1"), "4.94**");
    for (const auto& row : (*t)["rows"]) {
        const std::string from = text(row, *t, "FromId");
        if (from == "_ConstantOne_" || (from == "x1" && text(row, *t, "ToId") == "x4")) {
            // The paths of the constant have the same priority 2 as a link named in DESTROYER=.
            EXPECT_EQ(row[column(*t, "LinkPriority")].get<double>(), 2.0) << from;
        }
    }
    // x1 is joined to the others only by the path that DESTROYER= names.
    const auto isolated = messages(r, 1496);
    ASSERT_EQ(isolated.size(), 1u);
    EXPECT_EQ(isolated[0]["args"][1], "x1");
    // In the structural diagram x1 is no node.
    const auto not_nodes = messages(r, 1505);
    ASSERT_EQ(not_nodes.size(), 1u);
    EXPECT_EQ(not_nodes[0]["args"], json::array({"", "x4", "<===", "x1", "OMITPATH="}));
    const auto unknown = messages(r, 1501);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0]["args"][0], "nothere");
    // STRUCTADD= alone can give a structural diagram its node, where the same model without it
    // draws nothing.
    EXPECT_NE(graph(r, "PathDiagramStruct"), nullptr);
}

// A variance drawn as a label stands alone in its parentheses, unless the
// node's means are drawn as labels too: "(mean,variance)".
TEST(PathDiagramRun, VarianceLabelsShareTheirParenthesesWithMeansOnly) {
    // MEANSTR adds the mean structure without a MEAN statement, so the means seen here are those
    // the model has by default.
    const PeloxRun r =
        run_program("proc pelox data=holzinger_swineford_1939 method=ml meanstr;",
                    std::string(kThreeFactor) + "pathdiagram variances=label means=label;\n");
    expect_clean_end(r);
    const json* g = graph(r, "PathDiagram");
    ASSERT_NE(g, nullptr) << r.log;
    const json& t = *graph_data(r, *g);
    // Link rows have no NodeId and gather under the empty key, which the checks do not read.
    std::map<std::string, std::string> outlabels;
    for (const auto& row : t["rows"])
        outlabels[text(row, t, "NodeId")] = text(row, t, "NodeOutlabel");
    // The mean comes first and the variance second, each with its own mark.
    EXPECT_EQ(outlabels.at("x2"), "(6.09**,1.14**)");
    EXPECT_EQ(outlabels.at("visual"), "(0.00(fixed),0.81**)") << "a factor's mean is fixed at 0";
}

// A factor's mean fixed at 0 by default is labelled as the same mean fixed
// by a MEAN statement, with its mark; under NOFLAGS both are the bare value.
TEST(PathDiagramRun, AMeanFixedByDefaultIsLabelledAsOneFixedByAStatement) {
    const std::string proc = "proc pelox data=holzinger_swineford_1939 method=ml meanstr;";
    const std::string model = "path visual ===> x1-x3 = 1.0 l2 l3;\n";
    for (const char* options : {"", " noflags"}) {
        SCOPED_TRACE(options);
        const std::string diagram =
            std::string("pathdiagram variances=label means=label") + options + ";\n";
        // Slot 0 holds the labels with the mean fixed by default and slot 1 those with the MEAN
        // statement, in the order of the loop below.
        std::map<std::string, std::string> labels[2];
        int k = 0;
        for (const std::string& mean : {std::string(), std::string("mean visual = 0.0;\n")}) {
            // The two programs differ in the MEAN statement alone, so any difference between the
            // labels comes from how the mean was fixed.
            const PeloxRun r = run_program(proc, model + mean + diagram);
            expect_clean_end(r);
            const json* g = graph(r, "PathDiagram");
            ASSERT_NE(g, nullptr) << r.log;
            const json& t = *graph_data(r, *g);
            for (const auto& row : t["rows"])
                labels[k][text(row, t, "NodeId")] = text(row, t, "NodeOutlabel");
            ++k;
        }
        EXPECT_EQ(labels[0].at("visual"), labels[1].at("visual"));
        // *options is the first character, which is zero for the empty string, so the mark is
        // expected there and not under NOFLAGS. The comparison covers the beginning of the label
        // up to the comma, and the variance after it is left open.
        EXPECT_EQ(labels[0].at("visual").rfind(*options ? "(0.00," : "(0.00(fixed),", 0), 0u)
            << labels[0].at("visual");
    }
}

// The standardized solution of a saturated model, the same in any units to
// a few hundred rounding errors of the delta method's products.
constexpr double kSameStandardErrorRel = 1e-10;

// In the standardized solution an exogenous variable's variance is 1 by
// definition: the standardization sets it, not the model, so a free
// variance reads "1" with no mark, never "(fixed)" (which a figure in a
// paper would read as fixed by the user), and no estimate whose standard
// error is missing (no "?" mark and no note about one).  The free
// covariance of the two is an estimate in any units: in units 1e6 times
// larger its standardized value's derivative is 1e-12 in absolute terms,
// not zero; in units 1e6 times smaller the variance's derivatives, 1e12
// times larger, still cancel.
TEST(PathDiagramRun, StandardizedExogenousVarianceIsOneNotFixed) {
    // EXOGCOV is needed so that the covariance of x2 and x3 is drawn and its label can be checked.
    const std::string statements = "path x1 <=== x2 x3;\npathdiagram diagram=standard exogcov;\n";
    auto run_rescaled = [&](const std::string& member, double scale) {
        // The scale function ignores its argument, so all columns are multiplied by the same
        // factor. The new data set goes to the scratch directory, which is then given as the work
        // directory.
        write_rescaled_holzinger(member, [scale](int) { return scale; });
        return run_pelox(
            "--work " + scratch_dir().string() + " " +
            write_program(member + ".pelox",
                          "proc pelox data=" + member + " method=ml;\n" + statements + "run;\n"));
    };
    // Filling the array runs the three programs. The first entry, in the data's own units,
    // supplies the standard error that the others are compared with.
    const struct {
        const char* what;
        PeloxRun run;
    } units[] = {
        {"own units",
         run_program("proc pelox data=holzinger_swineford_1939 method=ml;", statements)},
        {"units 1e6 times larger", run_rescaled("pathdiagram_hs_e6", 1e6)},
        {"units 1e6 times smaller", run_rescaled("pathdiagram_hs_em6", 1e-6)},
    };
    const std::map<std::string, double> own_se =
        by_parameter(units[0].run, {"PATHCovVarsStd"}, "StdErr");
    // Without this entry the at() calls in the loop below would throw instead of reporting a
    // failed check.
    ASSERT_EQ(own_se.count("_Add4"), 1u) << units[0].run.log;
    for (const auto& [what, r] : units) {
        SCOPED_TRACE(what);
        expect_clean_end(r);
        const json* g = graph(r, "PathDiagramStand");
        ASSERT_NE(g, nullptr) << r.log;
        const auto labels = link_labels(*graph_data(r, *g));
        EXPECT_EQ(labels.at("x2->x2"), "1");
        EXPECT_EQ(labels.at("x3->x3"), "1");
        // These four are estimates: two paths, the error variance of x1 and the covariance. None
        // may have lost its standard error or pass for a fixed value.
        for (const char* estimated : {"x2->x1", "x3->x1", "x1->x1", "x2->x3"}) {
            ASSERT_EQ(labels.count(estimated), 1u) << estimated;
            EXPECT_EQ(labels.at(estimated).find('?'), std::string::npos) << estimated;
            EXPECT_EQ(labels.at(estimated).find("fixed"), std::string::npos) << estimated;
        }
        EXPECT_EQ(labels.at("x2->x3"), "0.34**");
        EXPECT_TRUE(messages(r, 1512).empty()) << r.log;
        const std::map<std::string, double> se = by_parameter(r, {"PATHCovVarsStd"}, "StdErr");
        ASSERT_EQ(se.count("_Add4"), 1u) << "the standardized covariance keeps its standard error";
        // The tolerance is relative to the value itself: a standard error of 0.05 may differ by
        // 5e-12.
        EXPECT_NEAR(se.at("_Add4"), own_se.at("_Add4"), kSameStandardErrorRel * own_se.at("_Add4"));
    }
}

// A variance the model fixes keeps its mark in both diagrams; standardized
// it is 1 like a free one, and the mark says who set it.  A fixed loading
// standardized depends on the estimates and shows their marks.
TEST(PathDiagramRun, StandardizedVarianceIsFixedOnlyWhereTheModelFixesIt) {
    const PeloxRun r =
        run_program("proc pelox data=holzinger_swineford_1939 method=ml;",
                    "path x1 <=== x2 x3, visual ===> x4-x6 = 1.0 l5 l6;\n pvar x3 = 2.0;\n"
                    "pathdiagram diagram=all exogcov;\n");
    expect_clean_end(r);
    const json* raw = graph(r, "PathDiagram");
    const json* standardized = graph(r, "PathDiagramStand");
    ASSERT_NE(raw, nullptr) << r.log;
    ASSERT_NE(standardized, nullptr) << r.log;
    const auto raw_labels = link_labels(*graph_data(r, *raw));
    const auto labels = link_labels(*graph_data(r, *standardized));
    // The fixed value 2 is written with its decimals, while a 1 is written bare, as in the other
    // labels.
    EXPECT_EQ(raw_labels.at("x3->x3"), "2.00(fixed)");
    EXPECT_EQ(labels.at("x3->x3"), "1(fixed)");
    EXPECT_EQ(labels.at("x2->x2"), "1");
    EXPECT_EQ(labels.at("visual->visual"), "1");
    EXPECT_EQ(raw_labels.at("visual->x4"), "1(fixed)");
    // Standardizing multiplies the fixed 1 by estimated quantities, so the label must show another
    // value and, having a standard error of its own, stars in place of "(fixed)".
    EXPECT_NE(labels.at("visual->x4"), "1(fixed)");
    EXPECT_NE(labels.at("visual->x4").find("**"), std::string::npos) << labels.at("visual->x4");
}

// Opens in binary so that texts are compared byte for byte. A file that cannot be opened gives an
// empty string, and the searches in it then fail.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The SVG elements of an HTML report.
std::vector<std::string> svgs(const std::string& html) {
    // The 6 is the length of "</svg>", so each piece includes its closing tag.
    std::vector<std::string> out;
    for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1))
        out.push_back(html.substr(at, html.find("</svg>", at) + 6 - at));
    return out;
}

// The observed variables of a rank stand top-down in the order of the data
// set's columns, not of their names: a survey file with the items q1-q3
// before l1-l3 (the nine tests' x1-x6 under those names), whichever factor
// the PATH statement names first.
TEST(PathDiagramRun, IndicatorsStackInTheDataSetsOrder) {
    // Builds a new data file by putting another header over the unchanged rows. The names are
    // chosen so that column order and alphabetical order disagree: q1-q3 come first in the file
    // and l1-l3 first in the alphabet.
    const std::string csv = read_file(source_path("examples/data/holzinger_swineford_1939.csv"));
    const std::string header = csv.substr(0, csv.find('\n'));
    std::string renamed = "\"q1\",\"q2\",\"q3\",\"l1\",\"l2\",\"l3\",\"x7\",\"x8\",\"x9\"" +
                          csv.substr(header.size());
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the program reads it.
    std::ofstream(scratch_dir() / "scales.csv", std::ios::binary) << renamed;
    // The same model with its factors in either order; both must give the same stack.
    for (const char* path : {"qual ===> q1-q3 = 1.0 a2 a3, loyal ===> l1-l3 = 1.0 b2 b3",
                             "loyal ===> l1-l3 = 1.0 b2 b3, qual ===> q1-q3 = 1.0 a2 a3"}) {
        SCOPED_TRACE(path);
        const std::string prog =
            write_program("order.pelox", std::string("proc pelox data=scales method=ml;\npath ") +
                                             path + ";\npathdiagram;\nrun;\n");
        const std::string html = (scratch_dir() / "order.html").string();
        // The heights are taken from the drawing in the HTML report, so the program is asked for
        // one as well.
        const PeloxRun r =
            run_pelox("--html " + html + " --work " + scratch_dir().string() + " " + prog);
        expect_clean_end(r);
        const std::string svg = svgs(read_file(html)).at(0);
        // Each node's name as the text of the SVG, by its height.
        std::vector<std::pair<double, std::string>> nodes;
        for (const char* name : {"q1", "q2", "q3", "l1", "l2", "l3"}) {
            // The name is searched between ">" and "</text>" so that it matches a whole text
            // element. From there the search goes back to the element's opening tag and forward to
            // its y attribute.
            const size_t at = svg.find(std::string(">") + name + "</text>");
            ASSERT_NE(at, std::string::npos) << name;
            const size_t open = svg.rfind("<text", at);
            const size_t y = svg.find(" y=\"", open);
            // Makes sure that the attribute found belongs to this element and not to a later one.
            ASSERT_LT(y, at) << name;
            nodes.emplace_back(std::stod(svg.substr(y + 4)), name);
        }
        // Pairs sort by their first member, the height. In SVG y grows downwards, so the smallest
        // is the topmost.
        std::sort(nodes.begin(), nodes.end());
        std::string order;
        for (const auto& n : nodes) order += n.second + " ";
        EXPECT_EQ(order, "q1 q2 q3 l1 l2 l3 ");
    }
}

TEST(PathDiagramRun, SvgIsTheSameOnEveryRunAndEscapesUserText) {
    const std::string prog = write_program(
        "pathdiagram_svg.pelox",
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;" +
            std::string(kThreeFactor) +
            "pathdiagram title='<b> & \"x\"' diagramlabel='say \"hi\"' label=[visual='Vis&'];\n"
            "run;\n");
    std::vector<std::string> html;
    // Both runs use the same program file but write to reports of their own, so the second does
    // not replace the first.
    for (int k = 0; k < 2; ++k) {
        const std::string file =
            (scratch_dir() / ("report" + std::to_string(k) + ".html")).string();
        const PeloxRun r =
            run_pelox("--html " + file + " --work " + source_path("examples/data") + " " + prog);
        expect_clean_end(r);
        const json* g = graph(r, "PathDiagram");
        ASSERT_NE(g, nullptr) << r.log;
        EXPECT_EQ((*g)["variables"]["_TitleText"], "<b> & \"x\"");
        EXPECT_EQ((*g)["description"], "say \"hi\"");
        html.push_back(read_file(file));
    }
    const std::vector<std::string> first = svgs(html[0]);
    ASSERT_EQ(first.size(), 1u);
    // Compares the drawings alone and not the whole reports.
    EXPECT_EQ(first, svgs(html[1]));
    const std::string& svg = first[0];
    // Each node's label must be the text of an element. The factor visual is looked for under its
    // new label, whose "&" has to appear as an entity.
    for (const char* label :
         {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "textual", "speed", "Vis&amp;"})
        EXPECT_NE(svg.find(std::string(">") + label + "<"), std::string::npos) << label;
    EXPECT_NE(svg.find("&lt;b&gt; &amp; &quot;x&quot;"), std::string::npos);
    // These two searches cover the whole HTML report, so the raw title or label must not appear
    // outside the drawing either.
    EXPECT_EQ(html[0].find("<b> & "), std::string::npos);
    EXPECT_EQ(html[0].find("say \"hi\""), std::string::npos);
}

TEST(PathDiagramRun, NoDiagramWithoutRequest) {
    const PeloxRun r =
        run_program("proc pelox data=holzinger_swineford_1939 method=ml;", "path x1 ===> x4;\n");
    expect_clean_end(r);
    // Some objects may have no name, so its presence is tested before it is read.
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        EXPECT_FALSE(o.contains("name") && o["name"] == "PathDiagram");
}

// Numbers from 1e30 to 1e300 in every output of a step with a path diagram.
// Each label shows its value rounded to the places of its field, in E
// notation where fixed point does not fit; the listing, the HTML report with
// its SVG and the JSON report are written whole.  Run by the sanitizer
// build, these runs check that no number is written past a buffer.
constexpr size_t kLabelValuePlaces = 7;

// The chain x1 -> x4 -> x2, its parameters named, the coefficient of x4 on
// x1 given by `coefficient` ("b1" when free), drawn with every chart.
std::string chain_program(const std::string& data, const std::string& coefficient) {
    // With "b1" the chain has five named parameters. A number in its place fixes the coefficient
    // and leaves four: b2, v1, e4 and e2. The text brings its own "run;", so it goes straight to
    // write_program.
    return "proc pelox data=" + data +
           " method=ml residual plots=all;\n path x1 ===> x4 = " + coefficient +
           ", x4 ===> x2 = b2;\n pvar x1 = v1, x4 = e4, x2 = e2;\n"
           " pathdiagram fitindex=[all];\nrun;\n";
}

// Runs the chain with the listing and an HTML report; expects every link
// labelled with its value (by "From->To"), that label in the diagram's SVG,
// and the largest value in the listing, as it writes it (4 decimals of E
// notation).
PeloxRun expect_shown_everywhere(
    const std::string& work, const std::string& program,
    const std::function<std::map<std::string, double>(const std::map<std::string, double>&)>&
        values_of) {
    const std::string html = (scratch_dir() / "large_values.html").string();
    // The exit code is left to the callers, because one of them expects the step to fail and still
    // write its output.
    const PeloxRun r = run_pelox("--html " + html + " --work " + work + " " +
                                 write_program("large_values.pelox", program));
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const std::string listing = read_file((scratch_dir() / "listing.txt").string());
    const std::string report = read_file(html);
    EXPECT_NE(report.find("</html>"), std::string::npos) << "the HTML report is not whole";
    const json* g = graph(r, "PathDiagram");
    const json* t = g != nullptr ? graph_data(r, *g) : nullptr;
    if (t == nullptr) {
        // The function returns a value, so the fatal ASSERT macros, which return nothing, cannot
        // be used; a failure is added by hand and the function leaves or goes on.
        ADD_FAILURE() << "no path diagram\n" << r.log;
        return r;
    }
    const auto labels = link_labels(*t);
    // The callback turns estimates by parameter name into values by link, since the diagram knows
    // its links by their ends.
    const auto values = values_of(by_parameter(r, {"PATHList", "PATHVarParms"}, "Estimate"));
    double largest = 0;
    for (const auto& [link, value] : values) {
        SCOPED_TRACE(link);
        largest = std::max(largest, std::fabs(value));
        if (labels.count(link) == 0) {
            ADD_FAILURE() << "no label\n" << r.log;
            continue;
        }
        const std::string& label = labels.at(link);
        // Cuts the label at the first mark, be it stars, "?" or "(fixed)", so that the bare number
        // is measured and compared.
        const std::string number = label.substr(0, label.find_first_of("*?("));
        EXPECT_LE(number.size(), kLabelValuePlaces) << label;
        EXPECT_TRUE(shows_rounded(number, value));
        EXPECT_NE(report.find(">" + label + "</text>"), std::string::npos) << "SVG " << label;
    }
    // Takes the power of ten of the largest value, which has to be above zero. For 9.99996e96 the
    // exponent is 96, but four decimals round it to 1.0000E+97, so the exponent goes up by one.
    int e = static_cast<int>(std::floor(std::log10(largest)));
    if (largest / std::pow(10.0, e) >= 9.99995) ++e;  // rounds to 1.0000E+(e+1)
    EXPECT_NE(listing.find("E+" + std::to_string(e)), std::string::npos) << "E+" << e;
    return r;
}

TEST(PathDiagramRun, DataNearTheLargestAcceptedAreShownInEveryOutput) {
    // Values to about 1e49 (data.md accepts them below 1e50): variances to
    // about 1e96.
    for (int k : {30, 40, 48}) {
        SCOPED_TRACE("data in units of 1e" + std::to_string(k));
        const std::string member = "large_" + std::to_string(k);
        write_rescaled_holzinger(member, [k](int) { return std::pow(10.0, k); });
        const PeloxRun r = expect_shown_everywhere(
            scratch_dir().string(), chain_program(member, "b1"), [k](auto est) {
                // The callback gets its own copy of the map, in which asking for an absent name
                // adds a zero; checking the size first shows such a gap.
                EXPECT_EQ(est.size(), 5u);
                // A variance grows with the square of the units. That of x1 is about 1.36 in the
                // data's own units, so in units of 1e48 it is about 1.36e96, just above the bound.
                EXPECT_GT(est["v1"], std::pow(10.0, 2 * k));
                return std::map<std::string, double>{{"x1->x4", est["b1"]},
                                                     {"x4->x2", est["b2"]},
                                                     {"x1->x1", est["v1"]},
                                                     {"x4->x4", est["e4"]},
                                                     {"x2->x2", est["e2"]}};
            });
        expect_clean_end(r);
    }
}

TEST(PathDiagramRun, FixedCoefficientsTypedLargeAreShownInEveryOutput) {
    // A mistyped exponent (1e40 for 1.40): the start values cannot be
    // evaluated and the optimization fails, but the step's output, diagram
    // and all, shows the values it has: the implied variance of x4 with the
    // square of the coefficient, to 1e300.
    for (const char* coefficient : {"1e30", "-4.2e40", "1e100", "-1e150"}) {
        SCOPED_TRACE(coefficient);
        const double b1 = std::stod(coefficient);
        const PeloxRun r = expect_shown_everywhere(
            source_path("examples/data"), chain_program("holzinger_swineford_1939", coefficient),
            [b1](auto est) {
                // The fixed coefficient is not among the named estimates, so four remain and b1 is
                // put in from the program's own text.
                EXPECT_EQ(est.size(), 4u);
                // The variance of x4 is of the order of the coefficient squared times the variance
                // of x1. For -1e150 that is about 1e300, still below the largest double of about
                // 1.8e308.
                EXPECT_GT(est["e4"], b1 * b1 / 10);
                return std::map<std::string, double>{{"x1->x4", b1},
                                                     {"x4->x2", est["b2"]},
                                                     {"x1->x1", est["v1"]},
                                                     {"x4->x4", est["e4"]},
                                                     {"x2->x2", est["e2"]}};
            });
        // The step reports its failure in both the exit code and the optimization status, although
        // its outputs were written whole.
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_FAIL");
    }
}

}  // namespace
}  // namespace pelox::test
