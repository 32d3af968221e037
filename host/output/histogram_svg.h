// The SVG of a residual histogram: the graph "Vetr.Pelox.Graphics.…Histogram"
// drawn from the data object it names (one "Residual" per row).
#pragma once

#include <string>
#include <vector>

#include "host/output/document.h"

namespace pelox::host::output {

// Equal-width bins over [min, max] of the finite values: 1 + ceil(log2 n)
// bins, at least 5 and at most 30 (one bin when every value is the same).
struct HistogramBins {
    double lower = 0.0;
    double width = 0.0;
    std::vector<int> counts;
};
HistogramBins histogram_bins(const std::vector<double>& values);

// Bars with their counts, the value axis with the bin edges, the graph's
// label (after its _TitleText) as the title; text is escaped, and identical
// input gives identical bytes.  Without a data object the placeholder.
std::string render_histogram_svg(const Graph& graph, const Document& doc);

// The histogram of the case residual distances ("MDistResidual" of each
// row of the case data object), drawn the same way.
std::string render_case_histogram_svg(const Graph& graph, const Document& doc);

// Registers the renderers for the residual histogram templates.
void register_histogram_renderer();

}  // namespace pelox::host::output
