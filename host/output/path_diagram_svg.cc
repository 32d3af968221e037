// Path diagrams as SVG, laid out in-process with Graphviz (libgvc).
#include "host/output/path_diagram_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/output/graphviz_library.h"
#include "host/output/render.h"

namespace pelox::host::output {
namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kCharWidth = 7.0;  // of the 12-pixel sans-serif labels
constexpr double kFontSize = 12.0;
constexpr double kSmallFont = 10.0;
constexpr double kMargin = 20.0;
constexpr double kTitleHeight = 30.0;
constexpr double kFitRowHeight = 16.0;
constexpr double kFitGap = 30.0;
constexpr double kGridGap = 60.0;
constexpr double kSelfLoop = 18.0;  // height of a variance loop above its node
constexpr double kBothBend = 0.15;  // bow of a covariance relative to its length

struct DNode {
    std::string id, shape, label, outlabel;
    double size = 2.0;
    double w = 0, h = 0, x = 0, y = 0;
    bool latent = false;
};

struct DLink {
    int from = 0, to = 0;
    bool both = false;
    std::string label;
    int priority = 1;
};

struct Diagram {
    std::vector<DNode> nodes;
    std::vector<DLink> links;
};

std::string fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", std::fabs(v) < 0.05 ? 0.0 : v);
    return buf;
}

std::string var_text(const Graph& g, const std::string& name) {
    for (const TemplateVar& v : g.vars) {
        if (v.name == name && v.value.kind == Value::Kind::Text) return v.value.s;
    }
    return std::string();
}

int col(const Table& t, const std::string& name) {
    for (size_t k = 0; k < t.columns.size(); ++k) {
        if (t.columns[k].name == name) return static_cast<int>(k);
    }
    return -1;
}

