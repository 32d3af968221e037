// The path-diagram renderer on small diagrams built in-process: every
// layout, the links it leaves out or keeps out of the layout, escaping, and
// identical bytes for identical input.
#include "host/output/path_diagram_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/host/output/svg_geometry.h"

namespace pelox::host::output {
namespace {

const char* const kColumns[] = {"NodeId",   "NodeShape", "NodeLabel",   "NodeOutlabel",
                                "NodeSize", "LinkId",    "FromId",      "ToId",
                                "LinkDir",  "LinkLabel", "LinkPriority"};

struct Fixture {
    Document doc;
    Table table;
    Graph graph;

    explicit Fixture(const std::string& algorithm, const std::string& title = "A title") {
        table.id = 1;
        table.name = "PathDiagramData";
        for (const char* c : kColumns) {
            Column col;
            col.name = c;
            table.columns.push_back(col);
        }
        doc.data_objects.push_back(&table);
        graph.id = 2;
        graph.name = "PathDiagram";
        graph.template_name = "Vetr.Pelox.Graphics.PathDiagram";
        graph.data_refs.push_back(DataRef{1, "PathDiagramData"});
        graph.vars.push_back({"_pdalg", Value::of_text(algorithm)});
        graph.vars.push_back({"_TitleText", Value::of_text(title)});
        graph.vars.push_back({"FitStatLab1", Value::of_text("Chi-sq")});
        graph.vars.push_back({"FitStatVal1", Value::of_text("85.02")});
    }
    void node(const std::string& id, const std::string& shape, const std::string& label,
              const std::string& outlabel = "", double size = 2.0) {
        table.rows.push_back({Value::of_text(id), Value::of_text(shape), Value::of_text(label),
                              Value::of_text(outlabel), Value::of_double(size), Value::of_text(""),
                              Value::of_text(""), Value::of_text(""), Value::of_text(""),
                              Value::of_text(""), Value{}});
    }
    void link(const std::string& from, const std::string& to, const std::string& dir,
              const std::string& label, double priority) {
        table.rows.push_back({Value::of_text(""), Value::of_text(""), Value::of_text(""),
                              Value::of_text(""), Value{}, Value::of_text("Link"),
                              Value::of_text(from), Value::of_text(to), Value::of_text(dir),
                              Value::of_text(label), Value::of_double(priority)});
    }
    // A factor f with loadings on y1 and y2, variances and a covariance
    // drawn without shaping the layout.
    void small_model() {
        node("y1", "rectangle", "y1", "(,0.5)");
        node("y2", "rectangle", "y2");
        node("f", "oval", "f");
        link("f", "y1", "To", "1(fixed)", 1);
        link("f", "y2", "To", "0.55**", 1);
        link("f", "f", "Both", "0.81**", 1);
        link("y1", "y2", "Both", "0.10", 2);
    }
    std::string svg() const { return render_path_diagram_svg(graph, doc); }
};

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// Well-formed for an XML reader: every tag closed in order, and no '<' or
// bare '&' in text.
bool well_formed_path_diagram_svg(const std::string& s) {
    std::vector<std::string> open;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '&') {
            const size_t semi = s.find(';', i);
            if (semi == std::string::npos || semi - i > 6) return false;
            i = semi + 1;
            continue;
        }
        if (s[i] != '<') {
            ++i;
            continue;
        }
        const size_t end = s.find('>', i);
        if (end == std::string::npos) return false;
        std::string tag = s.substr(i + 1, end - i - 1);
        if (tag.find('<') != std::string::npos) return false;
        if (!tag.empty() && tag[0] == '/') {
            if (open.empty() || open.back() != tag.substr(1)) return false;
            open.pop_back();
        } else if (tag.empty() || tag.back() != '/') {
            open.push_back(tag.substr(0, tag.find(' ')));
        }
        i = end + 1;
    }
    return open.empty();
}

TEST(PathDiagramSvg, EveryLayoutDrawsEveryNodeAndLabel) {
    for (const char* algorithm : {"flow", "groupedflow", "grip", "fix"}) {
        SCOPED_TRACE(algorithm);
        Fixture f(algorithm);
        f.small_model();
        const std::string svg = f.svg();
        EXPECT_TRUE(well_formed_path_diagram_svg(svg)) << svg;
        EXPECT_EQ(count(svg, "<rect x=\"") - 1, 2) << "two observed nodes beside the background";
        EXPECT_EQ(count(svg, "<ellipse"), 1);
        for (const char* text : {">y1<", ">y2<", ">f<", ">(,0.5)<", ">1(fixed)<", ">0.55**<",
                                 ">0.81**<", ">0.10<", ">A title<", ">Chi-sq<", ">85.02<"})
            EXPECT_NE(svg.find(text), std::string::npos) << text;
        EXPECT_EQ(count(svg, "stroke-dasharray"), 1) << "the priority-2 link";
        EXPECT_EQ(svg, f.svg()) << "identical input, identical bytes";
    }
}

