/*
 * Picks the largest residuals of a group and sorts all of them into equal-width bins for a bar
 * chart. Both kernels skip missing elements and keep no state between calls. The binning first
 * finds the extremes, then tries the preferred width, falls back to a width taken from the range,
 * and finally counts and scales the bars.
 */
#include "output/diagnostics/residual_ranking.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/data/missing.h"

using pelox::core::work_memory;
using pelox::core::WorkVector;

namespace pelox::output {

namespace {

constexpr int kLongestRank = 10;

}  // namespace

WorkVector<RankedResidual> rank_residuals(std::span<const double> elements, bool unit_free) {
    // Missing elements count towards the limit: 7 elements allow 3 entries even if some are
    // missing.
    const size_t limit = std::min<size_t>(elements.size() / 2, static_cast<size_t>(kLongestRank));
    WorkVector<RankedResidual> list(work_memory());
    if (limit == 0) return list;
    // One request for the whole list (and one more entry for the moment an
    // insertion into a full list lasts).
    list.reserve(limit + 1);
    for (size_t e = 0; e < elements.size(); ++e) {
        const double x = elements[e];
        if (is_missing(x)) continue;
        // The scan stops at the first strictly smaller entry, so an equal magnitude goes behind
        // the earlier one and, in a full list, is dropped if it ties with the last.
        size_t at = 0;
        while (at < list.size() && !std::isless(std::fabs(list[at].value), std::fabs(x))) ++at;
        if (at >= limit) continue;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), {x, static_cast<int>(e)});
        if (list.size() > limit) list.pop_back();
    }
    if (list.empty()) return list;
    const double largest = std::fabs(list.front().value);
    size_t keep = 0;
    while (keep < list.size()) {
        const double m = std::fabs(list[keep].value);
        // The list is in decreasing order, so the first entry that fails ends the kept part. Raw
        // residuals need only be above 0 in absolute terms.
        if (!(m > (unit_free ? kRankNegligible : 0.0) && m >= kRankNegligible * largest)) break;
        ++keep;
    }
    list.resize(keep);
    return list;
}

double clean_bin_edge(double edge, double magnitude) {
    return std::fabs(edge) <= kBinEdgeZero * magnitude ? 0.0 : edge;
}

ResidualBins bin_residuals(std::span<const double> elements, bool unit_free) {
    ResidualBins out;
    double a = 0.0, b = 0.0;
    int present = 0;
    for (double x : elements) {
        if (is_missing(x)) continue;
        if (present == 0 || x < a) a = x;
        if (present == 0 || x > b) b = x;
        ++present;
    }
    if (present == 0) return out;
    const double magnitude = unit_free ? 1.0 : std::fmax(std::fabs(a), std::fabs(b));
    const double range = b - a;
    const bool straddles = a < 0.0 && 0.0 < b;
    long long n = 0;
    long long h = 0;
    if (range > kLargestBinnedRange) {
        // One more than the accepted maximum, so that the test below rejects the preferred width
        // and the range is divided by 50 instead.
        n = kMostBins + 1;
    } else if (straddles) {
        // The casts truncate towards zero, hence the extra bin below. With a = -0.6 and b = 0.9, h
        // is -3 and n is 7: bins run from -0.75 to 1.0 and zero falls on an edge.
        h = static_cast<long long>(a / kPreferredBinWidth) - 1;
        n = static_cast<long long>(b / kPreferredBinWidth) - h + 1;
    } else {
        n = static_cast<long long>(range / kPreferredBinWidth) + 1;
    }
    double w = 0.0;
    double o = 0.0;
    if (n >= kFewestBins && n <= kMostBins) {
        w = kPreferredBinWidth;
        o = straddles ? static_cast<double>(h) * w
                      : (a + b) / 2.0 - static_cast<double>(n) * w / 2.0;
    } else {
        const bool few = n < kFewestBins;
        w = few ? range / kFewestBins : range / kMostBins;
        // Equal elements have range 0 and leave here, with counts still empty.
        if (w < kSmallestBinWidth) return out;
        if (straddles) {
            h = static_cast<long long>(a / w) - 1;
            n = static_cast<long long>(b / w) - h + 1;
            o = static_cast<double>(h) * w;
        } else {
            // One bin more than the divisor, centred on the midrange, leaves half a bin to spare
            // at each end.
            n = few ? kFewestBins + 1 : kMostBins + 1;
            o = (a + b) / 2.0 - static_cast<double>(n) * w / 2.0;
        }
    }
    out.width = w;
    out.origin = o;
    out.magnitude = magnitude;
    out.counts.assign(static_cast<size_t>(n), 0);
    for (double x : elements) {
        if (is_missing(x)) continue;
        // A value on an upper edge belongs to the next bin, and the last bin takes whatever
        // remains. Each cleaned edge feeds the next addition, so noise at zero is not carried on.
        double upper = clean_bin_edge(o + w, magnitude);
        size_t k = 0;
        while (k + 1 < out.counts.size() && !(upper > x)) {
            upper = clean_bin_edge(upper + w, magnitude);
            ++k;
        }
        ++out.counts[k];
    }
    const int f = std::max(1, *std::max_element(out.counts.begin(), out.counts.end()));
    // Larger counts get shorter bars: f = 150 gives width 27 - 2 = 25 and scale 149 / 25 + 1 = 6,
    // so 25 asterisks. The floor of 1 on f keeps the logarithm defined.
    out.bar_width = kBarColumns - static_cast<int>(std::log10(static_cast<float>(f)));
    out.scale = (f - 1) / out.bar_width + 1;
    return out;
}

}  // namespace pelox::output
