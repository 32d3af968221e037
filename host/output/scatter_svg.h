// The SVG of the case-level scatter plots: residual distance by leverage
// distance, by expected quantile, observed by expected percentile, and the
// residual by the predicted value of one outcome variable, drawn from the
// data object the graph names.
#pragma once

#include <limits>
#include <string>

#include "host/output/document.h"

namespace pelox::host::output {

// What one scatter plot draws: the columns on the two axes and its
// reference lines (NaN: none).
struct ScatterSpec {
    std::string x, y, x_label, y_label;
    bool diagonal = false;
    double vertical = std::numeric_limits<double>::quiet_NaN();
    double horizontal = std::numeric_limits<double>::quiet_NaN();
};
// From the graph's name and template variables.
ScatterSpec scatter_spec(const Graph& graph);

// One point per row with both values finite, the reference lines that
// fall within reach of the data, axes running between round ticks that
// enclose the points and those lines, and the graph's label (after its
// _TitleText) as the title; text is escaped, and identical input gives
// identical bytes.  Without a data object the placeholder.
std::string render_scatter_svg(const Graph& graph, const Document& doc);

// Registers render_scatter_svg for the case-level scatter templates.
void register_scatter_renderer();

}  // namespace pelox::host::output