// Crowded diagrams in every layout: no label overlaps a node or another
// label.  The first is the structural model of three factors, whose nodes
// the spring layout once packed so close that a covariance label lay
// hidden between two of them.  Where the layout leaves room, the labels
// also read as their own links', the loops stand clear of the arrowheads
// and the outlabels of the links: not on the fixed grid, which moves no
// node out of a label's way, nor where fifteen covariances join six nodes
// and leave no place beside one that no other crosses.
TEST(PathDiagramSvg, LabelsStandClearOfNodesAndOtherLabels) {
    struct Crowd {
        const char* name;
        void (*build)(Fixture&);
        std::vector<std::string> readable;  // the layouts held to the reading rules
    };
    const std::vector<std::string> ranked_and_springs = {"flow", "groupedflow", "grip"};
    const Crowd crowds[] = {
        {"three_covarying_factors",
         [](Fixture& f) {
             for (const char* id : {"speed", "textual", "visual"}) f.node(id, "oval", id, "", 3.0);
             f.link("speed", "textual", "Both", "0.17**", 1);
             f.link("speed", "visual", "Both", "0.26**", 1);
             f.link("textual", "visual", "Both", "0.41**", 1);
             for (const char* id : {"speed", "textual", "visual"})
                 f.link(id, id, "Both", "0.39**", 1);
         },
         {"flow", "groupedflow", "grip", "fix"}},
        {"one_factor_eight_tests_with_errors",
         [](Fixture& f) {
             f.node("f", "oval", "factor");
             f.link("f", "f", "Both", "1(fixed)", 1);
             for (int k = 1; k <= 8; ++k) {
                 const std::string y = "y" + std::to_string(k), e = "e" + std::to_string(k);
                 f.node(y, "rectangle", y, "(,0." + std::to_string(k) + ")");
                 f.node(e, "oval", "e", "", 1.0);
                 f.link("f", y, "To", "l" + std::to_string(k) + "= 0.5" + std::to_string(k) + "**",
                        1);
                 f.link(e, y, "To", "1", 1);
                 f.link(e, e, "Both", "0.3" + std::to_string(k) + "**", 1);
             }
             f.link("y1", "y8", "Both", "0.12", 2);
             f.link("e2", "e7", "Both", "-0.05*", 1);
         },
         ranked_and_springs},
        {"every_pair_covaries",
         [](Fixture& f) {
             const std::vector<std::string> ids = {"a", "bb", "ccc", "dddd", "e", "f"};
             for (const std::string& id : ids) f.node(id, "rectangle", id);
             for (size_t i = 0; i < ids.size(); ++i) {
                 f.link(ids[i], ids[i], "Both", "1.00**", 1);
                 for (size_t j = i + 1; j < ids.size(); ++j)
                     f.link(ids[i], ids[j], "Both", "cov" + ids[i] + ids[j] + "= 0.25**", 1);
             }
         },
         {}},
    };
    for (const Crowd& crowd : crowds) {
        for (const char* algorithm : {"flow", "groupedflow", "grip", "fix"}) {
            SCOPED_TRACE(std::string(crowd.name) + " " + algorithm);
            Fixture f(algorithm);
            crowd.build(f);
            const std::string svg = f.svg();
            EXPECT_EQ(test::diagram_overlaps(svg), std::vector<std::string>{}) << svg;
            EXPECT_EQ(test::diagram_crossings(svg), std::vector<std::string>{}) << svg;
            if (std::find(crowd.readable.begin(), crowd.readable.end(), algorithm) ==
                crowd.readable.end())
                continue;
            EXPECT_EQ(test::diagram_label_faults(svg), std::vector<std::string>{}) << svg;
            EXPECT_EQ(test::diagram_loop_faults(svg), std::vector<std::string>{}) << svg;
            EXPECT_EQ(test::diagram_node_label_faults(svg), std::vector<std::string>{}) << svg;
        }
    }
}