std::string cell_text(const std::vector<Value>& row, int c) {
    if (c < 0 || static_cast<size_t>(c) >= row.size() || row[c].kind != Value::Kind::Text)
        return {};
    std::string s = row[c].s;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

double cell_number(const std::vector<Value>& row, int c, double fallback) {
    if (c < 0 || static_cast<size_t>(c) >= row.size()) return fallback;
    const Value& v = row[c];
    if (v.kind == Value::Kind::Double && std::isfinite(v.d)) return v.d;
    if (v.kind == Value::Kind::Int) return static_cast<double>(v.i);
    return fallback;
}

double text_width(const std::string& s, double char_width) {
    // Count code points, not bytes.
    size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80 ? 1 : 0;
    return static_cast<double>(n) * char_width;
}

Diagram read_diagram(const Table& t) {
    Diagram d;
    const int node_id = col(t, "NodeId"), shape = col(t, "NodeShape"), label = col(t, "NodeLabel"),
              outlabel = col(t, "NodeOutlabel"), size = col(t, "NodeSize"),
              link_id = col(t, "LinkId"), from = col(t, "FromId"), to = col(t, "ToId"),
              dir = col(t, "LinkDir"), link_label = col(t, "LinkLabel"),
              priority = col(t, "LinkPriority");
    std::map<std::string, int> index;
    for (const auto& row : t.rows) {
        const std::string id = cell_text(row, node_id);
        if (id.empty() || index.count(id) != 0) continue;
        DNode n;
        n.id = id;
        n.shape = cell_text(row, shape);
        n.label = cell_text(row, label);
        n.outlabel = cell_text(row, outlabel);
        n.size = std::clamp(cell_number(row, size, 2.0), 0.2, 20.0);
        n.latent = n.shape == "oval";
        const double scale = n.size / 2.0;
        const double base_w = n.shape == "rectangle" ? 64.0 : 72.0;
        const double base_h = n.shape == "rectangle" ? 32.0 : 40.0;
        n.w = std::max(base_w * scale, text_width(n.label, kCharWidth) + 16.0);
        n.h = std::max(base_h * scale, 18.0);
        index[id] = static_cast<int>(d.nodes.size());
        d.nodes.push_back(std::move(n));
    }
    for (const auto& row : t.rows) {
        if (cell_text(row, link_id).empty()) continue;
        const int p = static_cast<int>(cell_number(row, priority, 1.0));
        if (p == -1) continue;
        const auto f = index.find(cell_text(row, from));
        const auto e = index.find(cell_text(row, to));
        if (f == index.end() || e == index.end()) continue;
        DLink l;
        l.from = f->second;
        l.to = e->second;
        l.both = cell_text(row, dir) == "Both";
        l.label = cell_text(row, link_label);
        l.priority = p;
        d.links.push_back(std::move(l));
    }
    return d;
}

// Links that shape the layout: normal priority, between two nodes.
bool shapes_layout(const DLink& l) { return l.priority == 1 && l.from != l.to; }

// Lays the nodes out with a Graphviz engine; extra holds invisible rank
// edges.  False when the engine cannot run.
bool graphviz_layout(Diagram* d, const char* engine,
                     const std::vector<std::pair<int, int>>& extra) {
    const GraphvizLibrary* lib = graphviz_library();
    if (lib == nullptr) return false;
    const GraphvizLibrary& gv = *lib;
    GVC_t* gvc = gv.context;
    Agraph_t* g = gv.open(const_cast<char*>("diagram"), *gv.directed, nullptr);
    auto set = [&gv](void* obj, const char* name, const std::string& value) {
        gv.safe_set(obj, const_cast<char*>(name), const_cast<char*>(value.c_str()),
                    const_cast<char*>(""));
    };
    set(g, "rankdir", "LR");
    set(g, "nodesep", "0.4");
    set(g, "ranksep", "0.9");
    set(g, "splines", "false");
    set(g, "start", "1");
    set(g, "overlap", "false");
    set(g, "ordering", "out");
    std::vector<Agnode_t*> nodes;
    for (size_t k = 0; k < d->nodes.size(); ++k) {
        const std::string name = "n" + std::to_string(k);
        Agnode_t* n = gv.node(g, const_cast<char*>(name.c_str()), 1);
        set(n, "shape", "box");
        set(n, "fixedsize", "true");
        set(n, "label", "");
        // The room of a node includes its outlabel below it.
        char w[32], h[32];
        std::snprintf(w, sizeof w, "%.4f", d->nodes[k].w / kPointsPerInch);
        std::snprintf(h, sizeof h, "%.4f", (d->nodes[k].h + 24.0) / kPointsPerInch);
        set(n, "width", w);
        set(n, "height", h);
        nodes.push_back(n);
    }
    int edge_number = 0;
    auto add_edge = [&](int a, int b, bool constraint) {
        const std::string name = "e" + std::to_string(edge_number++);
        Agedge_t* e = gv.edge(g, nodes[a], nodes[b], const_cast<char*>(name.c_str()), 1);
        if (!constraint) set(e, "constraint", "false");
        set(e, "len", "1.6");
    };
    for (const DLink& l : d->links) {
        if (shapes_layout(l)) add_edge(l.from, l.to, !l.both);
    }
    for (const auto& [a, b] : extra) add_edge(a, b, true);
    const bool ok = gv.layout(gvc, g, engine) == 0;
    if (ok) {
        for (size_t k = 0; k < d->nodes.size(); ++k) {
            d->nodes[k].x = ND_coord(nodes[k]).x;
            d->nodes[k].y = -ND_coord(nodes[k]).y;
        }
        gv.free_layout(gvc, g);
    }
    gv.close(g);
    return ok;
}

// "groupedflow": a layer that holds latent and observed nodes is split, the
// observed nodes moving to a rank of their own after the latent ones.
bool grouped_layout(Diagram* d) {
    if (!graphviz_layout(d, "dot", {})) return false;
    std::map<long, std::vector<int>> ranks;
    for (size_t k = 0; k < d->nodes.size(); ++k)
        ranks[std::lround(d->nodes[k].x)].push_back(static_cast<int>(k));
    std::vector<std::pair<int, int>> extra;
    for (const auto& [x, members] : ranks) {
        for (int a : members) {
            if (!d->nodes[a].latent) continue;
            for (int b : members) {
                if (!d->nodes[b].latent) extra.emplace_back(a, b);
            }
        }
    }
    return extra.empty() || graphviz_layout(d, "dot", extra);
}

void grid_layout(Diagram* d) {
    const size_t n = d->nodes.size();
    const size_t cols =
        std::max<size_t>(1, static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(n)))));
    double cell_w = 0, cell_h = 0;
    for (const DNode& node : d->nodes) {
        cell_w = std::max(cell_w, node.w);
        cell_h = std::max(cell_h, node.h + 24.0);
    }
    for (size_t k = 0; k < n; ++k) {
        d->nodes[k].x = static_cast<double>(k % cols) * (cell_w + kGridGap);
        d->nodes[k].y = static_cast<double>(k / cols) * (cell_h + kGridGap);
    }
}

// Where the segment from a node's centre towards (tx, ty) leaves its shape.
void boundary(const DNode& n, double tx, double ty, double* bx, double* by) {
    const double dx = tx - n.x, dy = ty - n.y;
    const double a = n.w / 2.0, b = n.h / 2.0;
    double t = 1.0;
    if (dx != 0.0 || dy != 0.0) {
        if (n.shape == "rectangle")
            t = 1.0 / std::max(std::fabs(dx) / a, std::fabs(dy) / b);
        else
            t = 1.0 / std::sqrt((dx / a) * (dx / a) + (dy / b) * (dy / b));
    }
    t = std::min(t, 1.0);
    *bx = n.x + t * dx;
    *by = n.y + t * dy;
}

