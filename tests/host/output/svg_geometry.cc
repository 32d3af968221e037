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

constexpr double kCharEm = 0.6;
constexpr double kAscentEm = 0.8;
constexpr double kDescentEm = 0.25;
// Tick values are decimals read back through doubles.
constexpr double kTickRelative = 1e-9;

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

size_t code_points(const std::string& s) {
    size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The power of ten of the last digit a tick label writes, or of a step.
int last_digit_power(const std::string& label) {
    const size_t e = label.find('e');
    const std::string mantissa = label.substr(0, e);
    const int exponent = e == std::string::npos ? 0 : std::stoi(label.substr(e + 1));
    const size_t point = mantissa.find('.');
    if (point != std::string::npos) return exponent - static_cast<int>(mantissa.size() - point - 1);
    int trailing = 0;
    for (size_t k = mantissa.size(); k > 1 && mantissa[k - 1] == '0'; --k) ++trailing;
    return exponent + trailing;
}

}  // namespace

double SvgElement::num(const std::string& name) const { return std::stod(attrs.at(name)); }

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
        if (e.tag == "text") e.text = unescape(svg.substr(end + 1, svg.find('<', end) - end - 1));
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> svg_drawings(const std::string& html) {
    std::vector<std::string> out;
    for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1))
        out.push_back(html.substr(at, html.find("</svg>", at) + 6 - at));
    return out;
}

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

std::vector<std::string> tick_faults(const std::vector<std::string>& labels) {
    static const std::regex kPlain(R"(-?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?)");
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
    const double step = (v.back() - v.front()) / static_cast<double>(v.size() - 1);
    const double largest = std::max(std::fabs(v.front()), std::fabs(v.back()));
    if (!(step > 0)) return {"ticks do not rise"};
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
        const double multiple = v[k] / step;
        if (std::fabs(multiple - std::round(multiple)) > 1e-6)
            faults.push_back(labels[k] + " is not a multiple of the step");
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
    std::vector<std::pair<SvgElement, int>> shapes;
    std::string name(int k) const {
        return k < 0 ? std::string() : texts[static_cast<size_t>(k)].text;
    }
};

DiagramParts diagram_parts(const std::vector<SvgElement>& elements) {
    DiagramParts d;
    bool background = true;
    bool naming = false;
    for (const SvgElement& e : elements) {
        if (e.tag == "rect" && background) {
            background = false;  // the white ground under the drawing
            continue;
        }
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
        const double rx = s.num("rx") - depth, ry = s.num("ry") - depth;
        if (!(rx > 0 && ry > 0)) return false;
        const double dx = (p.x - s.num("cx")) / rx, dy = (p.y - s.num("cy")) / ry;
        return dx * dx + dy * dy < 1.0;
    }
    if (s.tag == "rect") {
        return p.x > s.num("x") + depth && p.x < s.num("x") + s.num("width") - depth &&
               p.y > s.num("y") + depth && p.y < s.num("y") + s.num("height") - depth;
    }
    const std::vector<XY> v = polygon_points(s);
    bool in = false;
    double nearest = INFINITY;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        if ((v[i].y > p.y) != (v[j].y > p.y) &&
            p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            in = !in;
        nearest = std::min(nearest, segment_distance(p, v[i], v[j]));
    }
    return depth >= 0 ? in && nearest > depth : in || nearest < -depth;
}

// A drawn link as points along its course: a line, a quadratic bow or a
// cubic loop ("M x,y Q ..." or "M x,y C ...").
struct Course {
    bool loop = false;
    std::vector<XY> points;
};

constexpr int kCourseSamples = 200;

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

double cross(const XY& o, const XY& a, const XY& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether two polylines cross: some segment of one passes properly through
// a segment of the other.
bool polylines_cross(const std::vector<XY>& p, const std::vector<XY>& q) {
    for (size_t i = 1; i < p.size(); ++i) {
        for (size_t j = 1; j < q.size(); ++j) {
            const double d1 = cross(q[j - 1], q[j], p[i - 1]), d2 = cross(q[j - 1], q[j], p[i]);
            const double d3 = cross(p[i - 1], p[i], q[j - 1]), d4 = cross(p[i - 1], p[i], q[j]);
            if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) &&
                ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
                return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> diagram_crossings(const std::string& svg) {
    // Drawn coordinates carry one decimal: an end touches its node within
    // kTouch; a course enters a node when it passes more than kDepth inside.
    constexpr double kTouch = 1.5;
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
    auto ends = [&](const Course& c) {
        std::string names;
        for (size_t s = 0; s < parts.shapes.size(); ++s)
            if (touches(s, c.points.front()) || touches(s, c.points.back()))
                names += (names.empty() ? "" : "/") + node_name(s);
        return names;
    };
    std::vector<std::string> faults;
    for (size_t i = 0; i < courses.size(); ++i) {
        const Course& c = courses[i];
        const std::string what = (c.loop ? "the loop at " : "the link at ") + ends(c);
        for (size_t s = 0; s < parts.shapes.size(); ++s) {
            if (touches(s, c.points.front()) || touches(s, c.points.back())) continue;
            const bool enters = std::any_of(c.points.begin(), c.points.end(), [&](const XY& p) {
                return inside_shape(parts.shapes[s].first, p, kDepth);
            });
            if (enters) faults.push_back(what + " runs through the node " + node_name(s));
        }
        for (size_t j = 0; j < courses.size(); ++j) {
            if (j == i || !courses[j].loop || (c.loop && j < i)) continue;
            if (polylines_cross(c.points, courses[j].points))
                faults.push_back(what + " crosses the loop at " + ends(courses[j]));
        }
    }
    return faults;
}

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

}  // namespace pelox::test
