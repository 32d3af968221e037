// Reading SVG back for the geometry checks of the chart and diagram tests.
#include "tests/host/output/svg_geometry.h"

#include <algorithm>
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

std::vector<std::string> diagram_overlaps(const std::string& svg) {
    std::vector<SvgElement> texts;
    // Each node's shape with the index of the text that names it (the text
    // drawn right after it), or -1.
    std::vector<std::pair<SvgElement, int>> shapes;
    bool background = true;
    bool naming = false;
    for (const SvgElement& e : svg_elements(svg)) {
        if (e.tag == "rect" && background) {
            background = false;  // the white ground under the drawing
            continue;
        }
        if (naming && e.tag == "text" && !e.text.empty())
            shapes.back().second = static_cast<int>(texts.size());
        naming = false;
        if (e.tag == "rect" || e.tag == "ellipse" || e.tag == "polygon") {
            shapes.emplace_back(e, -1);
            naming = true;
        } else if (e.tag == "text" && !e.text.empty()) {
            texts.push_back(e);
        }
    }
    auto name = [&texts](int k) {
        return k < 0 ? std::string() : texts[static_cast<size_t>(k)].text;
    };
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