std::string text_element(double x, double y, const std::string& s, double size,
                         const char* anchor) {
    return "<text x=\"" + fmt(x) + "\" y=\"" + fmt(y) +
           "\" font-family=\"sans-serif\" font-size=\"" + fmt(size) + "\" text-anchor=\"" + anchor +
           "\">" + escape_html(s) + "</text>";
}

std::string node_svg(const DNode& n) {
    const std::string style = " fill=\"white\" stroke=\"black\" stroke-width=\"1.2\"";
    std::string s;
    if (n.shape == "rectangle") {
        s = "<rect x=\"" + fmt(n.x - n.w / 2) + "\" y=\"" + fmt(n.y - n.h / 2) + "\" width=\"" +
            fmt(n.w) + "\" height=\"" + fmt(n.h) + "\"" + style + "/>";
    } else if (n.shape == "triangle") {
        s = "<polygon points=\"" + fmt(n.x) + "," + fmt(n.y - n.h / 2) + " " + fmt(n.x + n.w / 2) +
            "," + fmt(n.y + n.h / 2) + " " + fmt(n.x - n.w / 2) + "," + fmt(n.y + n.h / 2) + "\"" +
            style + "/>";
    } else {
        s = "<ellipse cx=\"" + fmt(n.x) + "\" cy=\"" + fmt(n.y) + "\" rx=\"" + fmt(n.w / 2) +
            "\" ry=\"" + fmt(n.h / 2) + "\"" + style + "/>";
    }
    s += text_element(n.x, n.y + 4.0, n.label, kFontSize, "middle");
    if (!n.outlabel.empty())
        s += text_element(n.x, n.y + n.h / 2 + 12.0, n.outlabel, kSmallFont, "middle");
    return s;
}

std::string link_svg(const Diagram& d, const DLink& l) {
    const DNode& a = d.nodes[l.from];
    const DNode& b = d.nodes[l.to];
    const std::string dash = l.priority == 2 ? " stroke-dasharray=\"5 3\"" : "";
    const std::string ends = l.both ? " marker-start=\"url(#pd-arrow-start)\"" : "";
    std::string s;
    double lx, ly;
    if (l.from == l.to) {
        // A variance: a loop over the top of its node.
        const double top = b.y - b.h / 2;
        const double x0 = b.x - b.w / 5, x1 = b.x + b.w / 5;
        s = "<path d=\"M" + fmt(x0) + "," + fmt(top) + " C" + fmt(x0 - 6) + "," +
            fmt(top - 2 * kSelfLoop) + " " + fmt(x1 + 6) + "," + fmt(top - 2 * kSelfLoop) + " " +
            fmt(x1) + "," + fmt(top) + "\" fill=\"none\" stroke=\"black\"" + dash + ends +
            " marker-end=\"url(#pd-arrow)\"/>";
        lx = b.x;
        ly = top - 1.6 * kSelfLoop;
    } else {
        double x0, y0, x1, y1;
        boundary(a, b.x, b.y, &x0, &y0);
        boundary(b, a.x, a.y, &x1, &y1);
        if (l.both) {
            // Covariances bow aside so that they do not hide a path.
            const double mx = (x0 + x1) / 2 - kBothBend * (y1 - y0);
            const double my = (y0 + y1) / 2 + kBothBend * (x1 - x0);
            s = "<path d=\"M" + fmt(x0) + "," + fmt(y0) + " Q" + fmt(mx) + "," + fmt(my) + " " +
                fmt(x1) + "," + fmt(y1) + "\" fill=\"none\" stroke=\"black\"" + dash + ends +
                " marker-end=\"url(#pd-arrow)\"/>";
            lx = (x0 + 2 * mx + x1) / 4;
            ly = (y0 + 2 * my + y1) / 4;
        } else {
            s = "<line x1=\"" + fmt(x0) + "\" y1=\"" + fmt(y0) + "\" x2=\"" + fmt(x1) + "\" y2=\"" +
                fmt(y1) + "\" stroke=\"black\"" + dash + " marker-end=\"url(#pd-arrow)\"/>";
            lx = (x0 + x1) / 2;
            ly = (y0 + y1) / 2 - 3.0;
        }
    }
    if (!l.label.empty()) s += text_element(lx, ly, l.label, kSmallFont, "middle");
    return s;
}

bool note_once(const char* engine) {
    static bool noted = false;
    if (!noted) {
        noted = true;
        std::fprintf(
            stderr,
            "pelox: note: the graph layout engine \"%s\" could not be loaded; path diagrams "
            "are drawn as placeholders.\n",
            engine);
    }
    return false;
}

