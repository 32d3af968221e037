// The case-level scatter renderers on small data objects built in-process:
// which points and reference lines they draw, escaped titles and identical
// bytes for identical input.
#include "host/output/scatter_svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/output/histogram_svg.h"

namespace pelox::host::output {
namespace {

size_t count_scatter_svg(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// A one-table document and a graph that refers to it. The document holds a pointer to the
// fixture's own table member, so a copied fixture would still point at the table of the one it was
// copied from.
struct ScatterSvgFixture {
    Document doc;
    Table table;
    Graph graph;

    // Rows of (MDistPredictor, MDistResidual); NaN stands for a missing cell.
    ScatterSvgFixture(const std::string& name, const std::vector<std::pair<double, double>>& rows) {
        // The graph's DataRef below carries the same id and name; keep the two in step.
        table.id = 1;
        table.name = "CResData";
        for (const char* c : {"MDistPredictor", "MDistResidual"}) {
            Column col;
            col.name = c;
            table.columns.push_back(col);
        }
        for (const auto& [x, y] : rows) table.rows.push_back({cell(x), cell(y)});
        doc.data_objects.push_back(&table);
        graph.id = 2;
        graph.name = name;
        // The angle brackets are there to test escaping in the drawn title.
        graph.label = "Residual <by> Leverage";
        graph.template_name = "Vetr.Pelox.Graphics." + name;
        graph.data_refs.push_back(DataRef{1, "CResData"});
        graph.vars.push_back({"_TitleText", Value::of_text("Group 1. ")});
    }
    // An empty Value marks the cell as missing, so a test can write NaN in its row list.
    static Value cell(double v) { return std::isnan(v) ? Value{} : Value::of_double(v); }
};

TEST(ScatterSvg, PointsAndCriticalLines) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The third row has no predictor, so three of the four rows become circles.
    ScatterSvgFixture a("ResidualByLeverage", {{0.5, 1.0}, {1.5, 3.2}, {nan, 2.0}, {2.5, 0.2}});
    // Both critical values lie inside the range of the data, and each adds one dashed line.
    a.graph.vars.push_back({"critf", Value::of_double(2.0)});
    a.graph.vars.push_back({"critr", Value::of_double(2.8)});
    const std::string svg = render_scatter_svg(a.graph, a.doc);
    EXPECT_EQ(count_scatter_svg(svg, "<circle"), 3u);
    EXPECT_EQ(count_scatter_svg(svg, "stroke-dasharray"), 2u);
    // The title joins _TitleText and the graph's label, with the label's markup escaped.
    EXPECT_NE(svg.find("Group 1. Residual &lt;by&gt; Leverage"), std::string::npos);
    EXPECT_EQ(svg.find("<by>"), std::string::npos);
    // A second fixture built from scratch has its own table and document, so equal output also
    // shows that no address or leftover state reaches the bytes.
    ScatterSvgFixture b("ResidualByLeverage", {{0.5, 1.0}, {1.5, 3.2}, {nan, 2.0}, {2.5, 0.2}});
    b.graph.vars = a.graph.vars;
    EXPECT_EQ(svg, render_scatter_svg(b.graph, b.doc));
    // A critical value that does not exist (the largest double) draws no line.
    ScatterSvgFixture c("ResidualByLeverage", {{0.5, 1.0}, {1.5, 3.2}});
    // Only critr is left to draw, hence one dashed line instead of two.
    c.graph.vars.push_back({"critf", Value::of_double(std::numeric_limits<double>::max())});
    c.graph.vars.push_back({"critr", Value::of_double(2.8)});
    EXPECT_EQ(count_scatter_svg(render_scatter_svg(c.graph, c.doc), "stroke-dasharray"), 1u);
}

// For this plot the columns come from the graph's own variables, and the reference line sits at
// residual zero.
TEST(ScatterSvg, ColumnsOfEachPlot) {
    Graph g;
    g.name = "ResidualByPredicted";
    g.vars.push_back({"XVAR", Value::of_text("pred2")});
    g.vars.push_back({"YVAR", Value::of_text("res2")});
    g.vars.push_back({"_Varname", Value::of_text("x2")});
    const ScatterSpec s = scatter_spec(g);
    EXPECT_EQ(s.x, "pred2");
    EXPECT_EQ(s.y, "res2");
    EXPECT_EQ(s.horizontal, 0.0);
    // XVAR is still set to pred2 here, yet the x column becomes ExpPtile: for this plot the
    // graph's name decides.
    g.name = "ResPercentileByExpPercentile";
    EXPECT_EQ(scatter_spec(g).x, "ExpPtile");
    EXPECT_TRUE(scatter_spec(g).diagonal);
    // A data object without the columns: the placeholder.
    ScatterSvgFixture f("ResidualByQuantile", {{1.0, 1.0}});
    // The fixture's table has only the two MDist columns, which this plot does not use.
    EXPECT_NE(render_scatter_svg(f.graph, f.doc).find("not drawn"), std::string::npos);
}

TEST(ScatterSvg, CaseHistogramReadsTheResidualDistances) {
    // The second number of each row is the one binned. The residuals 0.5, 0.7, 1.5 and 2.5 fill
    // only three of the four bins, so the count of four below includes an empty bin's bar.
    ScatterSvgFixture f("CaseResidualHistogram", {{0.1, 0.5}, {0.2, 1.5}, {0.3, 2.5}, {0.4, 0.7}});
    const std::string svg = render_case_histogram_svg(f.graph, f.doc);
    EXPECT_NE(svg.find("Residual Distance"), std::string::npos);
    // Four bins of 0.5 from 0.5 to 2.5.
    EXPECT_EQ(count_scatter_svg(svg, "fill=\"#9db8d9\""), 4u);
}

}  // namespace
}  // namespace pelox::host::output
