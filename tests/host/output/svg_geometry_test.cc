// The diagram rules of the geometry checker on small drawings written by
// hand: each fault a reader was misled by is found, and the same drawing
// with the fault mended passes.
#include "tests/host/output/svg_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace pelox::test {
namespace {

// A drawing with the renderer's arrowheads (8 long, 8 wide) and four nodes:
// A and B on a row, C and D on a row below, each 64 × 32.
std::string drawing(const std::string& links_and_labels) {
    const char* marker =
        "viewBox=\"0 0 10 10\" markerWidth=\"8.0\" markerHeight=\"8.0\" orient=\"auto\">";
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\"><defs>";
    s += std::string("<marker id=\"pd-arrow\" refX=\"10\" refY=\"5\" ") + marker +
         "<path d=\"M0,0 L10,5 L0,10 z\"/></marker>";
    s += std::string("<marker id=\"pd-arrow-start\" refX=\"0\" refY=\"5\" ") + marker +
         "<path d=\"M10,0 L0,5 L10,10 z\"/></marker></defs>";
    s += "<rect x=\"0\" y=\"0\" width=\"400\" height=\"300\" fill=\"white\"/>";
    s += links_and_labels;
    const struct {
        const char* name;
        int x, y;
    } nodes[] = {{"A", 40, 50}, {"B", 260, 50}, {"C", 40, 100}, {"D", 260, 100}};
    for (int k = 0; k < 4; ++k) {
        const std::string tie = " data-node=\"" + std::to_string(k) + "\"";
        s += "<rect x=\"" + std::to_string(nodes[k].x - 32) + "\" y=\"" +
             std::to_string(nodes[k].y - 16) + "\" width=\"64\" height=\"32\" fill=\"white\"" +
             tie + "/>";
        s += "<text x=\"" + std::to_string(nodes[k].x) + "\" y=\"" +
             std::to_string(nodes[k].y + 4) + "\"" + tie +
             " font-size=\"12.0\" text-anchor=\"middle\">" + nodes[k].name + "</text>";
    }
    return s + "</svg>";
}

std::string line(int tie, double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + std::to_string(x1) + "\" y1=\"" + std::to_string(y1) + "\" x2=\"" +
           std::to_string(x2) + "\" y2=\"" + std::to_string(y2) +
           "\" stroke=\"black\" data-link=\"" + std::to_string(tie) +
           "\" marker-end=\"url(#pd-arrow)\"/>";
}

std::string text(const char* attribute, int tie, double x, double y, const std::string& s) {
    return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" " + attribute +
           "=\"" + std::to_string(tie) + "\" font-size=\"10.0\" text-anchor=\"middle\">" + s +
           "</text>";
}

// A → B along y = 50 and C → D along y = 100, between the nodes' sides.
const std::string kRows = line(0, 72, 50, 228, 50) + line(1, 72, 100, 228, 100);
// B's variance as a loop above B, its feet at x = 240 and 280 on B's top.
const std::string kLoopAboveB =
    "<path d=\"M240,34 C234,-2 286,-2 280,34\" fill=\"none\" stroke=\"black\" data-link=\"2\" "
    "marker-start=\"url(#pd-arrow-start)\" marker-end=\"url(#pd-arrow)\"/>";

TEST(SvgGeometry, DiagramRulesFindWhatMisleadsAReader) {
    using Rule = std::function<std::vector<std::string>(const std::string&)>;
    struct Case {
        const char* what;
        Rule rule;
        std::string body;
        const char* fault;  // a part of a fault expected, or null for none
    };
    const Rule labels = &diagram_label_faults, loops = &diagram_loop_faults,
               node_labels = &diagram_node_label_faults;
    const std::vector<Case> cases = {
        {"labels beside their own links", labels,
         kRows + text("data-link", 0, 150, 45, "0.26") + text("data-link", 1, 150, 95, "0.36"),
         nullptr},
        {"a label on another link", labels, kRows + text("data-link", 0, 150, 104, "0.26"),
         "\"0.26\" of the link at A/B is touched by the link at C/D"},
        {"two labels swapped, each beside the other's link", labels,
         kRows + text("data-link", 0, 150, 95, "0.26") + text("data-link", 1, 150, 45, "0.36"),
         "stands as near the link at C/D as its own"},
        {"a label nearer another label than its own link", labels,
         kRows + text("data-link", 0, 150, 65, "0.26") + text("data-link", 1, 150, 82, "0.36"),
         "stands as near \"0.36\" as its own link"},
        {"a loop whose foot stands clear of an arrowhead", loops,
         kRows + kLoopAboveB + line(3, 180, 10, 228, 40), nullptr},
        {"a loop whose foot stands on an arrowhead", loops,
         kRows + kLoopAboveB + line(3, 180, -30, 237, 34),
         "the loop at B meets an arrowhead of the link at B"},
        {"an outlabel clear of the links", node_labels,
         kRows + line(3, 40, 200, 40, 116) + text("data-node", 2, 40, 80, "(0.58,1.08)"), nullptr},
        {"an outlabel crossed by an arriving link", node_labels,
         kRows + line(3, 40, 200, 40, 116) + text("data-node", 2, 40, 128, "(0.58,1.08)"),
         "\"(0.58,1.08)\" is touched by the link at C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> faults = c.rule(drawing(c.body));
        if (c.fault == nullptr) {
            EXPECT_EQ(faults, std::vector<std::string>{});
            continue;
        }
        EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
            return f.find(c.fault) != std::string::npos;
        })) << ::testing::PrintToString(faults);
    }
}

}  // namespace
}  // namespace pelox::test
