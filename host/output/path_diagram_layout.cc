// Reading a path diagram's rows and placing its nodes: Graphviz (libgvc)
// in-process for the ranked and spring layouts, a grid for "fix".
#include "host/output/path_diagram_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/output/graphviz_library.h"
#include "host/output/svg_parts.h"

namespace pelox::host::output::diagram {
namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kGridGap = 60.0;
// Room below a node for its outlabel.
constexpr double kOutlabelRoom = 24.0;
// Between ranks and along a spring: the longest label and this much on
// either side of it.
constexpr double kLabelRoom = 12.0;
constexpr double kRankSep = 65.0;        // points, at the least
constexpr double kSpringLength = 115.0;  // points, at the least
constexpr double kNodeSep = 29.0;
constexpr double kOverlapMargin = 15.0;  // points

std::string cell_text(const std::vector<Value>& row, int c) {
    if (c < 0 || static_cast<size_t>(c) >= row.size() || row[c].kind != Value::Kind::Text)
        return {};
    std::string s = row[c].s;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

double cell_number(const std::vector<Value>& row, int c, double fallback) {
    double v = fallback;
    return svg::finite_value(row, c, &v) ? v : fallback;
}

std::string inches(double points) { return svg::number(points / kPointsPerInch, "%.4f"); }

// Links that shape the layout: normal priority, between two nodes.
bool shapes_layout(const Link& l) { return l.priority == 1 && l.from != l.to; }

// The ranks must leave room for the longest label of a link between them.
double rank_separation(const Diagram& d) {
    double longest = 0;
    for (const Link& l : d.links)
        if (shapes_layout(l)) longest = std::max(longest, text_width(l.label, kSmallFont));
    return std::max(kRankSep, longest + 2 * kLabelRoom);
}

// A spring as long as the two nodes' half widths and the label between them.
double spring_length(const Diagram& d, const Link& l) {
    const double room = (node_room_width(d.nodes[l.from]) + node_room_width(d.nodes[l.to])) / 2;
    return std::max(kSpringLength, room + text_width(l.label, kSmallFont) + 2 * kLabelRoom);
}

// What one layout attempt changes: the gap between ranks, as a multiple of
// rank_separation (steep paths out of a tall rank pass the nodes beside
// their start when the ranks stand farther apart), and the springs' length
// by the same multiple (room for the labels of a node with many links); the
// gap between the nodes of a rank, as a multiple of kNodeSep (room for the
// labels and loops between them); the springs' start; and whether the
// nodes of far_side() stand beyond the nodes their paths enter.
struct Attempt {
    double rank_scale = 1.0;
    int start = 1;
    double node_scale = 1.0;
    bool two_sided = false;
    bool in_order = false;  // the nodes of each rank in the order of the rows
};
// Rank gaps and node gaps tried, each this much wider than the one before.
constexpr double kRankWidening = 1.4;
constexpr double kNodeWidening = 1.3;
constexpr int kRankAttempts = 5;
constexpr int kSpringAttempts = 8;

// The nodes a ranked layout places on the far side of the nodes their paths
// enter.  Causes that share the nodes they enter (a general factor and the
// specific factors of the same indicators) stand in one rank before them,
// and their paths cross: every path of the one that shares with the most
// crosses theirs.  A cause that no path enters, whose paths all end in
// nodes that lead nowhere, and that shares those nodes with at least two
// other causes and with no fewer than any of them does, goes to the far
// side, so that neither side's paths cross the other's.  Where every cause
// that shares would go, none goes: the other side would be as crowded.
std::vector<bool> far_side(const Diagram& d) {
    const size_t n = d.nodes.size();
    std::vector<int> into(n, 0), out_of(n, 0);
    for (const Link& l : d.links) {
        if (!shapes_layout(l) || l.both) continue;
        ++out_of[static_cast<size_t>(l.from)];
        ++into[static_cast<size_t>(l.to)];
    }
    // The nodes each cause's paths enter.
    std::vector<std::vector<int>> enters(n);
    for (const Link& l : d.links)
        if (shapes_layout(l) && !l.both && into[static_cast<size_t>(l.from)] == 0)
            enters[static_cast<size_t>(l.from)].push_back(l.to);
    auto share = [&](size_t a, size_t b) {
        for (int t : enters[a])
            if (std::find(enters[b].begin(), enters[b].end(), t) != enters[b].end()) return true;
        return false;
    };
    std::vector<int> sharers(n, 0);
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
            if (a != b && !enters[a].empty() && !enters[b].empty() && share(a, b)) ++sharers[a];
    std::vector<bool> far(n, false);
    bool near_left = false;
    for (size_t a = 0; a < n; ++a) {
        if (sharers[a] == 0) continue;
        bool goes = sharers[a] >= 2;
        for (int t : enters[a]) goes = goes && out_of[static_cast<size_t>(t)] == 0;
        for (size_t b = 0; b < n && goes; ++b)
            if (b != a && sharers[b] > sharers[a] && share(a, b)) goes = false;
        far[a] = goes;
        near_left = near_left || !goes;
    }
    if (!near_left) far.assign(n, false);
    // A cause that no path enters, beside deeper ones: its paths end in
    // nodes that lead nowhere and that causes with paths into them enter as
    // well (a time-varying covariate of a growth model's wave, beside the
    // growth factors).  Before the waves it stands among the growth factors
    // and its path crosses theirs; beyond them it reads wave by wave.
    std::vector<bool> deeper_enters(n, false);
    for (const Link& l : d.links)
        if (shapes_layout(l) && !l.both && into[static_cast<size_t>(l.from)] > 0)
            deeper_enters[static_cast<size_t>(l.to)] = true;
    for (size_t a = 0; a < n; ++a) {
        if (far[a] || enters[a].empty()) continue;
        bool beside = true;
        for (int t : enters[a])
            beside = beside && out_of[static_cast<size_t>(t)] == 0 &&
                     deeper_enters[static_cast<size_t>(t)];
        far[a] = beside;
    }
    return far;
}

// Lays the nodes out with a Graphviz engine; extra holds invisible rank
// edges, and each list of `in_rank` nodes that stand in one rank, in that
// order (the ranked engine only).  False when the engine cannot run.
bool graphviz_layout(Diagram* d, const char* engine, const std::vector<std::pair<int, int>>& extra,
                     const Attempt& attempt, const std::vector<std::vector<int>>& in_rank = {}) {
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
    set(g, "nodesep", inches(kNodeSep * attempt.node_scale));
    set(g, "ranksep", inches(rank_separation(*d) * attempt.rank_scale));
    set(g, "splines", "false");
    set(g, "start", std::to_string(attempt.start));
    // The springs' overlaps are removed by moving the nodes as little as
    // possible, kOverlapMargin apart.  Uniform scaling instead spreads every
    // node as far as the two closest need: two factors with the same
    // neighbours stand close in any spring layout, and a growth model of
    // twelve nodes took 1700 points.
    set(g, "overlap", "vpsc");
    set(g, "sep", "+" + svg::number(kOverlapMargin, "%.0f"));
    // The order of each node's paths as written; a rank held in order needs
    // none (and its chain of invisible edges would be ordered with them).
    if (in_rank.empty()) set(g, "ordering", "out");
    std::vector<Agnode_t*> nodes;
    for (size_t k = 0; k < d->nodes.size(); ++k) {
        const std::string name = "n" + std::to_string(k);
        Agnode_t* n = gv.node(g, const_cast<char*>(name.c_str()), 1);
        set(n, "shape", "box");
        set(n, "fixedsize", "true");
        set(n, "label", "");
        set(n, "width", inches(node_room_width(d->nodes[k])));
        set(n, "height", inches(d->nodes[k].h + kOutlabelRoom));
        nodes.push_back(n);
    }
    int edge_number = 0;
    auto add_edge = [&](int a, int b, bool constraint, double length) {
        const std::string name = "e" + std::to_string(edge_number++);
        Agedge_t* e = gv.edge(g, nodes[a], nodes[b], const_cast<char*>(name.c_str()), 1);
        if (!constraint) set(e, "constraint", "false");
        set(e, "len", inches(length));
    };
    const std::vector<bool> far = attempt.two_sided ? far_side(*d) : std::vector<bool>();
    for (const Link& l : d->links) {
        if (!shapes_layout(l)) continue;
        // A path out of a node on the far side ranks it after the path's end.
        const bool turned = !far.empty() && far[static_cast<size_t>(l.from)];
        add_edge(turned ? l.to : l.from, turned ? l.from : l.to, !l.both,
                 spring_length(*d, l) * attempt.rank_scale);
    }
    for (const auto& [a, b] : extra) add_edge(a, b, true, kSpringLength);
    // A rank held together, its nodes chained by invisible edges within it:
    // the ranked engine stacks the tail of such an edge below its head.
    for (size_t r = 0; r < in_rank.size(); ++r) {
        const std::string name = "rank" + std::to_string(r);
        Agraph_t* sub = gv.subgraph(g, const_cast<char*>(name.c_str()), 1);
        set(sub, "rank", "same");
        for (size_t k = 0; k < in_rank[r].size(); ++k) {
            const std::string node = "n" + std::to_string(in_rank[r][k]);
            gv.node(sub, const_cast<char*>(node.c_str()), 1);
            if (k == 0) continue;
            const std::string edge = "o" + std::to_string(edge_number++);
            Agedge_t* e = gv.edge(g, nodes[static_cast<size_t>(in_rank[r][k])],
                                  nodes[static_cast<size_t>(in_rank[r][k - 1])],
                                  const_cast<char*>(edge.c_str()), 1);
            set(e, "style", "invis");
        }
    }
    const bool ok = gv.layout(gvc, g, engine) == 0;
    if (ok) {
        // Graphviz's y grows upwards and a page's downwards.  Ranked left to
        // right, the engine stacks the nodes of a rank upwards in the order
        // of the paths that reach them: kept as it comes, that order reads
        // top-down as written (x1 above x2 above x3).
        const double flip = std::strcmp(engine, "dot") == 0 ? 1.0 : -1.0;
        for (size_t k = 0; k < d->nodes.size(); ++k) {
            d->nodes[k].x = ND_coord(nodes[k]).x;
            d->nodes[k].y = flip * ND_coord(nodes[k]).y;
        }
        gv.free_layout(gvc, g);
    }
    gv.close(g);
    return ok;
}

// The ranks of a diagram laid out left to right: the nodes of each, in the
// order of their rows.
std::vector<std::vector<int>> ranks_of(const Diagram& d) {
    std::map<long, std::vector<int>> ranks;
    for (size_t k = 0; k < d.nodes.size(); ++k)
        ranks[std::lround(d.nodes[k].x)].push_back(static_cast<int>(k));
    std::vector<std::vector<int>> out;
    for (auto& [x, members] : ranks) out.push_back(std::move(members));
    return out;
}

// A ranked layout, with its extra edges; for an attempt in order, laid out
// again with the observed nodes of each rank it found kept in the order of
// their rows (the order of the data's variables), so that indicators and
// waves read top-down as x1, x2, x3 or t1, t2, t3.  The latent nodes are
// left where the engine's crossing count puts them: beside their own.
bool ranked_layout(Diagram* d, const std::vector<std::pair<int, int>>& extra,
                   const Attempt& attempt) {
    if (!graphviz_layout(d, "dot", extra, attempt)) return false;
    if (!attempt.in_order) return true;
    std::vector<std::vector<int>> in_rank;
    for (const std::vector<int>& members : ranks_of(*d)) {
        std::vector<int> observed;
        for (int k : members)
            if (!d->nodes[static_cast<size_t>(k)].latent) observed.push_back(k);
        if (observed.size() > 1) in_rank.push_back(std::move(observed));
    }
    return in_rank.empty() || graphviz_layout(d, "dot", extra, attempt, in_rank);
}

// "groupedflow": a layer that holds latent and observed nodes is split, the
// observed nodes moving to a rank of their own after the latent ones.
bool grouped_layout(Diagram* d, const Attempt& attempt) {
    if (!graphviz_layout(d, "dot", {}, attempt)) return false;
    std::vector<std::pair<int, int>> extra;
    for (const std::vector<int>& members : ranks_of(*d)) {
        for (int a : members) {
            if (!d->nodes[a].latent) continue;
            for (int b : members) {
                if (!d->nodes[b].latent) extra.emplace_back(a, b);
            }
        }
    }
    return ranked_layout(d, extra, attempt);
}

// A node whose links all stay out of the layout (the constant of the
// intercepts, a node whose paths DESTROYER= names) lands wherever the
// engine puts unconnected nodes, often in a rank whose other nodes its
// links then run through.  It is moved where the drawing has the fewest
// faults: where the engine put it, or beside the drawing on the right, the
// left, below or above, level with the middle of the nodes it links to.
void place_free_nodes(Diagram* d, const DrawingFaults& faults) {
    std::vector<int> linked(d->nodes.size(), 0), shaped(d->nodes.size(), 0);
    for (const Link& l : d->links) {
        if (l.from == l.to) continue;
        for (int end : {l.from, l.to}) {
            ++linked[static_cast<size_t>(end)];
            if (shapes_layout(l)) ++shaped[static_cast<size_t>(end)];
        }
    }
    for (size_t k = 0; k < d->nodes.size(); ++k) {
        if (linked[k] == 0 || shaped[k] != 0) continue;
        double left = 0, right = 0, top = 0, bottom = 0, mid_x = 0, mid_y = 0;
        bool first = true;
        int partners = 0;
        for (size_t j = 0; j < d->nodes.size(); ++j) {
            if (j == k) continue;
            const Node& n = d->nodes[j];
            const double half_w = node_room_width(n) / 2, half_h = (n.h + kOutlabelRoom) / 2;
            left = first ? n.x - half_w : std::min(left, n.x - half_w);
            right = first ? n.x + half_w : std::max(right, n.x + half_w);
            top = first ? n.y - half_h : std::min(top, n.y - half_h);
            bottom = first ? n.y + half_h : std::max(bottom, n.y + half_h);
            first = false;
        }
        for (const Link& l : d->links) {
            const int other = l.from == static_cast<int>(k) ? l.to
                              : l.to == static_cast<int>(k) ? l.from
                                                            : -1;
            if (other < 0 || other == static_cast<int>(k)) continue;
            mid_x += d->nodes[static_cast<size_t>(other)].x;
            mid_y += d->nodes[static_cast<size_t>(other)].y;
            ++partners;
        }
        if (first || partners == 0) continue;
        mid_x /= partners;
        mid_y /= partners;
        Node& n = d->nodes[k];
        const double gap_x = kRankSep + node_room_width(n) / 2;
        const double gap_y = kRankSep + (n.h + kOutlabelRoom) / 2;
        const std::pair<double, double> places[] = {{n.x, n.y},
                                                    {right + gap_x, mid_y},
                                                    {left - gap_x, mid_y},
                                                    {mid_x, bottom + gap_y},
                                                    {mid_x, top - gap_y}};
        std::pair<double, double> best = places[0];
        int fewest = -1;
        for (const auto& [x, y] : places) {
            n.x = x;
            n.y = y;
            const int count = faults(*d);
            if (fewest < 0 || count < fewest) {
                fewest = count;
                best = {x, y};
            }
            if (fewest == 0) break;
        }
        n.x = best.first;
        n.y = best.second;
    }
}

// Runs `attempts` layouts, attempt k by run(diagram, k), until one has no
// fault; keeps the one with the fewest and returns their weight, or -1 when
// the first cannot run.
template <typename Run>
int fewest_faults(Diagram* d, int attempts, const DrawingFaults& faults, Run run) {
    Diagram best;
    int fewest = -1;
    for (int k = 0; k < attempts && fewest != 0; ++k) {
        Diagram trial = *d;
        if (!run(&trial, k)) {
            if (fewest < 0) return -1;
            break;
        }
        if (faults) place_free_nodes(&trial, faults);
        const int count = faults ? faults(trial) : 0;
        if (fewest < 0 || count < fewest) {
            best = std::move(trial);
            fewest = count;
        }
    }
    *d = std::move(best);
    return fewest;
}

// The ranked layouts tried: each rank in the order of the rows first, then
// as the engine orders it; within each, with the far side's nodes beyond
// their targets first, where there are any, then all in one direction;
// each with gaps widening from attempt to attempt.
int ranked_attempts(const Diagram& d) {
    const std::vector<bool> far = far_side(d);
    const bool two_sided = std::find(far.begin(), far.end(), true) != far.end();
    return 2 * (two_sided ? 2 * kRankAttempts : kRankAttempts);
}

Attempt ranked_attempt(const Diagram& d, int k) {
    const int half = ranked_attempts(d) / 2;
    const int j = k % half;
    const int widening = j % kRankAttempts;
    return {std::pow(kRankWidening, widening), 1, std::pow(kNodeWidening, widening),
            j < kRankAttempts && half > kRankAttempts, k < half};
}

void grid_layout(Diagram* d) {
    const size_t n = d->nodes.size();
    const size_t cols =
        std::max<size_t>(1, static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(n)))));
    double cell_w = 0, cell_h = 0;
    for (const Node& node : d->nodes) {
        cell_w = std::max(cell_w, node_room_width(node));
        cell_h = std::max(cell_h, node.h + kOutlabelRoom);
    }
    for (size_t k = 0; k < n; ++k) {
        d->nodes[k].x = static_cast<double>(k % cols) * (cell_w + kGridGap);
        d->nodes[k].y = static_cast<double>(k / cols) * (cell_h + kGridGap);
    }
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

}  // namespace

