// The estimated equations of a LINEQS model read as equations.
#include "host/output/equation_layout.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string_view>
#include <utility>

#include "host/lex/one_line.h"

namespace pelox::host::output {

namespace {

// The tables of estimated equations, raw and standardized; the
// specification's table (LINEQSEqInit) has no statistics to set under its
// terms and keeps its columns.
constexpr std::string_view kEquationTemplates[] = {"Vetr.Pelox.LINEQSEq", "Vetr.Pelox.LINEQSEqStd"};

// The parts of a term, by the column group its cells are in.
enum Part : int {
    kSign,
    kParameter,
    kEstimate,
    kStdErr,
    kT,
    kP,
    kLower,
    kUpper,
    kPredictor,
    kParts
};

constexpr std::string_view kPartColumns[kParts] = {"Sign",    "Parameter", "Estimate",
                                                   "StdErr",  "tValue",    "Probt",
                                                   "LowerCL", "UpperCL",   "Predictor"};

// The lines under the equation, by the part they show, with their labels.
struct StatisticLine {
    Part part;
    const char* label;  // null: the column's own header
};
constexpr StatisticLine kStatisticLines[] = {
    {kStdErr, "Std Err"}, {kT, "t Value"}, {kP, "Pr > |t|"}, {kLower, nullptr}, {kUpper, nullptr}};
// The lines of the limits.
constexpr size_t kLowerLine = 3, kUpperLine = 4;
static_assert(kStatisticLines[kLowerLine].part == kLower &&
              kStatisticLines[kUpperLine].part == kUpper);

// The shown column (in the view) of each part of each term; -1 where the
// view does not show it.
struct Term {
    int shown[kParts];
};

struct Layout {
    int variable = -1;
    std::map<int, Term> terms;  // by the term's number in the column names
    std::string headers[kParts];
};

int trailing_number(std::string_view name) {
    size_t k = name.size();
    while (k > 0 && name[k - 1] >= '0' && name[k - 1] <= '9') --k;
    if (k == name.size() || name.size() - k > 6) return -1;
    int n = 0;
    for (size_t i = k; i < name.size(); ++i) n = n * 10 + (name[i] - '0');
    return n;
}

Layout layout_of(const Table& t, const OutputView& view) {
    Layout out;
    for (size_t k = 0; k < view.columns.size(); ++k) {
        const Column& c = t.columns[static_cast<size_t>(view.columns[k].index)];
        if (c.name == "Variable") {
            out.variable = static_cast<int>(k);
            continue;
        }
        const int number = trailing_number(c.name);
        if (number < 0) continue;
        for (int part = 0; part < kParts; ++part) {
            if (c.template_column != kPartColumns[part]) continue;
            auto [it, added] = out.terms.try_emplace(number);
            if (added) std::fill(std::begin(it->second.shown), std::end(it->second.shown), -1);
            it->second.shown[part] = static_cast<int>(k);
            if (out.headers[part].empty()) out.headers[part] = view.columns[k].header;
        }
    }
    return out;
}

std::string trimmed(std::string_view s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    const size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

// One term of a row: its text on the equation line, and under it the
// statistics (blank where it has none); lead is the width of its sign.
struct TermCells {
    std::string top;
    size_t lead = 0;
    std::string under[std::size(kStatisticLines)];
    std::string parameter;
};

// A number's text negated: its minus taken away or put before it.  A text
// that is no number (a missing value), or a zero, stays as it is.
std::string negated(const std::string& v) {
    if (v.empty()) return v;
    if (v[0] == '-') return v.substr(1);
    if (!(v[0] >= '0' && v[0] <= '9') && v[0] != '.') return v;
    const size_t exponent = v.find_first_of("Ee");
    const std::string_view mantissa = std::string_view(v).substr(0, exponent);
    if (mantissa.find_first_of("123456789") == std::string_view::npos) return v;
    return "-" + v;
}

}  // namespace

bool equation_layout(const Table& t) {
    return std::find(std::begin(kEquationTemplates), std::end(kEquationTemplates),
                     t.template_name) != std::end(kEquationTemplates);
}

std::vector<std::string> equation_lines(const Table& t, const OutputView& view,
                                        const RowsText& texts) {
    const Layout layout = layout_of(t, view);
    std::vector<std::string> lines;
    const auto cell = [&](size_t row, int shown) {
        return shown < 0 ? std::string() : trimmed(texts.cell(row, static_cast<size_t>(shown)));
    };
    bool with_se = false;
    for (const auto& [number, term] : layout.terms) with_se = with_se || term.shown[kStdErr] >= 0;
    // The left column holds the variable, then the statistics' labels.
    size_t left = std::string_view("Parameter").size();
    for (size_t i = 0; i < std::size(kStatisticLines); ++i) {
        const StatisticLine& s = kStatisticLines[i];
        left = std::max(left, s.label != nullptr ? std::string_view(s.label).size()
                                                 : layout.headers[s.part].size());
    }
    for (size_t r = 0; r < texts.rows(); ++r)
        left = std::max(left, one_line_text(cell(r, layout.variable)).size());
    const auto pad = [](std::string s, size_t w) {
        if (s.size() < w) s.append(w - s.size(), ' ');
        return s;
    };

    for (size_t r = 0; r < texts.rows(); ++r) {
        std::vector<TermCells> row;
        for (const auto& [number, term] : layout.terms) {
            TermCells c;
            std::string estimate = cell(r, term.shown[kEstimate]);
            const std::string predictor = cell(r, term.shown[kPredictor]);
            if (estimate.empty() && predictor.empty()) continue;
            for (size_t i = 0; i < std::size(kStatisticLines); ++i)
                c.under[i] = cell(r, term.shown[kStatisticLines[i].part]);
            // The table holds the parameter's estimate and the sign written
            // before it; the equation reads with the coefficient it uses,
            // with one sign: "x4 = - b1 x1" with b1 at -0.37 reads
            // "0.37*x1", never "- -0.37*x1".  The first term carries its
            // own sign, the others a sign and the size; t value and limits
            // are those of the coefficient.
            std::string sign = cell(r, term.shown[kSign]);
            if (sign == "-") {
                estimate = negated(estimate);
                for (size_t i = 0; i < std::size(kStatisticLines); ++i)
                    if (kStatisticLines[i].part == kT || kStatisticLines[i].part == kLower ||
                        kStatisticLines[i].part == kUpper)
                        c.under[i] = negated(c.under[i]);
                std::swap(c.under[kLowerLine], c.under[kUpperLine]);
            }
            if (row.empty()) {
                sign.clear();
            } else if (!estimate.empty() && estimate[0] == '-') {
                sign = "-";
                estimate.erase(0, 1);
            } else if (!sign.empty()) {
                sign = "+";
            }
            if (!sign.empty()) c.lead = sign.size() + 1;
            // The numbers of a term stand right-aligned in one field.
            size_t field = estimate.size();
            for (const std::string& u : c.under) field = std::max(field, u.size());
            const auto aligned = [field](const std::string& v) {
                return v.empty() ? v : std::string(field - v.size(), ' ') + v;
            };
            // The sign stands by the number, the blanks of the field before
            // it: "- 0.38*x1", never "-  0.38*x1".
            const std::string value = aligned(estimate);
            const size_t blanks = value.size() - estimate.size();
            c.top = c.lead > 0 ? std::string(blanks, ' ') + sign + " " + estimate : value;
            if (!predictor.empty()) c.top += "*" + predictor;
            for (std::string& u : c.under) u = aligned(u);
            c.parameter = cell(r, term.shown[kParameter]);
            // The parameter's name stands after the standard error.
            if (!c.parameter.empty() && !c.under[0].empty()) c.under[0] += " " + c.parameter;
            row.push_back(std::move(c));
        }
        if (r > 0) lines.emplace_back();
        std::string top = pad(one_line_text(cell(r, layout.variable)), left) + " = ";
        const size_t indent = top.size();
        std::vector<size_t> at;
        for (size_t j = 0; j < row.size(); ++j) {
            if (j > 0) top += "  ";
            at.push_back(top.size() + row[j].lead);
            top += one_line_text(row[j].top);
            // A term is as wide as its widest line.
            size_t width = row[j].top.size();
            for (const std::string& u : row[j].under)
                width = std::max(width, u.size() + row[j].lead);
            top.append(width - row[j].top.size(), ' ');
        }
        lines.push_back(top);
        const auto under_line = [&](const std::string& label, auto&& text_of) {
            std::string line = pad(label, indent);
            bool any = false;
            for (size_t j = 0; j < row.size(); ++j) {
                const std::string text = one_line_text(text_of(row[j]));
                if (text.empty()) continue;
                any = true;
                if (line.size() < at[j]) line.append(at[j] - line.size(), ' ');
                line += text;
            }
            if (any) lines.push_back(line);
        };
        // Without standard errors the parameters' names have a line of their own.
        if (!with_se) under_line("Parameter", [](const TermCells& c) { return c.parameter; });
        for (size_t i = 0; i < std::size(kStatisticLines); ++i) {
            const StatisticLine& s = kStatisticLines[i];
            under_line(s.label != nullptr ? s.label : layout.headers[s.part],
                       [i](const TermCells& c) { return c.under[i]; });
        }
    }
    for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);
    return lines;
}

}  // namespace pelox::host::output