// Lays the diagram out with the named algorithm: "fix" on a grid, "flow"
// and "groupedflow" ranked, anything else by springs.  False when the layout
// engine could not be loaded.
bool lay_out(Diagram* d, const std::string& algorithm) {
    if (d->nodes.empty()) return true;
    if (algorithm == "fix") {
        grid_layout(d);
        return true;
    }
    if (algorithm == "flow") return graphviz_layout(d, "dot", {}) || note_once("dot");
    if (algorithm == "groupedflow") return grouped_layout(d) || note_once("dot");
    return graphviz_layout(d, "neato", {}) || note_once("neato");
}

// Moves the nodes to the page below `top`; returns the drawing's extent,
// loops and outlabels included, as (width, height).
std::pair<double, double> place_on_page(Diagram* d, double top) {
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    for (size_t k = 0; k < d->nodes.size(); ++k) {
        const DNode& n = d->nodes[k];
        const double half_w = std::max(n.w, text_width(n.outlabel, kSmallFont * 0.6)) / 2;
        const double x0 = n.x - half_w, x1 = n.x + half_w;
        const double y0 = n.y - n.h / 2 - 2 * kSelfLoop, y1 = n.y + n.h / 2 + 16.0;
        if (k == 0 || x0 < min_x) min_x = x0;
        if (k == 0 || x1 > max_x) max_x = x1;
        if (k == 0 || y0 < min_y) min_y = y0;
        if (k == 0 || y1 > max_y) max_y = y1;
    }
    for (DNode& n : d->nodes) {
        n.x += kMargin - min_x;
        n.y += top - min_y;
    }
    return {max_x - min_x, max_y - min_y};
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
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fmt(width) +
                      "\" height=\"" + fmt(height) + "\" viewBox=\"0 0 " + fmt(width) + " " +
                      fmt(height) + "\" role=\"img\">";
    svg += "<title>" + escape_html(graph.description.empty() ? graph.name : graph.description) +
           "</title>";
    svg +=
        "<defs><marker id=\"pd-arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" "
        "markerWidth=\"8\" "
        "markerHeight=\"8\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\"/></marker>"
        "<marker id=\"pd-arrow-start\" viewBox=\"0 0 10 10\" refX=\"0\" refY=\"5\" "
        "markerWidth=\"8\" "
        "markerHeight=\"8\" orient=\"auto\"><path d=\"M10,0 L0,5 L10,10 z\"/></marker></defs>";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + fmt(width) + "\" height=\"" + fmt(height) +
           "\" fill=\"white\"/>";
    return svg;
}

}  // namespace

std::string render_path_diagram_svg(const Graph& graph, const Document& doc) {
    const Table* data = graph.data_refs.empty() ? nullptr : doc.data_object(graph.data_refs[0].id);
    if (data == nullptr) return placeholder_graph_svg(graph, doc);
    Diagram d = read_diagram(*data);
    if (!lay_out(&d, var_text(graph, "_pdalg"))) return placeholder_graph_svg(graph, doc);

    const std::string title = var_text(graph, "_TitleText");
    const double top = kMargin + (title.empty() ? 0.0 : kTitleHeight);
    const auto [diagram_w, diagram_h] = place_on_page(&d, top);
    const std::vector<std::pair<std::string, std::string>> fit = fit_rows(graph);
    double fit_w = 0;
    for (const auto& [label, value] : fit)
        fit_w = std::max(fit_w, text_width(label, kSmallFont * 0.6) +
                                    text_width(value, kSmallFont * 0.6) + 24.0);
    const double fit_x = kMargin + diagram_w + kFitGap;
    const double width = kMargin + diagram_w + (fit.empty() ? 0.0 : kFitGap + fit_w) + kMargin;
    const double height =
        std::max(top + diagram_h, top + kFitRowHeight * static_cast<double>(fit.size())) + kMargin;
    const double title_w = text_width(title, kCharWidth * 1.1) + 2 * kMargin;
    const double total_w = std::max(width, title_w);

    std::string svg = svg_opening(graph, total_w, height);
    if (!title.empty())
        svg += text_element(total_w / 2, kMargin + 8.0, title, kFontSize + 2, "middle");
    for (const DLink& l : d.links) svg += link_svg(d, l);
    for (const DNode& n : d.nodes) svg += node_svg(n);
    for (size_t k = 0; k < fit.size(); ++k) {
        const double y = top + kFitRowHeight * static_cast<double>(k + 1);
        svg += text_element(fit_x, y, fit[k].first, kSmallFont, "start");
        svg += text_element(fit_x + fit_w, y, fit[k].second, kSmallFont, "end");
    }
    svg += "</svg>";
    return svg;
}

void register_path_diagram_renderer() {
    register_graph_renderer("Vetr.Pelox.Graphics.PathDiagram", &render_path_diagram_svg);
}

}  // namespace pelox::host::output