Diagram read_diagram(const Table& t) {
    Diagram d;
    using svg::column_index;
    const int node_id = column_index(t, "NodeId"), shape = column_index(t, "NodeShape"),
              label = column_index(t, "NodeLabel"), outlabel = column_index(t, "NodeOutlabel"),
              size = column_index(t, "NodeSize"), link_id = column_index(t, "LinkId"),
              from = column_index(t, "FromId"), to = column_index(t, "ToId"),
              dir = column_index(t, "LinkDir"), link_label = column_index(t, "LinkLabel"),
              priority = column_index(t, "LinkPriority");
    std::map<std::string, int> index;
    for (const auto& row : t.rows) {
        const std::string id = cell_text(row, node_id);
        if (id.empty() || index.count(id) != 0) continue;
        Node n;
        n.id = id;
        n.shape = cell_text(row, shape);
        n.label = cell_text(row, label);
        n.outlabel = cell_text(row, outlabel);
        n.size = std::clamp(cell_number(row, size, 2.0), 0.2, 20.0);
        n.latent = n.shape == "oval";
        const double scale = n.size / 2.0;
        const double base_w = n.shape == "rectangle" ? 64.0 : 72.0;
        const double base_h = n.shape == "rectangle" ? 32.0 : 40.0;
        n.w = std::max(base_w * scale, text_width(n.label, kFontSize) + 16.0);
        n.h = std::max(base_h * scale, 18.0);
        index[id] = static_cast<int>(d.nodes.size());
        d.nodes.push_back(std::move(n));
    }
    for (const auto& row : t.rows) {
        if (cell_text(row, link_id).empty()) continue;
        // Priorities are small codes; the clamp keeps the conversion defined.
        const int p = static_cast<int>(std::clamp(cell_number(row, priority, 1.0), -9.0, 9.0));
        if (p == -1) continue;
        const auto f = index.find(cell_text(row, from));
        const auto e = index.find(cell_text(row, to));
        if (f == index.end() || e == index.end()) continue;
        Link l;
        l.from = f->second;
        l.to = e->second;
        l.both = cell_text(row, dir) == "Both";
        l.label = cell_text(row, link_label);
        l.priority = p;
        d.links.push_back(std::move(l));
    }
    return d;
}