TEST(PathDiagramSvg, FixLaysTheNodesOnAGrid) {
    Fixture f("fix");
    for (int k = 0; k < 5; ++k) f.node("v" + std::to_string(k), "rectangle", "v");
    const std::string svg = f.svg();
    // Five nodes in a 3-column grid: two rows of distinct y, three columns of distinct x.
    std::vector<std::string> xs, ys;
    for (size_t at = svg.find("<rect x=\"", 1); at != std::string::npos;
         at = svg.find("<rect x=\"", at + 1)) {
        const size_t x0 = at + 9, y0 = svg.find("y=\"", at) + 3;
        xs.push_back(svg.substr(x0, svg.find('"', x0) - x0));
        ys.push_back(svg.substr(y0, svg.find('"', y0) - y0));
    }
    xs.erase(xs.begin());  // the background
    ys.erase(ys.begin());
    ASSERT_EQ(xs.size(), 5u);
    EXPECT_EQ(xs[0], xs[3]);
    EXPECT_EQ(xs[1], xs[4]);
    EXPECT_NE(xs[0], xs[1]);
    EXPECT_EQ(ys[0], ys[2]);
    EXPECT_NE(ys[0], ys[3]);
}

// The x coordinate of the centre of the shape drawn right before a label.
double centre_x(const std::string& svg, const std::string& label) {
    const size_t at = svg.find(">" + label + "<");
    const size_t shape = std::max(svg.rfind("<rect x=\"", at), svg.rfind("<ellipse cx=\"", at));
    if (svg.compare(shape, 9, "<ellipse ") == 0) return std::stod(svg.substr(shape + 13));
    const size_t w = svg.find("width=\"", shape) + 7;
    return std::stod(svg.substr(shape + 9)) + std::stod(svg.substr(w)) / 2;
}

TEST(PathDiagramSvg, GroupedFlowGivesLatentAndObservedNodesRanksOfTheirOwn) {
    for (const char* algorithm : {"flow", "groupedflow"}) {
        Fixture f(algorithm);
        f.node("x", "rectangle", "x");
        f.node("f", "oval", "f");
        f.node("y", "rectangle", "y");
        f.link("x", "f", "To", "", 1);
        f.link("x", "y", "To", "", 1);
        const std::string svg = f.svg();
        const bool same_rank = std::fabs(centre_x(svg, "f") - centre_x(svg, "y")) < 1.0;
        EXPECT_EQ(same_rank, std::string(algorithm) == "flow") << algorithm << "\n" << svg;
    }
}

// A covariance between two nodes of one rank with a third between them
// (three factors regressed on one cause, the first and the last
// correlated) bows around the middle node instead of crossing it.
TEST(PathDiagramSvg, CovarianceBowsAroundANodeBetweenItsEnds) {
    for (const char* algorithm : {"flow", "groupedflow"}) {
        SCOPED_TRACE(algorithm);
        Fixture f(algorithm);
        f.node("x", "rectangle", "x");
        for (const char* id : {"f1", "f2", "f3"}) f.node(id, "oval", id, "", 3.0);
        for (const char* id : {"f1", "f2", "f3"}) f.link("x", id, "To", "", 1);
        f.link("f1", "f3", "Both", "0.45**", 1);
        const std::string svg = f.svg();
        std::vector<test::SvgElement> ellipses;
        double ax = 0, ay = 0, qx = 0, qy = 0, bx = 0, by = 0;
        int bows = 0;
        for (const test::SvgElement& e : test::svg_elements(svg)) {
            if (e.tag == "ellipse") ellipses.push_back(e);
            if (e.tag == "path" && e.attrs.at("d").find('Q') != std::string::npos) {
                ++bows;
                ASSERT_EQ(std::sscanf(e.attrs.at("d").c_str(), "M%lf,%lf Q%lf,%lf %lf,%lf", &ax,
                                      &ay, &qx, &qy, &bx, &by),
                          6);
            }
        }
        ASSERT_EQ(bows, 1) << svg;
        ASSERT_EQ(ellipses.size(), 3u);
        // The middle factor: the ellipse whose centre is neither end's.
        auto distance = [](const test::SvgElement& e, double x, double y) {
            return std::hypot(e.num("cx") - x, e.num("cy") - y);
        };
        const test::SvgElement* middle = nullptr;
        double best = -1.0;
        for (const test::SvgElement& e : ellipses) {
            const double d = std::min(distance(e, ax, ay), distance(e, bx, by));
            if (d > best) best = d, middle = &e;
        }
        const double cx = middle->num("cx"), cy = middle->num("cy");
        const double rx = middle->num("rx"), ry = middle->num("ry");
        for (int k = 0; k <= 100; ++k) {
            const double t = k / 100.0, u = 1.0 - t;
            const double x = u * u * ax + 2 * t * u * qx + t * t * bx;
            const double y = u * u * ay + 2 * t * u * qy + t * t * by;
            const double inside = (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry);
            ASSERT_GT(inside, 1.0) << "the bow enters the middle node at t = " << t << "\n" << svg;
        }
    }
}

