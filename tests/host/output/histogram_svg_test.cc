// The residual histogram renderer on small data objects built in-process:
// its bins, escaped titles and identical bytes for identical input.
#include "host/output/histogram_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(HistogramSvg, RoundBinsTileTheAxis) {
    // 8 values over [-1, 1]: ticks every 0.5, and 1 + ceil(log2 8) = 4 bins,
    // raised to 5, want a width of 0.4: of the widths that go into 0.5
    // a whole number of times, 0.5 comes nearest.  A value on an inner
    // edge counts in the bin above it, the axis's upper end in the last.
    const HistogramBins b = histogram_bins({-1.0, -0.5, -0.1, 0.0, 0.0, 0.3, 0.7, 1.0});
    EXPECT_EQ(b.axis.label(b.axis.first), "-1");
    EXPECT_EQ(b.axis.label(b.axis.last), "1");
    EXPECT_DOUBLE_EQ(b.width.value(), 0.5);
    EXPECT_EQ(b.counts, (std::vector<int>{1, 2, 3, 2}));
    // 40 values over [0.0224, 0.33]: ticks every 0.1 from 0 to 0.4, bins of
    // 0.05 (seven wanted over the values' range).
    std::vector<double> spread;
    for (int k = 0; k < 40; ++k) spread.push_back(0.0224 + (0.33 - 0.0224) * k / 39.0);
    const HistogramBins c = histogram_bins(spread);
    EXPECT_DOUBLE_EQ(c.width.value(), 0.05);
    EXPECT_EQ(c.per_tick, 2);
    EXPECT_EQ(c.counts.size(), 8u);
    int total = 0;
    for (int n : c.counts) total += n;
    EXPECT_EQ(total, 40);
    EXPECT_EQ(c.counts.back(), 0) << "the axis reaches past the largest value";
    // Equal values: all in one bin; no finite values: no bins.
    const HistogramBins equal = histogram_bins({0.2, 0.2});
    EXPECT_EQ(std::count(equal.counts.begin(), equal.counts.end(), 2), 1);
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