double node_room_width(const Node& n) { return std::max(n.w, text_width(n.outlabel, kSmallFont)); }

bool lay_out(Diagram* d, const std::string& algorithm, const DrawingFaults& faults) {
    if (d->nodes.empty()) return true;
    if (algorithm == "fix") {
        grid_layout(d);
        return true;
    }
    if (algorithm == "flow") {
        return fewest_faults(d, ranked_attempts(*d), faults,
                             [](Diagram* t, int k) {
                                 return ranked_layout(t, {}, ranked_attempt(*t, k));
                             }) >= 0 ||
               note_once("dot");
    }
    if (algorithm == "groupedflow") {
        return fewest_faults(d, ranked_attempts(*d), faults,
                             [](Diagram* t, int k) {
                                 return grouped_layout(t, ranked_attempt(*t, k));
                             }) >= 0 ||
               note_once("dot");
    }
    // The ranks first, even where the springs were asked for (some path
    // skips a rank, or a loop of paths has none): a ranked drawing keeps
    // each cause's indicators together and the waves of a growth model in
    // their order, which springs do not.  The springs are drawn only where
    // every ranked drawing has a link through a node or a loop that is not
    // clear, and then the drawing with the fewest faults is kept.
    Diagram ranked = *d;
    const int ranked_faults = fewest_faults(
        &ranked, ranked_attempts(*d), faults,
        [](Diagram* t, int k) { return ranked_layout(t, {}, ranked_attempt(*t, k)); });
    if (ranked_faults >= 0 && ranked_faults < kHardFaultWeight) {
        *d = std::move(ranked);
        return true;
    }
    const int spring_faults = fewest_faults(d, kSpringAttempts, faults, [](Diagram* t, int k) {
        return graphviz_layout(t, "neato", {}, Attempt{std::pow(kRankWidening, k / 2), k + 1});
    });
    if (spring_faults < 0) return note_once("neato");
    if (ranked_faults >= 0 && ranked_faults <= spring_faults) *d = std::move(ranked);
    return true;
}

}  // namespace pelox::host::output::diagram
