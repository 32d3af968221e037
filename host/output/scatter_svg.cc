// Drawing the case-level scatter plots: points, axes, ticks and reference lines.
#include "host/output/scatter_svg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/output/render.h"
#include "host/output/svg_parts.h"

namespace pelox::host::output {

namespace {

// Turns a graph and the table named by its first data reference into one SVG string. The graph's
// name selects two columns and the reference lines; a single pass over the rows then collects the
// points and their ranges. Those ranges, widened by the reference lines kept, fix the ticks, and
// every plotted position is computed from the ticks, so the ranges must be complete before
// anything is drawn.
constexpr double kWidth = 640.0;
constexpr double kHeight = 480.0;
constexpr double kLeft = 70.0;
constexpr double kRight = 20.0;
constexpr double kTop = 50.0;
constexpr double kBottom = 60.0;
constexpr double kFontSize = 12.0;
constexpr double kPointRadius = 2.5;
constexpr int kTickIntervals = 5;
// A reference line farther from the data than this many data ranges (a
// critical value that does not exist is the largest double) is left out.
constexpr double kReach = 2.0;

using svg::chart_open;
using svg::column_index;
using svg::finite_value;
using svg::line;
using svg::px;
using svg::text_element;
using svg::var_text;

const Value* var(const Graph& g, const std::string& name) { return find_var(g.vars, name); }

// NaN stands for a variable that is absent or not a number; Range::reaches rejects it, so no line
// is drawn.
double var_number(const Graph& g, const std::string& name) {
    const Value* v = var(g, name);
    if (v == nullptr) return std::numeric_limits<double>::quiet_NaN();
    if (v->kind == Value::Kind::Double) return v->d;
    if (v->kind == Value::Kind::Int) return static_cast<double>(v->i);
    return std::numeric_limits<double>::quiet_NaN();
}

// Starts inverted, with lo above hi, so the first add sets both ends and an untouched range counts
// as empty.
struct Range {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool empty() const { return !(hi >= lo); }
    // Takes in a reference value that lies within reach of the data.
    bool reaches(double v) const {
        if (!std::isfinite(v) || empty()) return false;
        // The floor of 1 keeps a usable reach when all values coincide: data only at 3 accepts
        // lines from 1 to 5, while data from 0 to 10 accepts -20 to 30.
        const double span = std::max(hi - lo, 1.0);
        return v >= lo - kReach * span && v <= hi + kReach * span;
    }
};

}  // namespace

ScatterSpec scatter_spec(const Graph& g) {
    ScatterSpec s;
    if (g.name == "ResidualByLeverage") {
        // Assigning the braces replaces the whole spec, setting the diagonal to false and both
        // lines to NaN, so each branch sets its lines afterwards.
        s = {"MDistPredictor", "MDistResidual", "Leverage Distance", "Residual Distance"};
        s.vertical = var_number(g, "critf");
        s.horizontal = var_number(g, "critr");
    } else if (g.name == "ResidualByQuantile") {
        s = {"QtileResidual", "MDistResidual", "Expected Quantile", "Residual Distance"};
        s.diagonal = true;
    } else if (g.name == "ResPercentileByExpPercentile") {
        s = {"ExpPtile", "ObsPtile", "Expected Percentile", "Observed Percentile"};
        s.diagonal = true;
    } else if (g.name == "ResidualByPredicted") {
        // Here the columns themselves come from the graph's variables; one that is missing or not
        // text gives an empty column name.
        s = {var_text(g, "XVAR"), var_text(g, "YVAR"), "Predicted " + var_text(g, "_Varname"),
             "Residual " + var_text(g, "_Varname")};
        s.horizontal = 0.0;
    }
    return s;
}

std::string render_scatter_svg(const Graph& graph, const Document& doc) {
    const Table* data = graph.data_refs.empty() ? nullptr : doc.data_object(graph.data_refs[0].id);
    const ScatterSpec spec = scatter_spec(graph);
    const int cx = data != nullptr ? column_index(*data, spec.x) : -1;
    const int cy = data != nullptr ? column_index(*data, spec.y) : -1;
    // Also covers a null table, whose indexes stay -1, so data can be dereferenced below.
    if (cx < 0 || cy < 0) return placeholder_graph_svg(graph, doc);
    std::vector<std::pair<double, double>> points;
    Range rx, ry;
    for (const auto& row : data->rows) {
        double x = 0.0, y = 0.0;
        // A row lacking either value is skipped whole, so the ranges cover exactly the points
        // drawn.
        if (!finite_value(row, cx, &x) || !finite_value(row, cy, &y)) continue;
        points.emplace_back(x, y);
        rx.add(x);
        ry.add(y);
    }
    // Reach is judged from the points alone; a line that passes then widens its range, so the axis
    // takes it in.
    const bool vertical = rx.reaches(spec.vertical);
    const bool horizontal = ry.reaches(spec.horizontal);
    if (vertical) rx.add(spec.vertical);
    if (horizontal) ry.add(spec.horizontal);
    // Without points both axes run from 0 to 1.
    const AxisTicks tx = round_ticks(rx.lo, rx.hi, kTickIntervals);
    const AxisTicks ty = round_ticks(ry.lo, ry.hi, kTickIntervals);
    const double plot_w = kWidth - kLeft - kRight;
    const double plot_h = kHeight - kTop - kBottom;
    auto sx = [&](double x) { return kLeft + plot_w * tx.fraction(x); };
    // SVG y grows downward, hence the flip: with plot_h 370, a fraction of 0.25 lands at 50 + 370
    // * 0.75 = 327.5.
    auto sy = [&](double y) { return kTop + plot_h * (1.0 - ty.fraction(y)); };

    const std::string title = var_text(graph, "_TitleText") + graph.label;
    std::string svg = chart_open(kWidth, kHeight, title, kTop / 2 + 4, kFontSize + 2);
    const double base = kTop + plot_h;
    svg += "<rect x=\"" + px(kLeft) + "\" y=\"" + px(kTop) + "\" width=\"" + px(plot_w) +
           "\" height=\"" + px(plot_h) + "\" fill=\"none\" stroke=\"black\"/>";
    svg += svg::x_axis_ticks(tx, kLeft, plot_w, base);
    svg += svg::y_axis_ticks(ty, kLeft, base, plot_h);
    const char* ref = "stroke=\"#b03030\" stroke-dasharray=\"4 3\"";
    if (spec.diagonal) {
        // The diagonal is cut to the values both axes share: x from 0 to 10 and y from 2 to 8 give
        // a line from (2, 2) to (8, 8). Axes without overlap get none.
        const double lo = std::max(tx.value(tx.first), ty.value(ty.first));
        const double hi = std::min(tx.value(tx.last), ty.value(ty.last));
        if (hi > lo) svg += line(sx(lo), sy(lo), sx(hi), sy(hi), ref);
    }
    if (vertical) svg += line(sx(spec.vertical), kTop, sx(spec.vertical), base, ref);
    if (horizontal)
        svg += line(kLeft, sy(spec.horizontal), kLeft + plot_w, sy(spec.horizontal), ref);
    // Later SVG elements paint over earlier ones, so the points lie on top of the reference lines.
    for (const auto& [x, y] : points)
        svg += "<circle cx=\"" + px(sx(x)) + "\" cy=\"" + px(sy(y)) + "\" r=\"" + px(kPointRadius) +
               "\" fill=\"#2f4f7f\" fill-opacity=\"0.6\"/>";
    svg += text_element(kLeft + plot_w / 2, kHeight - 18, spec.x_label, kFontSize, "middle");
    // The rotation centre equals the text's own anchor, (18, 235), so the label turns in place.
    svg += text_element(18, kTop + plot_h / 2, spec.y_label, kFontSize, "middle",
                        " transform=\"rotate(-90 18 " + px(kTop + plot_h / 2) + ")\"");
    svg += "</svg>";
    return svg;
}

// These names must match the ones scatter_spec compares, there without the prefix; a name added
// only here would get a spec with empty columns.
void register_scatter_renderer() {
    for (const char* name : {"ResidualByLeverage", "ResidualByQuantile",
                             "ResPercentileByExpPercentile", "ResidualByPredicted"})
        register_graph_renderer(std::string("Vetr.Pelox.Graphics.") + name, &render_scatter_svg);
}

}  // namespace pelox::host::output
