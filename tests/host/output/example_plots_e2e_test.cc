// The charts of the example programs as their HTML reports draw them: axes
// at round ticks that hold every point and bar, and path diagrams whose
// labels overlap no node and no other label.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/host/output/svg_geometry.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

using nlohmann::json;

// Pixels are written with one decimal.
constexpr double kPixel = 0.051;
// Bar widths and edges read back from pixels: within this fraction of a bar.
constexpr double kBarReadBack = 0.01;

struct DrawnGraph {
    json graph;
    json data;  // the data object the graph names
    std::string svg;
};

// Runs a program with an HTML report: its graphs, each with the drawing the
// report holds for it.
std::vector<DrawnGraph> drawn_graphs(const std::string& program, const std::string& name,
                                     const std::string& work = "examples/data") {
    const std::string html = (scratch_dir() / (name + ".html")).string();
    const PeloxRun r = run_pelox("--work " + source_path(work) + " --html " + html + " " + program);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const std::vector<std::string> drawings = svg_drawings(read_file(html));
    std::vector<DrawnGraph> out;
    const json& objects = r.json["steps"][0]["output"]["objects"];
    for (const json& o : objects) {
        if (o["type"] != "graph") continue;
        DrawnGraph g{o, json(), out.size() < drawings.size() ? drawings[out.size()] : ""};
        for (const json& d : objects)
            if (d["type"] == "data_object" && d["id"] == o["data_refs"][0]["id"]) g.data = d;
        out.push_back(std::move(g));
    }
    EXPECT_EQ(out.size(), drawings.size()) << "one drawing for each graph";
    return out;
}

bool template_has(const DrawnGraph& g, const std::string& word) {
    return g.graph["template"].get<std::string>().find(word) != std::string::npos;
}

// One axis as drawn: its tick labels, their values and the positions of
// their tick marks (the line drawn before each label) along the axis.
struct Axis {
    std::vector<std::string> labels;
    std::vector<double> values, at;
    double lo() const { return std::min(at.front(), at.back()); }
    double hi() const { return std::max(at.front(), at.back()); }
};

Axis axis_of(const std::vector<SvgElement>& elements, const std::string& cls) {
    Axis a;
    for (size_t k = 1; k < elements.size(); ++k) {
        const SvgElement& e = elements[k];
        if (!e.has("class") || e.attrs.at("class") != cls) continue;
        const SvgElement& mark = elements[k - 1];
        EXPECT_EQ(mark.tag, "line") << "a mark before the tick label " << e.text;
        a.labels.push_back(e.text);
        a.values.push_back(std::stod(e.text));
        a.at.push_back(cls == "x-tick" ? mark.num("x1") : mark.num("y1"));
    }
    return a;
}

bool is_round(double step) {
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (std::fabs(mantissa - m) < kBarReadBack * m) return true;
    return false;
}

// A histogram: round ticks from the least to the largest value or beyond,
// bars inside them with round widths and edges, their counts adding up to
// the values drawn.
void check_histogram(const DrawnGraph& g) {
    const std::vector<SvgElement> elements = svg_elements(g.svg);
    const Axis x = axis_of(elements, "x-tick");
    ASSERT_EQ(tick_faults(x.labels), std::vector<std::string>{});
    const int c = column(g.data, template_has(g, "CaseResidual") ? "MDistResidual" : "Residual");
    ASSERT_GE(c, 0);
    int values = 0;
    for (const json& row : g.data["rows"]) {
        if (!row[c].is_number()) continue;
        ++values;
        EXPECT_LE(x.values.front(), row[c].get<double>());
        EXPECT_GE(x.values.back(), row[c].get<double>());
    }
    const double per_unit = (x.at.back() - x.at.front()) / (x.values.back() - x.values.front());
    int counted = 0;
    for (size_t k = 0; k < elements.size(); ++k) {
        const SvgElement& bar = elements[k];
        if (bar.tag != "rect" || !bar.has("fill") || bar.attrs.at("fill") != "#9db8d9") continue;
        EXPECT_GE(bar.num("x"), x.lo() - kPixel);
        EXPECT_LE(bar.num("x") + bar.num("width"), x.hi() + kPixel);
        const double width = bar.num("width") / per_unit;
        EXPECT_TRUE(is_round(width)) << width;
        const double edge = x.values.front() + (bar.num("x") - x.at.front()) / per_unit;
        EXPECT_NEAR(edge / width, std::round(edge / width), kBarReadBack) << edge;
        if (k + 1 < elements.size() && elements[k + 1].tag == "text" &&
            !elements[k + 1].has("class"))
            counted += std::stoi(elements[k + 1].text);
    }
    EXPECT_EQ(counted, values);
}

