// The residual histogram renderer on small data objects built in-process:
// its bins, escaped titles and identical bytes for identical input.
#include "host/output/histogram_svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pelox::host::output {
namespace {

struct Fixture {
    Document doc;
    Table table;
    Graph graph;

    explicit Fixture(const std::vector<double>& values, const std::string& title = "Group 1. ") {
        table.id = 1;
        table.name = "ResData";
        Column col;
        col.name = "Residual";
        table.columns.push_back(col);
        for (double v : values) table.rows.push_back({Value::of_double(v)});
        doc.data_objects.push_back(&table);
        graph.id = 2;
        graph.name = "RawResidualHistogram";
        graph.label = "Distribution of <Raw> Residuals";
        graph.template_name = "Vetr.Pelox.Graphics.RawResidualHistogram";
        graph.data_refs.push_back(DataRef{1, "ResData"});
        graph.vars.push_back({"_TitleText", Value::of_text(title)});
    }
};

TEST(HistogramSvg, BinsCoverTheRange) {
    // 8 values: 1 + ceil(log2 8) = 4 bins, raised to 5, over [-1, 1].
    const HistogramBins b = histogram_bins({-1.0, -0.5, -0.1, 0.0, 0.0, 0.3, 0.7, 1.0});
    ASSERT_EQ(b.counts.size(), 5u);
    EXPECT_DOUBLE_EQ(b.lower, -1.0);
    EXPECT_DOUBLE_EQ(b.width, 0.4);
    EXPECT_EQ(b.counts, (std::vector<int>{1, 1, 3, 1, 2}));
    // Equal values: one bin holding them all; no values: no bins.
    EXPECT_EQ(histogram_bins({0.2, 0.2}).counts, std::vector<int>{2});
    EXPECT_TRUE(histogram_bins({}).counts.empty());
    EXPECT_TRUE(histogram_bins({NAN}).counts.empty());
}

TEST(HistogramSvg, EscapedAndDeterministic) {
    Fixture a({-0.24, 0.1, 0.0, 0.05, 0.2, -0.1});
    Fixture b({-0.24, 0.1, 0.0, 0.05, 0.2, -0.1});
    const std::string svg = render_histogram_svg(a.graph, a.doc);
    EXPECT_EQ(svg, render_histogram_svg(b.graph, b.doc));
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("Group 1. Distribution of &lt;Raw&gt; Residuals"), std::string::npos);
    EXPECT_EQ(svg.find("<Raw>"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

}  // namespace
}  // namespace pelox::host::output
