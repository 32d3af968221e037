// Reading SVG back for the geometry checks of the chart and diagram tests.
#include "tests/host/output/svg_geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <regex>
#include <sstream>

namespace pelox::test {

namespace {

// Text is measured by estimate, without font data: these are shares of the font size for a
// character's width and for the reach above and below the baseline. Three characters at size 10
// count as 18 wide, from 8 above the baseline to 2.5 below it.
constexpr double kCharEm = 0.6;
constexpr double kAscentEm = 0.8;
constexpr double kDescentEm = 0.25;
// Tick values are decimals read back through doubles.
constexpr double kTickRelative = 1e-9;

// Decodes in a single pass and does not look again at what it has written, so "&amp;lt;" becomes
// "&lt;" and not "<". An entity outside the table is copied through unchanged.
std::string unescape(const std::string& s) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        for (const auto& [entity, ch] : kEntities) {
            if (s.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                out += ch;
                i += std::char_traits<char>::length(entity);
                replaced = true;
                break;
            }
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

// Counts UTF-8 characters by skipping continuation bytes, those whose top two bits are 10. A Greek
// letter of two bytes thus counts as one character in the width estimate.
size_t code_points(const std::string& s) {
    size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The power of ten of the last digit a tick label writes, or of a step.
int last_digit_power(const std::string& label) {
    // An exponent shifts the result: "0.25" gives -2, and "1.5e-7" gives -7 - 1 = -8. Without a
    // decimal point, trailing zeros raise the power, so "200" gives 2.
    const size_t e = label.find('e');
    const std::string mantissa = label.substr(0, e);
    const int exponent = e == std::string::npos ? 0 : std::stoi(label.substr(e + 1));
    const size_t point = mantissa.find('.');
    if (point != std::string::npos) return exponent - static_cast<int>(mantissa.size() - point - 1);
    int trailing = 0;
    // Stopping at k = 1 keeps the first character out of the count, so "0" gives 0 trailing zeros.
    for (size_t k = mantissa.size(); k > 1 && mantissa[k - 1] == '0'; --k) ++trailing;
    return exponent + trailing;
}

}  // namespace

// Throws when the attribute is absent or does not start with a number, so a malformed drawing
// stops the test instead of yielding a zero.
double SvgElement::num(const std::string& name) const { return std::stod(attrs.at(name)); }

// A flat scan, not a parser: elements come out in document order without nesting, and closing tags
// are dropped. It relies on double-quoted attributes and on ">" being escaped inside their values.
std::vector<SvgElement> svg_elements(const std::string& svg) {
    static const std::regex kAttr(R"re(([\w:-]+)="([^"]*)")re");
    std::vector<SvgElement> out;
    for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        if (svg[at + 1] == '/') continue;
        const size_t end = svg.find('>', at);
        const std::string tag_text = svg.substr(at + 1, end - at - 1);
        SvgElement e;
        e.tag = tag_text.substr(0, tag_text.find_first_of(" />"));
        for (std::sregex_iterator m(tag_text.begin(), tag_text.end(), kAttr), stop; m != stop; ++m)
            e.attrs[(*m)[1]] = unescape((*m)[2]);
        // Text runs up to the next "<", so the content of an element nested in the text is not
        // included.
        if (e.tag == "text") e.text = unescape(svg.substr(end + 1, svg.find('<', end) - end - 1));
        out.push_back(std::move(e));
    }
    return out;
}

// The 6 is the length of "</svg>", which keeps the closing tag in the cut. Drawings are expected
// to be closed and not nested in one another.
std::vector<std::string> svg_drawings(const std::string& html) {
    std::vector<std::string> out;
    for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1))
        out.push_back(html.substr(at, html.find("</svg>", at) + 6 - at));
    return out;
}

// The y attribute is the baseline, and the anchor decides which part of the text x marks. Four
// characters at size 10, centred on x = 100, are 24 wide and span 88 to 112.
Extent text_extent(const SvgElement& t) {
    const double size = t.num("font-size");
    const double w = static_cast<double>(code_points(t.text)) * kCharEm * size;
    const std::string anchor = t.has("text-anchor") ? t.attrs.at("text-anchor") : "start";
    const double x = t.num("x"), y = t.num("y");
    const double left = anchor == "middle" ? x - w / 2 : anchor == "end" ? x - w : x;
    return {left, y - kAscentEm * size, left + w, y + kDescentEm * size};
}

Extent shape_extent(const SvgElement& s) {
    if (s.tag == "rect") {
        const double x = s.num("x"), y = s.num("y");
        return {x, y, x + s.num("width"), y + s.num("height")};
    }
    if (s.tag == "ellipse")
        return {s.num("cx") - s.num("rx"), s.num("cy") - s.num("ry"), s.num("cx") + s.num("rx"),
                s.num("cy") + s.num("ry")};
    if (s.tag == "circle")
        return {s.num("cx") - s.num("r"), s.num("cy") - s.num("r"), s.num("cx") + s.num("r"),
                s.num("cy") + s.num("r")};
    // Other shapes are read as a list of points. The extent starts inside out, so the first point
    // sets all four sides; with no points it stays inside out.
    Extent e{INFINITY, INFINITY, -INFINITY, -INFINITY};
    std::string points = s.attrs.at("points");
    std::replace(points.begin(), points.end(), ',', ' ');
    std::stringstream in(points);
    for (double x, y; in >> x >> y;) {
        e.left = std::min(e.left, x);
        e.right = std::max(e.right, x);
        e.top = std::min(e.top, y);
        e.bottom = std::max(e.bottom, y);
    }
    return e;
}

// Returns one message per fault, and an empty list means the ticks pass. The checks run in stages,
// because spacing says little once a label is badly written or the ticks do not rise.
std::vector<std::string> tick_faults(const std::vector<std::string>& labels) {
    // Accepts "0", "-12" and "0.25" but refuses "1.50", "007" and ".5". The pattern would also let
    // "-0" through, so that label is tested separately.
    static const std::regex kPlain(R"(-?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?)");
    // The mantissa has one nonzero digit before the point, and the exponent has neither a plus
    // sign nor leading zeros: "2.5e-7" passes, "1e+06" does not.
    static const std::regex kExponent(R"(-?[1-9](\.[0-9]*[1-9])?e-?[1-9][0-9]*)");
    std::vector<std::string> faults;
    if (labels.size() < 2) return {"fewer than two ticks"};
    std::vector<double> v;
    for (const std::string& s : labels) {
        if (s == "-0" || !(std::regex_match(s, kPlain) || std::regex_match(s, kExponent)))
            faults.push_back("label \"" + s + "\" is not written as a round tick");
        v.push_back(std::stod(s));
    }
    if (!faults.empty()) return faults;
    // The mean spacing between the ends; the loop below then holds each gap to it. The early
    // return for fewer than two labels keeps the divisor above zero.
    const double step = (v.back() - v.front()) / static_cast<double>(v.size() - 1);
    const double largest = std::max(std::fabs(v.front()), std::fabs(v.back()));
    // Equal ends are refused as well as falling ones, since the logarithm below needs a positive
    // step.
    if (!(step > 0)) return {"ticks do not rise"};
    // Splits the step into a power of ten and a mantissa: 0.25 gives 0.1 and 2.5. The small
    // addition keeps a step that rounding left just under a power of ten from dropping to the
    // power below.
    const double power = std::pow(10.0, std::floor(std::log10(step) + kTickRelative));
    const double mantissa = step / power;
    static const double kRound[] = {1.0, 2.0, 2.5, 5.0};
    const bool round = std::any_of(std::begin(kRound), std::end(kRound),
                                   [&](double m) { return std::fabs(mantissa - m) < 1e-6; });
    if (!round) faults.push_back("step " + std::to_string(step) + " is not round");
    // The step's last digit: one place finer for 2.5 × 10^k.
    const int step_digit = static_cast<int>(std::lround(std::log10(power))) -
                           (std::fabs(mantissa - 2.5) < 1e-6 ? 1 : 0);
    for (size_t k = 0; k < v.size(); ++k) {
        // Each label read back is within a few units in the last place.
        if (k > 0 && std::fabs(v[k] - v[k - 1] - step) > kTickRelative * step + 1e-14 * largest)
            faults.push_back("uneven step before " + labels[k]);
        // Even spacing is not enough: 0.1, 0.35, 0.6 rise by 0.25, yet 0.1 / 0.25 = 0.4, so they
        // are reported.
        const double multiple = v[k] / step;
        if (std::fabs(multiple - std::round(multiple)) > 1e-6)
            faults.push_back(labels[k] + " is not a multiple of the step");
        // Zero is exempt because "0" yields digit power 0. With a step of 20, whose last digit has
        // power 1, it would otherwise be reported as too fine.
        if (v[k] != 0.0 && last_digit_power(labels[k]) < step_digit)
            faults.push_back(labels[k] + " has digits the step does not need");
    }
    return faults;
}

namespace {

// A path diagram's node shapes, each with the index of the text that names
// it (the text drawn right after it) or -1, and its non-empty texts.
struct DiagramParts {
    std::vector<SvgElement> texts;
    // The second member is an index into texts rather than a pointer, so it stays good while texts
    // grows.
    std::vector<std::pair<SvgElement, int>> shapes;
    std::string name(int k) const {
        return k < 0 ? std::string() : texts[static_cast<size_t>(k)].text;
    }
};

// Relies on drawing order. The first rect is taken as the ground, and a shape is named only by the
// element directly after it: with a line between an ellipse and its text, the ellipse keeps -1,
// though the text is still stored.
DiagramParts diagram_parts(const std::vector<SvgElement>& elements) {
    DiagramParts d;
    bool background = true;
    bool naming = false;
    for (const SvgElement& e : elements) {
        if (e.tag == "rect" && background) {
            background = false;  // the white ground under the drawing
            continue;
        }
        // The index is taken before this same text is appended further down, so the current size
        // is the position it will get.
        if (naming && e.tag == "text" && !e.text.empty())
            d.shapes.back().second = static_cast<int>(d.texts.size());
        naming = false;
        if (e.tag == "rect" || e.tag == "ellipse" || e.tag == "polygon") {
            d.shapes.emplace_back(e, -1);
            naming = true;
        } else if (e.tag == "text" && !e.text.empty()) {
            d.texts.push_back(e);
        }
    }
    return d;
}

struct XY {
    double x, y;
};

std::vector<XY> polygon_points(const SvgElement& s) {
    std::string points = s.attrs.at("points");
    std::replace(points.begin(), points.end(), ',', ' ');
    std::stringstream in(points);
    std::vector<XY> out;
    for (double x, y; in >> x >> y;) out.push_back({x, y});
    return out;
}

// Projects p onto the line through a and b and clamps to the segment. For a = (0,0), b = (10,0)
// and p = (13,4), t is 1.3, clamped to 1, and the distance is 5. A segment of no length is treated
// as the point a.
double segment_distance(const XY& p, const XY& a, const XY& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Whether p lies inside a shape by more than `depth` (a negative depth:
// inside the shape grown by -depth).
bool inside_shape(const SvgElement& s, const XY& p, double depth) {
    if (s.tag == "ellipse") {
        // The radii are shortened by depth, or lengthened when it is negative. If nothing is left
        // of a radius, no point can lie that deep.
        const double rx = s.num("rx") - depth, ry = s.num("ry") - depth;
        if (!(rx > 0 && ry > 0)) return false;
        const double dx = (p.x - s.num("cx")) / rx, dy = (p.y - s.num("cy")) / ry;
        return dx * dx + dy * dy < 1.0;
    }
    if (s.tag == "rect") {
        return p.x > s.num("x") + depth && p.x < s.num("x") + s.num("width") - depth &&
               p.y > s.num("y") + depth && p.y < s.num("y") + s.num("height") - depth;
    }
    // Polygons use the even-odd rule: each edge that a ray from p towards larger x crosses flips
    // the answer. Comparing the two ends' y first also skips horizontal edges, which would divide
    // by zero.
    const std::vector<XY> v = polygon_points(s);
    bool in = false;
    double nearest = INFINITY;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        if ((v[i].y > p.y) != (v[j].y > p.y) &&
            p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            in = !in;
        nearest = std::min(nearest, segment_distance(p, v[i], v[j]));
    }
    // A positive depth asks for a point inside and farther than that from the border. A negative
    // one also accepts a point outside, if it is nearer to the border than -depth.
    return depth >= 0 ? in && nearest > depth : in || nearest < -depth;
}

// A drawn link as points along its course: a line, a quadratic bow or a
// cubic loop ("M x,y Q ..." or "M x,y C ...").
struct Course {
    bool loop = false;
    std::vector<XY> points;
};

// Counts the steps, not the points: a course has 201 points, with both ends included.
constexpr int kCourseSamples = 200;

// A path is told apart by its number of points: three make a quadratic curve, four a cubic one.
// Other counts give an empty course, while the callers read its first and last point, so paths
// must have one of these two forms.
Course course_of(const SvgElement& e) {
    Course c;
    if (e.tag == "line") {
        const XY a{e.num("x1"), e.num("y1")}, b{e.num("x2"), e.num("y2")};
        for (int k = 0; k <= kCourseSamples; ++k) {
            const double t = k / double(kCourseSamples);
            c.points.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
        return c;
    }
    std::string d = e.attrs.at("d");
    c.loop = d.find('C') != std::string::npos;
    // Letters are blanked without regard to their meaning, so coordinates must be absolute and
    // written as plain decimals; the "e" of an exponent would split a number in two.
    for (char& ch : d)
        if (ch == ',' || std::isalpha(static_cast<unsigned char>(ch))) ch = ' ';
    std::stringstream in(d);
    std::vector<XY> p;
    for (double x, y; in >> x >> y;) p.push_back({x, y});
    for (int k = 0; k <= kCourseSamples; ++k) {
        const double t = k / double(kCourseSamples), u = 1 - t;
        if (p.size() == 3) {
            c.points.push_back({u * u * p[0].x + 2 * t * u * p[1].x + t * t * p[2].x,
                                u * u * p[0].y + 2 * t * u * p[1].y + t * t * p[2].y});
        } else if (p.size() == 4) {
            c.points.push_back({u * u * u * p[0].x + 3 * u * u * t * p[1].x +
                                    3 * u * t * t * p[2].x + t * t * t * p[3].x,
                                u * u * u * p[0].y + 3 * u * u * t * p[1].y +
                                    3 * u * t * t * p[2].y + t * t * t * p[3].y});
        }
    }
    return c;
}

// The sign tells on which side of the line from o to a the point b lies; zero means the three are
// in line.
double cross(const XY& o, const XY& a, const XY& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether two polylines cross: some segment of one passes properly through
// a segment of the other.
bool polylines_cross(const std::vector<XY>& p, const std::vector<XY>& q) {
    for (size_t i = 1; i < p.size(); ++i) {
        for (size_t j = 1; j < q.size(); ++j) {
            // Two segments cross when each has its ends strictly on opposite sides of the other.
            // Touching at an end or running along the same line gives a zero and does not count.
            const double d1 = cross(q[j - 1], q[j], p[i - 1]), d2 = cross(q[j - 1], q[j], p[i]);
            const double d3 = cross(p[i - 1], p[i], q[j - 1]), d4 = cross(p[i - 1], p[i], q[j]);
            if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) &&
                ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
                return true;
        }
    }
    return false;
}

// Drawn coordinates carry one decimal: an end touches its node within
// kTouch.
constexpr double kTouch = 1.5;

// The names of the nodes a course's ends touch, joined by "/".
std::string ends_of(const DiagramParts& parts, const Course& c) {
    // Names follow the order in which the shapes were drawn, not the direction of the link. A loop
    // with both ends on one node lists it once.
    std::string names;
    for (size_t s = 0; s < parts.shapes.size(); ++s) {
        const SvgElement& shape = parts.shapes[s].first;
        if (inside_shape(shape, c.points.front(), -kTouch) ||
            inside_shape(shape, c.points.back(), -kTouch))
            names += (names.empty() ? "" : "/") + parts.name(parts.shapes[s].second);
    }
    return names;
}

}  // namespace

// Reports links and loops that run through a node they do not end at, and courses that cross a
// loop. Two plain links crossing each other are not reported.
std::vector<std::string> diagram_crossings(const std::string& svg) {
    // A course enters a node when it passes more than kDepth inside.
    constexpr double kDepth = 0.5;
    const std::vector<SvgElement> elements = svg_elements(svg);
    const DiagramParts parts = diagram_parts(elements);
    std::vector<Course> courses;
    for (const SvgElement& e : elements) {
        if (e.tag == "line" || (e.tag == "path" && e.has("marker-end")))
            courses.push_back(course_of(e));
    }
    auto touches = [&](size_t s, const XY& p) {
        return inside_shape(parts.shapes[s].first, p, -kTouch);
    };
    auto node_name = [&](size_t s) { return parts.name(parts.shapes[s].second); };
    auto ends = [&](const Course& c) { return ends_of(parts, c); };
    std::vector<std::string> faults;
    for (size_t i = 0; i < courses.size(); ++i) {
        const Course& c = courses[i];
        const std::string what = (c.loop ? "the loop at " : "the link at ") + ends(c);
        for (size_t s = 0; s < parts.shapes.size(); ++s) {
            // A node touched by either end is left out, as the course has to reach it.
            if (touches(s, c.points.front()) || touches(s, c.points.back())) continue;
            const bool enters = std::any_of(c.points.begin(), c.points.end(), [&](const XY& p) {
                return inside_shape(parts.shapes[s].first, p, kDepth);
            });
            if (enters) faults.push_back(what + " runs through the node " + node_name(s));
        }
        for (size_t j = 0; j < courses.size(); ++j) {
            // A pair of loops is reported once, from the one drawn first: loops 1 and 3 are
            // compared at i = 1 and skipped at i = 3. A plain link is compared with loops drawn
            // before and after it.
            if (j == i || !courses[j].loop || (c.loop && j < i)) continue;
            if (polylines_cross(c.points, courses[j].points))
                faults.push_back(what + " crosses the loop at " + ends(courses[j]));
        }
    }
    return faults;
}

// Shapes are compared by their bounding boxes, so a text in the empty corner of an ellipse's box
// counts as an overlap. A shape's own name is recognised by its index and skipped.
std::vector<std::string> diagram_overlaps(const std::string& svg) {
    const DiagramParts parts = diagram_parts(svg_elements(svg));
    const std::vector<SvgElement>& texts = parts.texts;
    const auto& shapes = parts.shapes;
    auto name = [&parts](int k) { return parts.name(k); };
    std::vector<std::string> faults;
    for (size_t i = 0; i < texts.size(); ++i) {
        const Extent a = text_extent(texts[i]);
        for (const auto& [shape, name_index] : shapes) {
            if (name_index == static_cast<int>(i)) continue;
            if (a.overlaps(shape_extent(shape)))
                faults.push_back("\"" + texts[i].text + "\" overlaps the " + shape.tag +
                                 " named \"" + name(name_index) + "\"");
        }
        for (size_t j = i + 1; j < texts.size(); ++j) {
            if (a.overlaps(text_extent(texts[j])))
                faults.push_back("\"" + texts[i].text + "\" overlaps \"" + texts[j].text + "\"");
        }
    }
    return faults;
}

namespace {

// Two strokes, or a stroke and a text, are clear of each other a stroke's
// width apart.
constexpr double kStrokeWidth = 1.0;

// Points joined in order: a polyline, or, filled, the polygon they enclose.
struct Outline {
    // A filled outline closes itself, so its first point is not repeated at the end.
    std::vector<XY> points;
    bool filled = false;
};

// The corners go round the box in order, because consecutive points are taken as edges.
Outline extent_outline(const Extent& e) {
    return {{{e.left, e.top}, {e.right, e.top}, {e.right, e.bottom}, {e.left, e.bottom}}, true};
}

bool encloses(const Outline& o, const XY& p) {
    if (!o.filled) return false;
    bool in = false;
    const std::vector<XY>& v = o.points;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        if ((v[i].y > p.y) != (v[j].y > p.y) &&
            p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            in = !in;
    }
    return in;
}

// The distance between segments pq and rs, 0 where they cross.
double segments_apart(const XY& p, const XY& q, const XY& r, const XY& s) {
    // If the segments do not cross, the shortest distance between them starts at one of the four
    // ends, so four point distances are enough.
    const double d1 = cross(r, s, p), d2 = cross(r, s, q), d3 = cross(p, q, r), d4 = cross(p, q, s);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return 0.0;
    return std::min({segment_distance(p, r, s), segment_distance(q, r, s),
                     segment_distance(r, p, q), segment_distance(s, p, q)});
}

// The distance between two outlines: 0 where they cross or a filled one
// holds the other.
double apart(const Outline& a, const Outline& b) {
    // One point of each is enough to test for holding: an outline only partly inside the other has
    // crossing edges, which the loop finds. Both outlines need at least one point.
    if (encloses(a, b.points.front()) || encloses(b, a.points.front())) return 0.0;
    double least = INFINITY;
    const size_t na = a.points.size(), nb = b.points.size();
    // The modulo adds the closing edge of a filled outline. Four points give four edges when
    // filled, the last back to point 0, and three when open.
    for (size_t i = 0; i + 1 < na + (a.filled ? 1 : 0); ++i) {
        const XY &p = a.points[i], &q = a.points[(i + 1) % na];
        for (size_t j = 0; j + 1 < nb + (b.filled ? 1 : 0); ++j)
            least = std::min(least, segments_apart(p, q, b.points[j], b.points[(j + 1) % nb]));
    }
    return least;
}

// A drawn link: its course and arrowheads, the index the drawing ties it
// by, and the nodes at its ends.
struct DrawnLink {
    std::string tie;
    Course course;
    std::vector<Outline> heads;
    std::string ends;
};

// The distance from a link (its course and arrowheads) to an outline.
double apart(const DrawnLink& l, const Outline& o) {
    // The course is passed as an open line, so an outline in the bend of a loop is measured to the
    // stroke and not taken as held by it.
    double least = apart(Outline{l.course.points, false}, o);
    for (const Outline& h : l.heads) least = std::min(least, apart(h, o));
    return least;
}

// The arrowhead a marker draws at `tip`, the course arriving along
// `towards`: the marker's width long, its height wide.
Outline head(const XY& tip, const XY& from, const SvgElement& marker) {
    // The tip comes first and the two base corners after it, an order half_head_width depends on.
    // With the tip at (100,50), the course coming from (90,50) and a marker 8 wide and 6 high, the
    // corners are (92,53) and (92,47). The points tip and from must differ.
    const double length = marker.num("markerWidth"), half = marker.num("markerHeight") / 2;
    const double dx = tip.x - from.x, dy = tip.y - from.y, norm = std::hypot(dx, dy);
    const double ux = dx / norm, uy = dy / norm;
    const XY base{tip.x - ux * length, tip.y - uy * length};
    return {
        {tip, {base.x - uy * half, base.y + ux * half}, {base.x + uy * half, base.y - ux * half}},
        true};
}

struct DiagramInk {
    DiagramParts parts;
    std::vector<DrawnLink> links;
    std::vector<SvgElement> link_labels, node_texts;
};

DiagramInk diagram_ink(const std::string& svg) {
    const std::vector<SvgElement> elements = svg_elements(svg);
    DiagramInk ink;
    ink.parts = diagram_parts(elements);
    // Markers are gathered in a pass of their own, so a link may refer to one defined later in the
    // drawing. An unknown id throws.
    std::map<std::string, SvgElement> markers;
    for (const SvgElement& e : elements)
        if (e.tag == "marker") markers[e.attrs.at("id")] = e;
    auto marker = [&](const SvgElement& e, const char* end) {
        const std::string url = e.attrs.at(end);  // url(#id)
        // Drops the five characters before the id and the closing bracket: "url(#arrow)" has 11
        // characters, and the 5 starting at position 5 are "arrow".
        return markers.at(url.substr(5, url.size() - 6));
    };
    for (const SvgElement& e : elements) {
        if (e.has("data-node") && e.tag == "text") ink.node_texts.push_back(e);
        if (!e.has("data-link")) continue;
        if (e.tag == "text") {
            ink.link_labels.push_back(e);
            continue;
        }
        // Whatever carries data-link and is not a text is read as a course, so it has to be a line
        // or a path.
        DrawnLink l{e.attrs.at("data-link"), course_of(e), {}, ""};
        const std::vector<XY>& p = l.course.points;
        // The arrow's direction comes from the sample next to the end, which on a curve closely
        // follows the direction there.
        if (e.has("marker-end"))
            l.heads.push_back(head(p.back(), p[p.size() - 2], marker(e, "marker-end")));
        if (e.has("marker-start"))
            l.heads.push_back(head(p.front(), p[1], marker(e, "marker-start")));
        l.ends = ends_of(ink.parts, l.course);
        ink.links.push_back(std::move(l));
    }
    return ink;
}

// Half the width of an arrowhead: the distance from its base's middle to
// a corner of it.
double half_head_width(const Outline& head) {
    const XY &a = head.points[1], &b = head.points[2];
    return std::hypot(b.x - a.x, b.y - a.y) / 2;
}

std::string link_name(const DrawnLink& l) {
    return (l.course.loop ? "the loop at " : "the link at ") + l.ends;
}

}  // namespace

// Checks that a label has a link, that no link comes within a stroke's width of it, and that its
// own link is nearer than the other links and texts.
std::vector<std::string> diagram_label_faults(const std::string& svg) {
    const DiagramInk ink = diagram_ink(svg);
    std::vector<SvgElement> texts = ink.link_labels;
    // Link labels go in front of the node texts, so index i means the same label in both lists;
    // the j == i test below depends on that.
    texts.insert(texts.end(), ink.node_texts.begin(), ink.node_texts.end());
    std::vector<std::string> faults;
    for (size_t i = 0; i < ink.link_labels.size(); ++i) {
        const SvgElement& label = ink.link_labels[i];
        const Outline box = extent_outline(text_extent(label));
        const std::string what = "the label \"" + label.text + "\"";
        const DrawnLink* own = nullptr;
        for (const DrawnLink& l : ink.links)
            if (l.tie == label.attrs.at("data-link")) own = &l;
        if (own == nullptr) {
            faults.push_back(what + " has no link");
            continue;
        }
        // Measured to the course alone, while the links in the loop below include their
        // arrowheads. A label 3 from its own course is reported if another link is also 3 away,
        // but not at 3.1.
        const double near = apart(Outline{own->course.points, false}, box);
        for (const DrawnLink& l : ink.links) {
            const double d = apart(l, box);
            // The label's own link is held to this test as well, arrowheads included. Only the
            // comparison of nearness leaves it out.
            if (d < kStrokeWidth)
                faults.push_back(what + " of " + link_name(*own) + " is touched by " +
                                 link_name(l));
            else if (&l != own && d <= near)
                faults.push_back(what + " of " + link_name(*own) + " stands as near " +
                                 link_name(l) + " as its own");
        }
        for (size_t j = 0; j < texts.size(); ++j) {
            if (j == i) continue;
            if (apart(extent_outline(text_extent(texts[j])), box) <= near)
                faults.push_back(what + " of " + link_name(*own) + " stands as near \"" +
                                 texts[j].text + "\" as its own link");
        }
    }
    return faults;
}

// A loop must keep half an arrowhead's width away from the arrowheads of other links: for a marker
// 6 high, less than 3 is reported. The loop's own arrowheads count as part of it.
std::vector<std::string> diagram_loop_faults(const std::string& svg) {
    const DiagramInk ink = diagram_ink(svg);
    std::vector<std::string> faults;
    for (const DrawnLink& loop : ink.links) {
        if (!loop.course.loop) continue;
        for (const DrawnLink& l : ink.links) {
            // A loop's own arrowheads lie on its course, at distance 0, and would be reported
            // without this.
            if (&l == &loop) continue;
            for (const Outline& h : l.heads) {
                if (apart(loop, h) < half_head_width(h))
                    faults.push_back(link_name(loop) + " meets an arrowhead of " + link_name(l));
            }
        }
    }
    return faults;
}

// Compares node texts with the links' courses and arrowheads, including links that end at the
// text's own node. The threshold is a stroke's width, so passing close without contact is reported
// too.
std::vector<std::string> diagram_node_label_faults(const std::string& svg) {
    const DiagramInk ink = diagram_ink(svg);
    std::vector<std::string> faults;
    for (const SvgElement& t : ink.node_texts) {
        const Outline box = extent_outline(text_extent(t));
        for (const DrawnLink& l : ink.links) {
            if (apart(l, box) < kStrokeWidth)
                faults.push_back("\"" + t.text + "\" is touched by " + link_name(l));
        }
    }
    return faults;
}

}  // namespace pelox::test
