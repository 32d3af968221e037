// Pieces the chart renderers share: numbers as SVG writes them, text
// elements with their text escaped, and the graph's variables and table
// columns read as the renderers need them.
#pragma once

#include <string>
#include <vector>

#include "host/output/axis_ticks.h"
#include "host/output/render.h"

namespace pelox::host::output::svg {

// v by the printf format, with rounding noise below 5e-13 written as 0.
std::string number(double v, const char* format);
// A coordinate: one decimal (never "-0.0").
std::string px(double v);
// <text> at (x, y) in the sans-serif font; extra is added to the element's
// attributes as written, after the coordinates.
std::string text_element(double x, double y, const std::string& s, double size, const char* anchor,
                         const std::string& extra = "");
// The opening of a chart of the given size: the <svg> element with its
// title, a white background, and the title centred at height title_y.
std::string chart_open(double width, double height, const std::string& title, double title_y,
                       double title_size);
// A <line> from (x1, y1) to (x2, y2); style is added as written.
std::string line(double x1, double y1, double x2, double y2, const char* style);
// The ticks of a horizontal axis running from x = left to left + width at
// height y: marks below it, labels (class "x-tick") under the marks.
std::string x_axis_ticks(const AxisTicks& ticks, double left, double width, double y);
// The ticks of a vertical axis running from y = bottom up to bottom -
// height at x: marks left of it, labels (class "y-tick") ending at the marks.
std::string y_axis_ticks(const AxisTicks& ticks, double x, double bottom, double height);
// The graph variable's text, or empty.
std::string var_text(const Graph& g, const std::string& name);
// The index of the table's column, or -1.
int column_index(const Table& t, const std::string& name);
// The row's cell c as a finite number: true and *out, else false.
bool finite_value(const std::vector<Value>& row, int c, double* out);

}  // namespace pelox::host::output::svg