// A scatter plot: round ticks on both axes, every point between the end
// ticks.
void check_scatter(const DrawnGraph& g) {
    const std::vector<SvgElement> elements = svg_elements(g.svg);
    const Axis x = axis_of(elements, "x-tick"), y = axis_of(elements, "y-tick");
    ASSERT_EQ(tick_faults(x.labels), std::vector<std::string>{});
    ASSERT_EQ(tick_faults(y.labels), std::vector<std::string>{});
    int points = 0;
    for (const SvgElement& e : elements) {
        if (e.tag != "circle") continue;
        ++points;
        EXPECT_GE(e.num("cx"), x.lo() - kPixel);
        EXPECT_LE(e.num("cx"), x.hi() + kPixel);
        EXPECT_GE(e.num("cy"), y.lo() - kPixel);
        EXPECT_LE(e.num("cy"), y.hi() + kPixel);
    }
    EXPECT_GT(points, 0);
}

// Every rule a reader of a path diagram relies on: no label over a node or
// another label, no link through a node it does not join or across a loop
// (the drawing keeps clear); each link's label nearer its own link than any
// other link or label and clear of every line, each loop clear of every
// arrowhead, and the names and outlabels of the nodes clear of every link
// (it reads right).
void expect_diagram_keeps_clear(const std::string& svg) {
    EXPECT_EQ(diagram_overlaps(svg), std::vector<std::string>{}) << svg;
    EXPECT_EQ(diagram_crossings(svg), std::vector<std::string>{}) << svg;
}

void expect_diagram_reads_right(const std::string& svg) {
    expect_diagram_keeps_clear(svg);
    EXPECT_EQ(diagram_label_faults(svg), std::vector<std::string>{}) << svg;
    EXPECT_EQ(diagram_loop_faults(svg), std::vector<std::string>{}) << svg;
    EXPECT_EQ(diagram_node_label_faults(svg), std::vector<std::string>{}) << svg;
}

