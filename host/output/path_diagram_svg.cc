// Path diagrams as SVG: the parts of a laid-out diagram put in place
// (courses, outlabels, loops, labels), the page around them, and its text.
#include "host/output/path_diagram_svg.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/output/label_placement.h"
#include "host/output/path_diagram_courses.h"
#include "host/output/path_diagram_labels.h"
#include "host/output/path_diagram_layout.h"
#include "host/output/path_diagram_loops.h"
#include "host/output/render.h"
#include "host/output/svg_parts.h"

namespace pelox::host::output {
namespace {

using diagram::Diagram;
using diagram::kFontSize;
using diagram::kSmallFont;
using diagram::Link;
using diagram::LinkPath;
using diagram::Node;
using svg::px;
using svg::var_text;

constexpr double kMargin = 20.0;
constexpr double kTitleHeight = 30.0;
constexpr double kFitRowHeight = 16.0;
constexpr double kFitGap = 30.0;
// Faults of a drawing as the layout attempts weigh them: a link through a
// node it does not join or a loop that is not clear outweighs any number of
// labels that are not.
constexpr int kCrossingWeight = diagram::kHardFaultWeight;
// Two links that cross make a drawing harder to follow than a label that
// stands less clear, but they are no fault of the drawing itself.
constexpr int kLinkCrossingWeight = 10;

std::string text_element(const Point& at, const std::string& s, double size, TextAnchor anchor) {
    return svg::text_element(at.x, at.y, s, size, text_anchor_name(anchor));
}

// The parts of a laid-out diagram in place: the courses of its links, its
// outlabels, loops and labels; with its faults: links through nodes they do
// not join and loops that are not clear (`crossings`), outlabels and labels
// that are not clear (`unclear`).
struct Drawing {
    std::vector<LinkPath> paths;
    int crossings = 0;
    int unclear = 0;
    int links_crossed = 0;
};

// The outlabels go first, since only the links between nodes bind them; the
// loops then keep clear of them, and the labels of everything.
Drawing draw(Diagram* d) {
    Drawing out;
    out.paths = diagram::straight_and_bowed(*d);
    out.crossings = diagram::node_crossings(*d, out.paths);
    out.links_crossed = diagram::link_crossings(*d, out.paths);
    out.unclear = diagram::place_outlabels(d, out.paths);
    out.crossings += diagram::place_loops(*d, &out.paths);
    out.unclear += diagram::place_link_labels(d, out.paths);
    return out;
}

// The measure by which the layout attempts are compared.
int drawing_faults(const Diagram& laid_out) {
    Diagram d = laid_out;
    const Drawing drawn = draw(&d);
    return drawn.crossings * kCrossingWeight + drawn.links_crossed * kLinkCrossingWeight +
           drawn.unclear;
}

void shift(Point* p, double dx, double dy) {
    p->x += dx;
    p->y += dy;
}

// Moves the drawing to the page below `top`; returns its extent, loops,
// outlabels and labels included, as (width, height).
std::pair<double, double> place_on_page(Diagram* d, std::vector<LinkPath>* paths, double top) {
    std::vector<Box> parts;
    for (const Node& n : d->nodes) {
        parts.push_back(diagram::node_box(n));
        if (!n.outlabel.empty()) parts.push_back(diagram::outlabel_box(n));
    }
    for (size_t k = 0; k < d->links.size(); ++k) {
        const Link& l = d->links[k];
        if (diagram::is_loop(l)) parts.push_back(bounds_of(diagram::course_points((*paths)[k])));
        if (!l.label.empty())
            parts.push_back(
                text_box(l.label_at.x, l.label_at.y, l.label, kSmallFont, TextAnchor::Middle));
    }
    if (parts.empty()) return {0.0, 0.0};
    Box all = parts.front();
    for (const Box& b : parts) {
        all.left = std::min(all.left, b.left);
        all.top = std::min(all.top, b.top);
        all.right = std::max(all.right, b.right);
        all.bottom = std::max(all.bottom, b.bottom);
    }
    const double dx = kMargin - all.left, dy = top - all.top;
    for (Node& n : d->nodes) {
        n.x += dx;
        n.y += dy;
        shift(&n.outlabel_at, dx, dy);
    }
    for (Link& l : d->links) shift(&l.label_at, dx, dy);
    for (LinkPath& p : *paths) {
        for (Point* q : {&p.a, &p.b, &p.c1, &p.c2}) shift(q, dx, dy);
    }
    return {all.width(), all.height()};
}

// The attribute that ties a node's shape and texts together, or a link's
// course and label, for readers of the drawing.
std::string tie(const char* what, size_t k) {
    return std::string(" data-") + what + "=\"" + std::to_string(k) + "\"";
}

std::string node_svg(const Node& n, size_t k) {
    const std::string style =
        " fill=\"white\" stroke=\"black\" stroke-width=\"1.2\"" + tie("node", k);
    std::string s;
    if (n.shape == "rectangle") {
        s = "<rect x=\"" + px(n.x - n.w / 2) + "\" y=\"" + px(n.y - n.h / 2) + "\" width=\"" +
            px(n.w) + "\" height=\"" + px(n.h) + "\"" + style + "/>";
    } else if (n.shape == "triangle") {
        s = "<polygon points=\"" + px(n.x) + "," + px(n.y - n.h / 2) + " " + px(n.x + n.w / 2) +
            "," + px(n.y + n.h / 2) + " " + px(n.x - n.w / 2) + "," + px(n.y + n.h / 2) + "\"" +
            style + "/>";
    } else {
        s = "<ellipse cx=\"" + px(n.x) + "\" cy=\"" + px(n.y) + "\" rx=\"" + px(n.w / 2) +
            "\" ry=\"" + px(n.h / 2) + "\"" + style + "/>";
    }
    s += svg::text_element(n.x, n.y + 4.0, n.label, kFontSize, "middle", tie("node", k));
    if (!n.outlabel.empty())
        s += svg::text_element(n.outlabel_at.x, n.outlabel_at.y, n.outlabel, kSmallFont, "middle",
                               tie("node", k));
    return s;
}

std::string xy(const Point& p) { return px(p.x) + "," + px(p.y); }

std::string link_svg(const Link& l, const LinkPath& p, size_t k) {
    const std::string dash = (l.priority == 2 ? " stroke-dasharray=\"5 3\"" : "") + tie("link", k);
    const std::string ends = l.both ? " marker-start=\"url(#pd-arrow-start)\"" : "";
    const std::string stroke = "\" fill=\"none\" stroke=\"black\"" + dash + ends;
    switch (p.kind) {
        case LinkPath::Kind::Loop:
            return "<path d=\"M" + xy(p.a) + " C" + xy(p.c1) + " " + xy(p.c2) + " " + xy(p.b) +
                   stroke + " marker-end=\"url(#pd-arrow)\"/>";
        case LinkPath::Kind::Bow:
            return "<path d=\"M" + xy(p.a) + " Q" + xy(p.c1) + " " + xy(p.b) + stroke +
                   " marker-end=\"url(#pd-arrow)\"/>";
        case LinkPath::Kind::Straight:
            break;
    }
    return "<line x1=\"" + px(p.a.x) + "\" y1=\"" + px(p.a.y) + "\" x2=\"" + px(p.b.x) +
           "\" y2=\"" + px(p.b.y) + "\" stroke=\"black\"" + dash +
           " marker-end=\"url(#pd-arrow)\"/>";
}

// The fit statistics beside the diagram: (label, value) rows.
std::vector<std::pair<std::string, std::string>> fit_rows(const Graph& graph) {
    std::vector<std::pair<std::string, std::string>> fit;
    for (int k = 1; k <= 24; ++k) {
        const std::string label = var_text(graph, "FitStatLab" + std::to_string(k));
        if (label.empty()) continue;
        fit.emplace_back(label, var_text(graph, "FitStatVal" + std::to_string(k)));
    }
    return fit;
}

// The opening of the drawing: its size, title for readers, arrow heads and
// white ground.
std::string svg_opening(const Graph& graph, double width, double height) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) +
                      "\" height=\"" + px(height) + "\" viewBox=\"0 0 " + px(width) + " " +
                      px(height) + "\" role=\"img\">";
    svg += "<title>" + escape_html(graph.description.empty() ? graph.name : graph.description) +
           "</title>";
    // The heads: triangles as long as they are wide, the tip at the end.
    static_assert(diagram::kArrowLength == 2 * diagram::kArrowHalfWidth);
    const std::string size = "markerWidth=\"" + px(diagram::kArrowLength) + "\" markerHeight=\"" +
                             px(diagram::kArrowLength) + "\" orient=\"auto\">";
    svg += "<defs><marker id=\"pd-arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" " + size +
           "<path d=\"M0,0 L10,5 L0,10 z\"/></marker>"
           "<marker id=\"pd-arrow-start\" viewBox=\"0 0 10 10\" refX=\"0\" refY=\"5\" " +
           size + "<path d=\"M10,0 L0,5 L10,10 z\"/></marker></defs>";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + px(width) + "\" height=\"" + px(height) +
           "\" fill=\"white\"/>";
    return svg;
}

}  // namespace

