// The SVG of a residual histogram: the graph "Vetr.Pelox.Graphics.…Histogram"
// drawn from the data object it names (one "Residual" per row).
#pragma once

#include <string>
#include <vector>

#include "host/output/axis_ticks.h"
#include "host/output/document.h"

namespace pelox::host::output {

// Round bins of the finite values.  The value axis runs between round
// ticks that enclose the values; the bins tile it, their width a round step
// that goes a whole number of times into the tick step and comes nearest to
// the values' range over 1 + ceil(log2 n) (at least 5, at most 30), with
// no more than 30 bins on the whole axis.  A bin holds its lower edge; the
// last one also holds the axis's upper end.
struct HistogramBins {
    AxisTicks axis;
    RoundStep width;
    long long per_tick = 1;   // bins between two ticks
    std::vector<int> counts;  // from the axis's lower end up; none without values
};
HistogramBins histogram_bins(const std::vector<double>& values);

// Bars with their counts, the value axis with its round ticks, the graph's
// label (after its _TitleText) as the title; text is escaped, and identical
// input gives identical bytes.  Without a data object the placeholder.
std::string render_histogram_svg(const Graph& graph, const Document& doc);

// The histogram of the case residual distances ("MDistResidual" of each
// row of the case data object), drawn the same way.
std::string render_case_histogram_svg(const Graph& graph, const Document& doc);

// Registers the renderers for the residual histogram templates.
void register_histogram_renderer();

}  // namespace pelox::host::output