// The named latent variable (an ellipse) stands beyond every observed
// variable (a rectangle) on one side, every other latent variable on the
// other.
void expect_beyond_the_observed(const std::string& svg, const std::string& name) {
    const std::vector<SvgElement> elements = svg_elements(svg);
    std::map<std::string, Extent> latent;
    Extent observed{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (size_t k = 0; k + 1 < elements.size(); ++k) {
        const SvgElement& e = elements[k];
        if (!e.has("data-node") || (e.tag != "ellipse" && e.tag != "rect")) continue;
        const Extent x = shape_extent(e);
        if (e.tag == "ellipse") {
            latent[elements[k + 1].text] = x;  // the node's name follows its shape
        } else {
            observed.left = std::min(observed.left, x.left);
            observed.right = std::max(observed.right, x.right);
        }
    }
    ASSERT_EQ(latent.count(name), 1u) << svg;
    const bool right = latent[name].left > observed.right;
    EXPECT_TRUE(right || latent[name].right < observed.left) << name << " among the observed";
    for (const auto& [other, x] : latent) {
        if (other == name) continue;
        EXPECT_TRUE(right ? x.right < observed.left : x.left > observed.right)
            << other << " is not on the other side of the observed variables from " << name;
    }
}

// A linear growth model with covariates of the growth factors and of each
// wave, on lavaan's Demo.growth data.
const char* const kGrowthModel =
    "proc pelox data=growth method=ml meanstr;\n"
    "   path i ===> t1-t4 = 1.0 1.0 1.0 1.0, s ===> t1-t4 = 0.0 1.0 2.0 3.0,\n"
    "        i <=== x1 x2, s <=== x1 x2,\n"
    "        t1 <=== c1, t2 <=== c2, t3 <=== c3, t4 <=== c4;\n"
    "   pcov i s;\n"
    "   mean t1-t4 = 0.0 0.0 0.0 0.0, i s = mi ms;\n";

// The centres of the named node shapes (their name follows the shape).
std::map<std::string, std::pair<double, double>> node_centres(const std::string& svg) {
    const std::vector<SvgElement> elements = svg_elements(svg);
    std::map<std::string, std::pair<double, double>> out;
    for (size_t k = 0; k + 1 < elements.size(); ++k) {
        const SvgElement& e = elements[k];
        if (!e.has("data-node") || (e.tag != "ellipse" && e.tag != "rect")) continue;
        const Extent x = shape_extent(e);
        out[elements[k + 1].text] = {(x.left + x.right) / 2, (x.top + x.bottom) / 2};
    }
    return out;
}

// Each list of names stands in one column, top-down in that order.
void expect_columns_in_order(const std::string& svg,
                             const std::vector<std::vector<std::string>>& columns) {
    const auto at = node_centres(svg);
    for (const std::vector<std::string>& column : columns) {
        for (size_t k = 1; k < column.size(); ++k) {
            ASSERT_EQ(at.count(column[k - 1]) + at.count(column[k]), 2u) << svg;
            const auto& [x0, y0] = at.at(column[k - 1]);
            const auto& [x1, y1] = at.at(column[k]);
            EXPECT_NEAR(x1, x0, 1.0) << column[k] << " not in the column of " << column[k - 1];
            EXPECT_LT(y0, y1) << column[k - 1] << " not above " << column[k];
        }
    }
}

// The number of pairs of straight links (<line>) that cross away from
// their ends.
int straight_link_crossings(const std::string& svg) {
    struct Segment {
        double x1, y1, x2, y2;
    };
    std::vector<Segment> lines;
    for (const SvgElement& e : svg_elements(svg))
        if (e.tag == "line" && e.has("data-link"))
            lines.push_back({e.num("x1"), e.num("y1"), e.num("x2"), e.num("y2")});
    const auto side = [](const Segment& s, double x, double y) {
        const double c = (s.x2 - s.x1) * (y - s.y1) - (s.y2 - s.y1) * (x - s.x1);
        return c > 0 ? 1 : c < 0 ? -1 : 0;
    };
    // Crossings near an end are the meeting of two links at one node.
    const auto near_end = [](const Segment& s, const Segment& t) {
        for (const auto& [ax, ay] : {std::pair{s.x1, s.y1}, std::pair{s.x2, s.y2}})
            for (const auto& [bx, by] : {std::pair{t.x1, t.y1}, std::pair{t.x2, t.y2}})
                if (std::hypot(ax - bx, ay - by) < 60.0) return true;
        return false;
    };
    int n = 0;
    for (size_t a = 0; a < lines.size(); ++a)
        for (size_t b = a + 1; b < lines.size(); ++b) {
            const Segment &s = lines[a], &t = lines[b];
            if (!near_end(s, t) && side(s, t.x1, t.y1) * side(s, t.x2, t.y2) < 0 &&
                side(t, s.x1, s.y1) * side(t, s.x2, s.y2) < 0)
                ++n;
        }
    return n;
}

TEST(ExamplePlots, DiagramsKeepIndicatorsAndWavesInTheirOrder) {
    const std::string growth = std::string(kGrowthModel) + "   pathdiagram;\nrun;\n";
    const std::string democracy =
        "proc pelox data=political_democracy method=ml vardef=n;\n"
        "   path ind60 ===> x1-x3 = 1.0 l2 l3, dem60 ===> y1-y4 = 1.0 l5 l6 l7,\n"
        "        dem65 ===> y5-y8 = 1.0 l9 l10 l11, dem60 <=== ind60, dem65 <=== ind60 dem60;\n"
        "   pcov y1 y5, y2 y4, y2 y6, y3 y7, y4 y8, y6 y8;\n"
        "   pathdiagram diagram=standard;\n"
        "run;\n";
    const std::string bifactor =
        "proc pelox data=holzinger_swineford_1939 method=ml;\n"
        "   path g ===> x1-x9, visual ===> x1-x3, textual ===> x4-x6, speed ===> x7-x9;\n"
        "   pvar g visual textual speed = 1.0 1.0 1.0 1.0;\n"
        "   pcov g visual = 0.0, g textual = 0.0, g speed = 0.0, visual textual = 0.0,\n"
        "        visual speed = 0.0, textual speed = 0.0;\n"
        "   pathdiagram diagram=standard;\n"
        "run;\n";
    struct Case {
        const char* name;
        const char* work;
        std::string program;
        std::vector<std::vector<std::string>> columns;
        std::vector<std::pair<std::string, std::string>> left_of;
    };
    const std::vector<Case> cases = {
        {"democracy_in_order",
         "tests/estimate/data",
         democracy,
         {{"x1", "x2", "x3"}, {"y1", "y2", "y3", "y4"}, {"y5", "y6", "y7", "y8"}},
         {{"ind60", "dem60"}, {"dem60", "dem65"}}},
        {"bifactor_in_order",
         "examples/data",
         bifactor,
         {{"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"}, {"visual", "textual", "speed"}},
         {}},
        // A growth model reads wave by wave: the waves in a column, each
        // time-varying covariate beyond its wave, the growth factors before.
        {"growth_in_order",
         "tests/output/pathdiagram/data",
         growth,
         {{"t1", "t2", "t3", "t4"}, {"c1", "c2", "c3", "c4"}},
         {{"i", "t1"}, {"s", "t1"}, {"t1", "c1"}, {"x1", "i"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = write_program(std::string(c.name) + ".pelox", c.program);
        const std::vector<DrawnGraph> drawn = drawn_graphs(program, c.name, c.work);
        ASSERT_EQ(drawn.size(), 1u);
        const std::string& svg = drawn.front().svg;
        expect_diagram_reads_right(svg);
        expect_columns_in_order(svg, c.columns);
        const auto at = node_centres(svg);
        for (const auto& [a, b] : c.left_of) {
            ASSERT_EQ(at.count(a) + at.count(b), 2u) << svg;
            EXPECT_LT(at.at(a).first, at.at(b).first) << a << " not left of " << b;
        }
    }
    // Two waves of democracy measured by their own indicators: no straight
    // link crosses another.
    const std::string program = write_program("democracy_crossings.pelox", democracy);
    EXPECT_EQ(straight_link_crossings(
                  drawn_graphs(program, "democracy_crossings", "tests/estimate/data").front().svg),
              0);
}

TEST(ExamplePlots, ChartAxesAreRoundAndHoldTheData) {
    for (const char* example : {"residuals", "case_diagnostics"}) {
        int charts = 0;
        for (const DrawnGraph& g :
             drawn_graphs(source_path(std::string("examples/") + example + ".pelox"), example)) {
            SCOPED_TRACE(std::string(example) + " " + g.graph["name"].get<std::string>());
            if (template_has(g, "PathDiagram")) continue;
            ++charts;
            if (template_has(g, "Histogram"))
                check_histogram(g);
            else
                check_scatter(g);
        }
        EXPECT_GT(charts, 0) << example;
    }
}

// The examples that draw path diagrams, and the three-factor model drawn in
// the other arrangements and with the options that add nodes and labels.
TEST(ExamplePlots, DiagramLabelsOverlapNoNodeAndNoOtherLabel) {
    const std::string three_factor =
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
        "   var x1-x9;\n"
        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = 1.0 l8 l9;\n";
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"path_diagram", source_path("examples/path_diagram.pelox")},
        {"case_diagnostics", source_path("examples/case_diagnostics.pelox")},
        {"variants",
         write_program("diagram_variants.pelox",
                       three_factor + "pathdiagram arrange=grip exogcov;\n"
                                      "pathdiagram arrange=groupedflow exogcov useerrors;\n"
                                      "pathdiagram parmnames variances=label exogcov;\n"
                                      "run;\n")}};
    for (const auto& [name, program] : programs) {
        int diagrams = 0;
        for (const DrawnGraph& g : drawn_graphs(program, name)) {
            if (!template_has(g, "PathDiagram")) continue;
            ++diagrams;
            SCOPED_TRACE(name + " " + g.graph["name"].get<std::string>());
            expect_diagram_reads_right(g.svg);
        }
        EXPECT_GT(diagrams, 0) << name;
    }
}

// The diagrams of models whose layouts once misled: in the political
// democracy model a path ran through a factor it does not join (dem60 → y3
// read as dem65 → y3) and another through its own node's variance loop,
// loops sat on the ends of covariances; the general factor of a bifactor
// model crossed the specific factors beside it, its labels piled up; the
// intercept paths from the constant ran through a factor; and the diagrams
// of two groups did not say which group each one shows.  Then the models
// whose labels read as other paths' values: in a serial mediation the
// label of X → Y stood on the M1 → M2 arrow and that of M1 → M2 across
// X → Y; in lavaan's political democracy model the loading dem65 → y7 and
// the covariance y3 ↔ y7 swapped places the same way; the variance loops of
// a second-order and of a MIMIC model stood on the arrowheads of the paths
// arriving at their factors; and the means and variances under the nodes
// of a growth model were crossed by the paths arriving from below (an
// arrowhead on the 8 of 0.58 read 0.5B).  No link runs through a node it
// does not join or crosses a loop, no label overlaps a node or another
// label, each group's title names its group, and the same program gives
// the same drawing, and the diagrams read right.  The bifactor model is
// drawn in every arrangement, with and without the covariances of its
// factors: once the label of textual → x6 stood nearer g → x5 than its own
// link, where g stood among the specific factors and its nine paths
// crossed theirs.
TEST(ExamplePlots, DiagramsThatOnceMisledReadRight) {
    const std::string hs = "proc pelox data=holzinger_swineford_1939 method=ml;\n";
    const std::string growth = kGrowthModel;
    struct Case {
        const char* name;
        const char* work;
        std::string program;
        std::vector<std::string> titles;  // of the diagrams, in order; empty: not checked
        // In a ranked layout this latent variable stands on one side of the
        // observed variables and the other latent variables on the other.
        const char* beyond = nullptr;
    };
    const std::vector<Case> cases = {
        {"political_democracy",
         "tests/estimate/data",
         "proc pelox data=political_democracy method=ml vardef=n;\n"
         "   path ind60 ===> x1-x3 = 1.0, dem60 ===> y1-y4 = 1.0, dem65 ===> y5-y8 = 1.0,\n"
         "        ind60 ===> dem60 = a, dem60 ===> dem65 = b, ind60 ===> dem65 = c;\n"
         "   pcov y1 y5, y2 y4, y2 y6, y3 y7, y4 y8, y6 y8;\n"
         "   pathdiagram;\n"
         "   pathdiagram arrange=flow diagram=standard;\n"
         "run;\n",
         {}},
        {"bifactor",
         "examples/data",
         hs + "   path g ===> x1-x9, visual ===> x1-x3, textual ===> x4-x6, speed ===> x7-x9;\n"
              "   pvar g = 1.0, visual = 1.0, textual = 1.0, speed = 1.0;\n"
              "   pcov g visual = 0.0, g textual = 0.0, g speed = 0.0, visual textual = 0.0,\n"
              "        visual speed = 0.0, textual speed = 0.0;\n"
              "   pathdiagram diagram=standard;\n"
              "   pathdiagram diagram=standard exogcov;\n"
              "   pathdiagram arrange=groupedflow;\n"
              "   pathdiagram arrange=grip;\n"
              "   pathdiagram arrange=grip exogcov;\n"
              "run;\n",
         {"Standardized Solution", "Standardized Solution", "Unstandardized Solution",
          "Unstandardized Solution", "Unstandardized Solution"},
         "g"},
        {"intercept_paths",
         "examples/data",
         hs + "   path visual ===> x1-x3 = 1.0, textual ===> x4-x6 = 1.0, speed ===> x7-x9 = 1.0;\n"
              "   mean x1-x9;\n"
              "   pathdiagram means=path exogcov;\n"
              "run;\n",
         {}},
        {"two_groups",
         "examples/data",
         "proc pelox method=ml;\n"
         "   group 1 / label='first half' data=holzinger_swineford_first_half;\n"
         "   group 2 / label='second half' data=holzinger_swineford_second_half;\n"
         "   model 1 / group=1;\n"
         "      path visual ===> x1-x3 = 1.0, textual ===> x4-x6 = 1.0, speed ===> x7-x9 = 1.0;\n"
         "   model 2 / group=2;\n"
         "      path visual ===> x1-x3 = 1.0, textual ===> x4-x6 = 1.0, speed ===> x7-x9 = 1.0;\n"
         "   pathdiagram exogcov;\n"
         "run;\n",
         {"Model 1. Group 1 first half---Unstandardized Solution",
          "Model 2. Group 2 second half---Unstandardized Solution"}},
        {"serial_mediation", "tests/output/pathdiagram/data",
         "proc pelox data=serial_mediation method=ml;\n"
         "   path M1 <=== X, M2 <=== M1, M2 <=== X, Y <=== M2, Y <=== M1, Y <=== X;\n"
         "   pathdiagram diagram=standard;\n"
         "run;\n"},
        {"political_democracy_equal_loadings", "tests/estimate/data",
         "proc pelox data=political_democracy method=ml;\n"
         "   path ind60 ===> x1-x3 = 1.0 l2 l3, dem60 ===> y1-y4 = 1.0 a b c,\n"
         "        dem65 ===> y5-y8 = 1.0 a b c,\n"
         "        dem60 <=== ind60, dem65 <=== ind60, dem65 <=== dem60;\n"
         "   pcov y1 y5, y2 y4, y2 y6, y3 y7, y4 y8, y6 y8;\n"
         "   pathdiagram;\n"
         "run;\n"},
        {"second_order", "examples/data",
         "proc pelox data=holzinger_swineford_1939 method=ml;\n"
         "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
         "        speed ===> x7-x9 = 1.0 l8 l9, g ===> visual textual speed = 1.0 g2 g3;\n"
         "   pathdiagram diagram=[unstandard standard];\n"
         "run;\n"},
        {"mimic", "tests/output/pathdiagram/data",
         "proc pelox data=hs_full method=ml;\n"
         "   var x1-x9 sex ageyr grade;\n"
         "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
         "        speed ===> x7-x9 = 1.0 l8 l9, visual textual speed <=== sex ageyr grade;\n"
         "   pcov visual textual speed;\n"
         "   pathdiagram;\n"
         "run;\n"},
        {"growth", "tests/output/pathdiagram/data", growth + "   pathdiagram;\nrun;\n"},
        {"growth_flow", "tests/output/pathdiagram/data",
         growth + "   pathdiagram arrange=flow;\nrun;\n"},
    };
    for (const Case& c : cases) {
        const std::string program = write_program(std::string(c.name) + ".pelox", c.program);
        const std::vector<DrawnGraph> drawn = drawn_graphs(program, c.name, c.work);
        // The small form draws only the first program a second time: a
        // repeat runs the same code on the same input.
        const bool repeat = !small_form() || &c == &cases.front();
        const std::vector<DrawnGraph> again =
            repeat ? drawn_graphs(program, std::string(c.name) + "_again", c.work) : drawn;
        ASSERT_EQ(drawn.size(), again.size());
        std::vector<std::string> titles;
        for (size_t k = 0; k < drawn.size(); ++k) {
            const DrawnGraph& g = drawn[k];
            if (!template_has(g, "PathDiagram")) continue;
            SCOPED_TRACE(std::string(c.name) + " " + g.graph["name"].get<std::string>());
            expect_diagram_reads_right(g.svg);
            if (c.beyond != nullptr && g.graph["variables"]["_pdalg"] != "grip")
                expect_beyond_the_observed(g.svg, c.beyond);
            EXPECT_EQ(g.svg, again[k].svg) << "the same program, the same drawing";
            // The title is the drawing's first text.
            for (const SvgElement& e : svg_elements(g.svg)) {
                if (e.tag != "text") continue;
                titles.push_back(e.text);
                break;
            }
        }
        EXPECT_FALSE(titles.empty()) << c.name;
        if (!c.titles.empty()) EXPECT_EQ(titles, c.titles);
    }
}

}  // namespace
}  // namespace pelox::test
