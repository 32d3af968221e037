// The largest residuals in magnitude and the frequency distribution of all
// residuals of a group: pure kernels behind the "Rank…" and "Dist…" tables.
#pragma once

#include <span>

#include "core/memory/work_memory.h"

namespace pelox::output {

// Residuals of this magnitude or below (absolute for a form without units,
// else relative to the largest) are not ranked.
inline constexpr double kRankNegligible = 1.0536712127723509e-08;
// Bin edges within this of zero (of the largest magnitude for residuals in
// the data's units) are exactly zero.
inline constexpr double kBinEdgeZero = 1.110223024625157e-14;
// Bins narrower than this cannot be formed.
inline constexpr double kSmallestBinWidth = 1.491668147e-154;
// Ranges above this always get 51 bins.
inline constexpr double kLargestBinnedRange = 536870911.5;
// The preferred bin width, and the bin counts it may give.
inline constexpr double kPreferredBinWidth = 0.25;
inline constexpr int kFewestBins = 6;
inline constexpr int kMostBins = 50;
// The widest bar of asterisks.
inline constexpr int kBarColumns = 27;

struct RankedResidual {
    double value;
    int element;  // index in the element order (covariances packed, then means)
};

// At most min(count / 2, 10) entries by decreasing magnitude (equal
// magnitudes in element order), trimmed of negligible ones.  Missing
// elements are skipped.  `unit_free`: the residuals are standardized (or
// correlations); raw residuals in the data's units are judged against the
// largest alone, so that their ranking does not depend on the units.  The
// list is work memory: std::bad_alloc when it cannot be had.
pelox::core::WorkVector<RankedResidual> rank_residuals(std::span<const double> elements,
                                                       bool unit_free = true);

struct ResidualBins {
    double width = 0.0;
    double origin = 0.0;  // lower edge of the first bin
    pelox::core::WorkVector<int> counts{
        pelox::core::work_memory()};  // empty: no distribution can be formed
    int scale = 1;                    // residuals per asterisk
    int bar_width = kBarColumns;
    double magnitude = 1.0;  // clean_bin_edge's yardstick for these residuals
};

// The bins of the non-missing elements (none when every element is missing
// or their range is too small to bin), with the bar scale; `unit_free` as
// for rank_residuals.  The counts are work memory: std::bad_alloc when they
// cannot be had.
ResidualBins bin_residuals(std::span<const double> elements, bool unit_free = true);

// A bin edge with rounding noise around zero replaced by zero: within
// kBinEdgeZero times `magnitude` of it (1 for residuals without units).
double clean_bin_edge(double edge, double magnitude = 1.0);

}  // namespace pelox::output
