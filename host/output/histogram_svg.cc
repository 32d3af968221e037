// Drawing a residual histogram: its bins, bars, axes and labels.
#include "host/output/histogram_svg.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/output/render.h"
#include "host/output/svg_parts.h"

namespace pelox::host::output {

namespace {

// The first two bound the number of bins aimed at. kMostBins also caps the bins actually laid over
// the whole axis, which is usually longer than the values' range.
constexpr int kFewestBins = 5;
constexpr int kMostBins = 30;
constexpr int kTickIntervals = 5;
// Bin widths down to this many decades below the tick step: enough for 30
// bins between two ticks.
constexpr int kDivisorDecades = 2;
// A value within this fraction of a bin below an edge lies on it: the
// division by a binary width may land a rounding short of a whole number.
constexpr double kEdgeSlack = 1e-9;
// The drawing in SVG units. The margins leave a plot area of 560 x 310 whose lower edge lies at y
// = 360, since y grows downwards.
constexpr double kWidth = 640.0;
constexpr double kHeight = 420.0;
constexpr double kLeft = 60.0;
constexpr double kRight = 20.0;
constexpr double kTop = 50.0;
constexpr double kBottom = 60.0;
constexpr double kFontSize = 12.0;
constexpr double kSmallFont = 10.0;

using svg::chart_open;
using svg::line;
using svg::px;
using svg::text_element;
using svg::var_text;

// Rows without a finite number in the column are left out, and a column the table lacks gives an
// empty list. Both end as a histogram without bars, not as an error.
std::vector<double> column_values(const Table& t, const std::string& name) {
    const int c = svg::column_index(t, name);
    std::vector<double> out;
    if (c < 0) return out;
    for (const auto& row : t.rows) {
        double v = 0.0;
        if (svg::finite_value(row, c, &v)) out.push_back(v);
    }
    return out;
}

}  // namespace

HistogramBins histogram_bins(const std::vector<double>& values) {
    HistogramBins b;
    std::vector<double> v;
    for (double x : values)
        if (std::isfinite(x)) v.push_back(x);
    // Without a finite value the counts stay empty, and histogram_of relies on that to draw a
    // frame without bars.
    if (v.empty()) return b;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    b.axis = round_ticks(*lo, *hi, kTickIntervals);
    // For 100 values log2 is 6.64, so 1 + 7 = 8 bins are aimed at. A single value gives 1, which
    // the clamp lifts to 5.
    const double bins =
        std::clamp(1.0 + std::ceil(std::log2(static_cast<double>(v.size()))),
                   static_cast<double>(kFewestBins), static_cast<double>(kMostBins));
    // Halves first: the range itself may overflow.
    const double half_range =
        *hi > *lo ? *hi / 2 - *lo / 2
                  : (b.axis.value(b.axis.last) / 2 - b.axis.value(b.axis.first) / 2);
    // Dividing before doubling keeps the result finite even where the full range is not.
    const double wanted = 2.0 * (half_range / bins);
    double best = std::numeric_limits<double>::infinity();
    // The break relies on the divisors coming widest first: per_tick then grows along the list,
    // and no later width could fit either.
    for (const RoundStep& w : round_divisors(b.axis.step, kDivisorDecades)) {
        const long long per_tick = whole_times(b.axis.step, w);
        if (per_tick * b.axis.intervals() > kMostBins) break;
        // The distance is taken on a ratio scale, so half and twice the wanted width are equally
        // far off. With 1.25 wanted, a width of 1 misses by 0.22 and a width of 2 by 0.47, so 1
        // wins. On a tie the earlier width stays.
        const double miss = std::fabs(std::log(w.value() / wanted));
        if (miss < best) {
            best = miss;
            b.width = w;
            b.per_tick = per_tick;
        }
    }
    const long long n = b.per_tick * b.axis.intervals();
    // Bins are numbered from zero on the value axis, and origin is the number of the lowest one.
    // With first = -2 and 2 bins per tick it is -4, which turns bin -4 into index 0.
    const long long origin = b.axis.first * b.per_tick;
    const double width = b.width.value();
    b.counts.assign(static_cast<size_t>(n), 0);
    for (double x : v) {
        // In doubles 0.3 / 0.1 is just under 3, and floor alone would put 0.3 into bin 2; the
        // slack moves it to bin 3, whose lower edge it is.
        const long long k = std::llround(std::floor(x / width + kEdgeSlack)) - origin;
        // A value at the axis's upper end gives k = n, and the clamp counts it in the last bin. It
        // must come before the cast, which would turn a negative k into a huge index.
        ++b.counts[static_cast<size_t>(std::clamp(k, 0LL, n - 1))];
    }
    return b;
}

namespace {

// The histogram of one column of the graph's data object.
std::string histogram_of(const Graph& graph, const Document& doc, const std::string& column,
                         const std::string& axis) {
    // The graph's first data reference is the one drawn; further ones are ignored.
    const Table* data = graph.data_refs.empty() ? nullptr : doc.data_object(graph.data_refs[0].id);
    if (data == nullptr) return placeholder_graph_svg(graph, doc);
    const HistogramBins b = histogram_bins(column_values(*data, column));
    const std::string title = var_text(graph, "_TitleText") + graph.label;
    std::string svg = chart_open(kWidth, kHeight, title, kTop / 2 + 4, kFontSize + 2);
    const double plot_w = kWidth - kLeft - kRight;
    const double plot_h = kHeight - kTop - kBottom;
    const double base = kTop + plot_h;
    svg += line(kLeft, base, kLeft + plot_w, base, "stroke=\"black\"");
    svg += line(kLeft, kTop, kLeft, base, "stroke=\"black\"");
    // max_element returns the end iterator for an empty list, which must not be dereferenced.
    const int most = b.counts.empty() ? 0 : *std::max_element(b.counts.begin(), b.counts.end());
    const size_t n = b.counts.size();
    for (size_t k = 0; k < n; ++k) {
        // Each left edge is computed from k, not by adding up widths, so rounding does not build
        // up. With 10 bins the width is 56, and bin 3 starts at 60 + 168 = 228.
        const double x = kLeft + plot_w * static_cast<double>(k) / static_cast<double>(n);
        const double w = plot_w / static_cast<double>(n);
        // The tallest bar fills the plot height. The multiplication by plot_h comes first to keep
        // this in doubles: counts[k] / most alone would be an integer division.
        const double h = most > 0 ? plot_h * b.counts[k] / most : 0.0;
        svg += "<rect x=\"" + px(x) + "\" y=\"" + px(base - h) + "\" width=\"" + px(w) +
               "\" height=\"" + px(h) + "\" fill=\"#9db8d9\" stroke=\"#2f4f7f\"/>";
        if (b.counts[k] > 0)
            svg += text_element(x + w / 2, base - h - 3, std::to_string(b.counts[k]), kSmallFont,
                                "middle");
    }
    svg += svg::x_axis_ticks(b.axis, kLeft, plot_w, base);
    svg += text_element(kLeft + plot_w / 2, kHeight - 18, axis, kFontSize, "middle");
    svg += text_element(kLeft, kTop - 8, "Frequency", kFontSize, "middle");
    svg += "</svg>";
    return svg;
}

}  // namespace

std::string render_histogram_svg(const Graph& graph, const Document& doc) {
    return histogram_of(graph, doc, "Residual", "Residual");
}

std::string render_case_histogram_svg(const Graph& graph, const Document& doc) {
    return histogram_of(graph, doc, "MDistResidual", "Residual Distance");
}

void register_histogram_renderer() {
    register_graph_renderer("Vetr.Pelox.Graphics.CaseResidualHistogram",
                            &render_case_histogram_svg);
    for (const char* word : {"RawResidual", "VarStdResidual", "AsymStdResidual", "NormResidual"})
        register_graph_renderer(std::string("Vetr.Pelox.Graphics.") + word + "Histogram",
                                &render_histogram_svg);
}

}  // namespace pelox::host::output
