// The pieces the chart renderers share.
#include "host/output/svg_parts.h"

#include <cmath>

#include "host/services/printf_text.h"

namespace pelox::host::output::svg {

namespace {

// Builds SVG fragments as strings and reads graph variables and table cells for the chart
// renderers. Coordinates and sizes go through px, and text content through escape_html, while
// style, anchor and extra are inserted unchanged, so callers must pass well-formed attribute text.
// The lookups report a mismatch as empty text, -1 or false, leaving the caller to decide what to
// omit.
constexpr double kTickLength = 4.0;
constexpr double kTickFont = 10.0;

}  // namespace

std::string number(double v, const char* format) {
    // A negative zero also becomes plain 0 here; NaN fails the comparison and goes on to the
    // formatter.
    return printf_text(format, std::fabs(v) < 5e-13 ? 0.0 : v);
}

std::string px(double v) {
    // Below half a tenth "%.1f" would write "-0.0".
    return number(std::fabs(v) < 0.05 ? 0.0 : v, "%.1f");
}

std::string text_element(double x, double y, const std::string& s, double size, const char* anchor,
                         const std::string& extra) {
    return "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" + extra +
           " font-family=\"sans-serif\" font-size=\"" + px(size) + "\" text-anchor=\"" + anchor +
           "\">" + escape_html(s) + "</text>";
}

// The svg element is left open: the caller appends its content and then the closing tag.
std::string chart_open(double width, double height, const std::string& title, double title_y,
                       double title_size) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) +
                      "\" height=\"" + px(height) + "\" viewBox=\"0 0 " + px(width) + " " +
                      px(height) + "\" role=\"img\"><title>" + escape_html(title) + "</title>";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + px(width) + "\" height=\"" + px(height) +
           "\" fill=\"white\"/>";
    svg += text_element(width / 2, title_y, title, title_size, "middle");
    return svg;
}

std::string line(double x1, double y1, double x2, double y2, const char* style) {
    return "<line x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) + "\" y2=\"" +
           px(y2) + "\" " + style + "/>";
}

std::string x_axis_ticks(const AxisTicks& ticks, double left, double width, double y) {
    std::string svg;
    const long long n = ticks.intervals();
    for (long long k = 0; k <= n; ++k) {
        // Each position is computed from k, so no step error adds up: left 70, width 550 and five
        // intervals give 70, 180 and so on to 620. At least one interval is needed, as zero would
        // divide 0 by 0.
        const double x = left + width * static_cast<double>(k) / static_cast<double>(n);
        svg += line(x, y, x, y + kTickLength, "stroke=\"black\"");
        svg += text_element(x, y + kTickLength + kTickFont + 2, ticks.label(ticks.first + k),
                            kTickFont, "middle", " class=\"x-tick\"");
    }
    return svg;
}

std::string y_axis_ticks(const AxisTicks& ticks, double x, double bottom, double height) {
    std::string svg;
    const long long n = ticks.intervals();
    for (long long k = 0; k <= n; ++k) {
        // Subtracting puts the first tick at the bottom, since SVG y grows downward.
        const double y = bottom - height * static_cast<double>(k) / static_cast<double>(n);
        svg += line(x - kTickLength, y, x, y, "stroke=\"black\"");
        // The baseline sits 3 units below the mark, which roughly centres the digits on it.
        svg += text_element(x - kTickLength - 2, y + kTickFont * 0.3, ticks.label(ticks.first + k),
                            kTickFont, "end", " class=\"y-tick\"");
    }
    return svg;
}

std::string var_text(const Graph& g, const std::string& name) {
    const Value* v = find_var(g.vars, name);
    // A number is not converted; only a Text value is returned.
    return v != nullptr && v->kind == Value::Kind::Text ? v->s : std::string();
}

int column_index(const Table& t, const std::string& name) {
    // The comparison is case-sensitive, and the first of several equal names wins.
    for (size_t k = 0; k < t.columns.size(); ++k)
        if (t.columns[k].name == name) return static_cast<int>(k);
    return -1;
}

bool finite_value(const std::vector<Value>& row, int c, double* out) {
    // Accepts the -1 of a failed column lookup and rows shorter than the column list; whenever the
    // result is false, *out is left untouched.
    if (c < 0 || static_cast<size_t>(c) >= row.size()) return false;
    const Value& v = row[c];
    if (v.kind == Value::Kind::Double && std::isfinite(v.d)) {
        *out = v.d;
        return true;
    }
    if (v.kind == Value::Kind::Int) {
        *out = static_cast<double>(v.i);
        return true;
    }
    return false;
}

}  // namespace pelox::host::output::svg