// A covariance that a node next to one of its ends stands in the way of
// cannot bow around it: the bow lifts off its chord too slowly there.  It
// once bent without bound instead, its peak three to eight times its length
// away and the page grown around it; now its peak stays within half its
// length of its chord.  Diagrams drawn from random models.
TEST(PathDiagramSvg, ACovarianceBowsNoFartherThanHalfItsLength) {
    // The farthest a bow's peak stands from its chord, in chord lengths,
    // beside the drawing's rounding to a tenth of a pixel.
    constexpr double kFarthestPeak = 0.5;
    constexpr double kRounding = 0.2;
    struct Model {
        const char* name;
        const char* algorithm;
        std::vector<std::pair<const char*, double>> factors, observed;  // id, size
        std::vector<std::pair<const char*, const char*>> paths, covariances;
    };
    const Model models[] = {
        {"one covariance",
         "groupedflow",
         {{"f0", 3}, {"f1", 2}, {"f2", 1}, {"f3", 1}},
         {{"x0", 2}, {"x1", 3}, {"x2", 2}},
         {},
         {{"f1", "x0"}}},
        {"two covariances",
         "groupedflow",
         {{"f0", 3}, {"f1", 3}, {"f2", 3}, {"f3", 1}},
         {{"x0", 1}, {"x1", 2}, {"x2", 3}},
         {},
         {{"f0", "f2"}, {"x0", "f1"}}},
        {"paths and covariances",
         "flow",
         {{"f0", 3}, {"f1", 3}},
         {{"x0", 1}, {"x1", 1}, {"x2", 1}, {"x3", 3}, {"x4", 2}},
         {{"f0", "x1"}, {"f0", "x2"}, {"f1", "x1"}},
         {{"x1", "x3"}, {"x3", "f1"}}},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        Fixture f(m.algorithm);
        for (const auto& [id, size] : m.factors) f.node(id, "oval", id, "", size);
        for (const auto& [id, size] : m.observed) f.node(id, "rectangle", id, "", size);
        for (const auto& [from, to] : m.paths) f.link(from, to, "To", "0.5", 1);
        for (const auto& [from, to] : m.covariances) f.link(from, to, "Both", "c", 1);
        const std::string svg = f.svg();
        int bows = 0;
        for (const test::SvgElement& e : test::svg_elements(svg)) {
            if (e.tag != "path" || e.attrs.at("d").find('Q') == std::string::npos) continue;
            ++bows;
            double ax = 0, ay = 0, qx = 0, qy = 0, bx = 0, by = 0;
            ASSERT_EQ(std::sscanf(e.attrs.at("d").c_str(), "M%lf,%lf Q%lf,%lf %lf,%lf", &ax, &ay,
                                  &qx, &qy, &bx, &by),
                      6);
            // The peak, at t = 1/2, stands half the control point's
            // distance from the chord's middle.
            const double chord = std::hypot(bx - ax, by - ay);
            const double peak = std::hypot(qx - (ax + bx) / 2, qy - (ay + by) / 2) / 2;
            EXPECT_LE(peak, kFarthestPeak * chord + kRounding) << e.attrs.at("d") << "\n" << svg;
        }
        EXPECT_EQ(bows, static_cast<int>(m.covariances.size())) << svg;
        EXPECT_EQ(svg, f.svg()) << "identical input, identical bytes";
    }
}

TEST(PathDiagramSvg, OmittedLinksAreNotDrawn) {
    Fixture f("flow");
    f.small_model();
    f.link("f", "y2", "To", "omitted-label", -1);
    const std::string svg = f.svg();
    EXPECT_EQ(svg.find("omitted-label"), std::string::npos);
}

TEST(PathDiagramSvg, UserTextIsEscaped) {
    Fixture f("grip", "<b> & \"x\"");
    f.node("a", "rectangle", "a<b>", "'q'&");
    const std::string svg = f.svg();
    EXPECT_TRUE(well_formed_path_diagram_svg(svg)) << svg;
    EXPECT_NE(svg.find("&lt;b&gt; &amp; &quot;x&quot;"), std::string::npos);
    EXPECT_NE(svg.find("a&lt;b&gt;"), std::string::npos);
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
}

TEST(PathDiagramSvg, WithoutDataTheNamedPlaceholder) {
    Fixture f("flow");
    f.graph.data_refs.clear();
    EXPECT_NE(f.svg().find("PathDiagram"), std::string::npos);
}

}  // namespace
}  // namespace pelox::host::output