std::string render_path_diagram_svg(const Graph& graph, const Document& doc) {
    const Table* data = graph.data_refs.empty() ? nullptr : doc.data_object(graph.data_refs[0].id);
    if (data == nullptr) return placeholder_graph_svg(graph, doc);
    Diagram d = diagram::read_diagram(*data);
    if (!diagram::lay_out(&d, var_text(graph, "_pdalg"), &drawing_faults))
        return placeholder_graph_svg(graph, doc);
    std::vector<LinkPath> paths = draw(&d).paths;

    const std::string title = var_text(graph, "_TitleText");
    const double top = kMargin + (title.empty() ? 0.0 : kTitleHeight);
    const auto [diagram_w, diagram_h] = place_on_page(&d, &paths, top);
    const std::vector<std::pair<std::string, std::string>> fit = fit_rows(graph);
    double fit_w = 0;
    for (const auto& [label, value] : fit)
        fit_w =
            std::max(fit_w, text_width(label, kSmallFont) + text_width(value, kSmallFont) + 24.0);
    const double fit_x = kMargin + diagram_w + kFitGap;
    const double width = kMargin + diagram_w + (fit.empty() ? 0.0 : kFitGap + fit_w) + kMargin;
    const double height =
        std::max(top + diagram_h, top + kFitRowHeight * static_cast<double>(fit.size())) + kMargin;
    const double title_w = text_width(title, kFontSize + 2) + 2 * kMargin;
    const double total_w = std::max(width, title_w);

    std::string svg = svg_opening(graph, total_w, height);
    if (!title.empty())
        svg += text_element({total_w / 2, kMargin + 8.0}, title, kFontSize + 2, TextAnchor::Middle);
    for (size_t k = 0; k < d.links.size(); ++k) svg += link_svg(d.links[k], paths[k], k);
    for (size_t k = 0; k < d.nodes.size(); ++k) svg += node_svg(d.nodes[k], k);
    // The labels last: nothing drawn later can cover them.
    for (size_t k = 0; k < d.links.size(); ++k) {
        const Link& l = d.links[k];
        if (!l.label.empty())
            svg += svg::text_element(l.label_at.x, l.label_at.y, l.label, kSmallFont, "middle",
                                     tie("link", k));
    }
    for (size_t k = 0; k < fit.size(); ++k) {
        const double y = top + kFitRowHeight * static_cast<double>(k + 1);
        svg += text_element({fit_x, y}, fit[k].first, kSmallFont, TextAnchor::Start);
        svg += text_element({fit_x + fit_w, y}, fit[k].second, kSmallFont, TextAnchor::End);
    }
    svg += "</svg>";
    return svg;
}

void register_path_diagram_renderer() {
    register_graph_renderer("Vetr.Pelox.Graphics.PathDiagram", &render_path_diagram_svg);
}

}  // namespace pelox::host::output
