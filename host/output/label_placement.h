// Text boxes on a drawing and the placement of labels where they overlap
// no shape and no other label.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelox::host::output {

// An axis-aligned box in SVG coordinates (y grows downwards).
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    // Boxes that only touch do not overlap.
    bool overlaps(const Box& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    Box grown(double by) const { return {left - by, top - by, right + by, bottom + by}; }
};

struct Point {
    double x = 0, y = 0;
};

enum class TextAnchor { Start, Middle, End };
const char* text_anchor_name(TextAnchor anchor);

// The room an SVG text in the sans-serif font takes, as estimated from its
// size and its characters (code points, not bytes): 0.6 em for each, 0.8 em
// above the baseline and 0.25 em below it.
double text_width(const std::string& s, double size);
double text_height(double size);
Box text_box(double x, double baseline, const std::string& s, double size, TextAnchor anchor);
// The baseline of a text of `size` whose box is centred at height y.
double baseline_for_centre(double y, double size);

// Places label boxes one at a time where they keep `gap` away from every
// obstacle and every label placed before; each placed box becomes an
// obstacle itself.
class LabelPlacer {
  public:
    explicit LabelPlacer(double gap) : gap_(gap) {}

    void block(const Box& b) { taken_.push_back(b); }
    // The number of faults a label would have at a centre, beside the
    // obstacles (0: none); it may stop counting at `bound`, where the place
    // can no longer be the best.
    using Faults = std::function<int(const Point& centre, int bound)>;

    // The centre of a width × height box: the first of `centres` where the
    // box is free (with `faults`: of those where it is free, the first
    // without a fault; else the free place without a fault nearest to the
    // first centre, within a few steps; else the free centre with the
    // fewest); else, searching square rings around the first centre one step
    // apart, the free place nearest to it (a free place always exists beyond
    // the obstacles, so the search ends).  `centres` is not empty.
    Point place(const std::vector<Point>& centres, double width, double height,
                const Faults& faults = {});

  private:
    bool free(const Point& c, double width, double height) const;
    // The first place on `rings` square rings around c where the box is free
    // (and has no fault, with `faults`).
    std::optional<Point> search_rings(const Point& c, long rings, double width, double height,
                                      const Faults& faults) const;

    double gap_;
    std::vector<Box> taken_;
};

}  // namespace pelox::host::output
