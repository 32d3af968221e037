// Text boxes and the placement of labels between obstacles.
#include "host/output/label_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

namespace pelox::host::output {

namespace {

constexpr double kCharEm = 0.6;
constexpr double kAscentEm = 0.8;
constexpr double kDescentEm = 0.25;
// The distance between two places tried on the rings around a label's
// preferred place.
constexpr double kRingStep = 3.0;
// How many rings around the first centre are searched for a place without
// fault when no centre given has none.
constexpr long kFaultRings = 12;

Box box_at(const Point& c, double width, double height) {
    return {c.x - width / 2, c.y - height / 2, c.x + width / 2, c.y + height / 2};
}

// The offsets (i, j) of square ring k, nearest first and, among equally
// near ones, those above before those below.
std::vector<std::pair<long, long>> ring(long k) {
    std::vector<std::pair<long, long>> out;
    for (long i = -k; i <= k; ++i) {
        for (long j = -k; j <= k; ++j)
            if (std::max(std::labs(i), std::labs(j)) == k) out.emplace_back(i, j);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::make_tuple(a.first * a.first + a.second * a.second, a.second, a.first) <
               std::make_tuple(b.first * b.first + b.second * b.second, b.second, b.first);
    });
    return out;
}

}  // namespace

const char* text_anchor_name(TextAnchor anchor) {
    switch (anchor) {
        case TextAnchor::Start:
            return "start";
        case TextAnchor::Middle:
            return "middle";
        case TextAnchor::End:
            return "end";
    }
    return "middle";
}

double text_width(const std::string& s, double size) {
    size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80 ? 1 : 0;
    return static_cast<double>(n) * kCharEm * size;
}

double text_height(double size) { return (kAscentEm + kDescentEm) * size; }

Box text_box(double x, double baseline, const std::string& s, double size, TextAnchor anchor) {
    const double w = text_width(s, size);
    const double left = anchor == TextAnchor::Start    ? x
                        : anchor == TextAnchor::Middle ? x - w / 2
                                                       : x - w;
    return {left, baseline - kAscentEm * size, left + w, baseline + kDescentEm * size};
}

double baseline_for_centre(double y, double size) {
    return y + (kAscentEm - kDescentEm) / 2 * size;
}

bool LabelPlacer::free(const Point& c, double width, double height) const {
    const Box b = box_at(c, width, height).grown(gap_);
    return std::none_of(taken_.begin(), taken_.end(), [&b](const Box& t) { return t.overlaps(b); });
}

std::optional<Point> LabelPlacer::search_rings(const Point& c, long rings, double width,
                                               double height, const Faults& faults) const {
    for (long k = 1; k <= rings; ++k) {
        for (const auto& [i, j] : ring(k)) {
            const Point p{c.x + static_cast<double>(i) * kRingStep,
                          c.y + static_cast<double>(j) * kRingStep};
            if (free(p, width, height) && (!faults || faults(p, 1) == 0)) return p;
        }
    }
    return std::nullopt;
}

Point LabelPlacer::place(const std::vector<Point>& centres, double width, double height,
                         const Faults& faults) {
    std::optional<Point> at;
    int fewest = -1;
    for (auto c = centres.begin(); c != centres.end() && fewest != 0; ++c) {
        if (!free(*c, width, height)) continue;
        const int n =
            faults ? faults(*c, fewest < 0 ? std::numeric_limits<int>::max() : fewest) : 0;
        if (fewest < 0 || n < fewest) {
            fewest = n;
            at = *c;
        }
    }
    // A place without fault near the first centre comes before the best of
    // those with some.
    if (faults && fewest != 0) {
        if (const std::optional<Point> p =
                search_rings(centres.front(), kFaultRings, width, height, faults))
            at = p;
    }
    if (!at) {
        // Beyond `reach` from the first centre there is no obstacle: a box
        // whose centre lies farther out than reach plus its own size is free.
        const Point c = centres.front();
        double reach = 0;
        for (const Box& t : taken_)
            reach = std::max({reach, std::fabs(t.left - c.x), std::fabs(t.right - c.x),
                              std::fabs(t.top - c.y), std::fabs(t.bottom - c.y)});
        const long rings =
            static_cast<long>(std::ceil((reach + std::max(width, height) + gap_) / kRingStep)) + 1;
        at = search_rings(c, rings, width, height, {});
    }
    const Point chosen = at.value_or(centres.front());
    taken_.push_back(box_at(chosen, width, height));
    return chosen;
}

}  // namespace pelox::host::output
