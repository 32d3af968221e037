// The template rule table and the views the renderers draw from.
#include "host/output/template_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "host/lex/ascii.h"

namespace pelox::host::output {

namespace {

constexpr const char* kFitBlockLabels =
    "0:Model Information,1:Absolute Index,2:Parsimony Index,3:Incremental Index,"
    "11:Absolute Index,12:Parsimony Index,13:Incremental Index";

// The template variable whose text says what each cell of a matrix holds.
constexpr const char* kEntriesVar = "OutEntries";

// The rules, in the order they apply.
constexpr TemplateRule kTemplateRules[] = {
    {"", RuleAction::TitleFromVar, "TitleText", nullptr},
    {"", RuleAction::TitleFromVar, "_TitleText", nullptr},
    {"", RuleAction::TitleFromVar, "TitleText2", nullptr},
    {"", RuleAction::TitleFromVar, "MatrixType", nullptr},
    {"", RuleAction::FootnoteFromVar, "FunctionValueText", nullptr},
    {"", RuleAction::FootnoteFromVar, "Footer", nullptr},
    {"", RuleAction::FootnoteFromVar, kEntriesVar, nullptr},
    {"", RuleAction::FootnoteFromVar, "RotationType", nullptr},
    {"", RuleAction::FootnoteFromVar, "HeldFooter", nullptr},
    {"", RuleAction::FootnoteFromVar, "UnreachedFooter", nullptr},
    {"", RuleAction::FootnoteFromVar, "CorrFooter", nullptr},
    {"", RuleAction::FootnoteIfTrue, "AddFoot", "Entries in brackets were added by default."},
    // Parameters of the entries added by default carry the generated names.
    {"", RuleAction::BracketIfTrue, "AddFoot", "Parameter:_Add"},
    {"", RuleAction::HideColumnIfFalse, "Print*", nullptr},
    {"", RuleAction::ColumnWidthFromVar, "Namewidth", nullptr},
    {"", RuleAction::ColumnWidthFromVar, "NameWidth", nullptr},
    {"", RuleAction::ColumnWidthFromVar, "width", nullptr},
    {"", RuleAction::ColumnWidthFromVar, "Width", nullptr},
    {"", RuleAction::ColumnWidthFromVar, "Compwidth", nullptr},
    {"", RuleAction::ColumnWidthFromVar, "TypeWidth", nullptr},
    {"Vetr.Pelox.", RuleAction::PValueColumns, "", "Probt*,ProbChi*,PVal,pValue"},
    {"Vetr.Pelox.", RuleAction::HeaderLabels, "",
     "StdErr:Standard Error,tValue:t Value,Probt:Pr > |t|,FitIndex:Fit Index,PrintChar:Value,"
     "IndexType:Index Type,InitMethod:Method,Label1:Item,cValue1:Value,nValue1:Value,"
     "ErrorVar:Error Variance,TotalVar:Total Variance,RSquare:R-Square"},
    // Codes that order and classify rows; the rows' own texts say the same.
    {"Vetr.Pelox.", RuleAction::HideColumns, "", "SpecType"},
    // A RAM entry's code says which matrix it is in.
    {"Vetr.Pelox.RAMList", RuleAction::ShowColumns, "", "SpecType"},
    {"Vetr.Pelox.RAMList", RuleAction::ValueLabels, "SpecType",
     "1:_W_,2:_W_,3:_P_,4:_P_,5:_A_,6:_A_"},
    {"Vetr.Pelox.RAMList", RuleAction::HeaderLabels, "", "SpecType:Matrix"},
    {"Vetr.Pelox.PATHList", RuleAction::ValueLabels, "Arrow", "9:===>,8:<===,5:<==>,3:<==>,2:===>"},
    // The fit tables show each statistic by its label and printed value.
    {"Vetr.Pelox.Fit", RuleAction::HideColumns, "", "IndexCode,FitValue"},
    {"Vetr.Pelox.GroupFit", RuleAction::HideColumns, "", "IndexCode,FitValue*,Group*"},
    // The stability verdict under its coefficient.
    {"Vetr.Pelox.Stability", RuleAction::FootnoteFromVar, "FooterText", nullptr},
    {"Vetr.Pelox.Stability", RuleAction::HeaderLabels, "", "StabCoef:Stability Coefficient"},
    {"Vetr.Pelox.GroupFit", RuleAction::HeaderLabels, "", "PrintChar:Overall"},
    {"Vetr.Pelox.GroupFit", RuleAction::HeaderDropPrefix, "C", "CGroup*"},
    {"Vetr.Pelox.InitEstMethods", RuleAction::ValueLabels, "InitMethod",
     "1:Values given by the user,2:Moments of observed variables,3:Random values,"
     "4:Instrumental variables,5:Least squares and moments,6:Factor-analytic method,"
     "7:Two-stage least squares,8:Default values"},
    // Label/value tables show each value as printed.
    {"Vetr.Pelox.ModelingInfo", RuleAction::HideColumns, "", "Value"},
    {"Vetr.Pelox.ModelingInfo", RuleAction::CountColumns, "", "NRecRead,NRecUsed,NObs"},
    {"Vetr.Pelox.ModelingInfo", RuleAction::HeaderLabels, "", "Label:Item,PrintValue:Value"},
    {"Vetr.Pelox.Fit", RuleAction::BlankRepeats, "", "IndexType"},
    {"Vetr.Pelox.GroupFit", RuleAction::BlankRepeats, "", "IndexType"},
    {"Vetr.Pelox.Fit", RuleAction::ValueLabels, "IndexType", kFitBlockLabels},
    {"Vetr.Pelox.GroupFit", RuleAction::ValueLabels, "IndexType", kFitBlockLabels},
    // Matrix row and column numbers of released places (missing for a
    // place named by type).
    {"Vetr.Pelox.LagrangeEquality", RuleAction::CountColumns, "", "Row,Col"},
    {"Vetr.Pelox.LagrangeDepParmEquality", RuleAction::CountColumns, "", "Row,Col"},
};
// A template's rules are a set of rule numbers.
constexpr size_t kRuleCount = std::size(kTemplateRules);
using RuleSet = uint64_t;
static_assert(kRuleCount <= 64, "the rules of a template fit a RuleSet");

// What a cell's text usually takes ("-0.1234", a name).
constexpr size_t kUsualCellBytes = 8;

// Probabilities below this show as "<.0001".
constexpr double kSmallestShownProbability = 0.0001;

// A finite probability with four decimals, or "<.0001" below that.
void append_probability(std::string& out, double p) {
    if (std::isless(p, kSmallestShownProbability))
        out += "<.0001";
    else
        append_number(out, p, 4);
}

// Template variable names are not case-sensitive (ASCII: the host sets no
// locale).
bool name_matches(std::string_view pattern, bool prefix, std::string_view name) {
    if (prefix ? name.size() < pattern.size() : name.size() != pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (upper_char(pattern[i]) != upper_char(name[i])) return false;
    }
    return true;
}

// A name pattern of a rule: a trailing '*' matches every name with that prefix.
struct Pattern {
    std::string_view text;  // without the '*'
    bool prefix = false;

    explicit Pattern(std::string_view p = {}) : text(p) {
        if (!text.empty() && text.back() == '*') {
            text.remove_suffix(1);
            prefix = true;
        }
    }
    bool matches(std::string_view name) const { return name_matches(text, prefix, name); }
};

// Calls f(item) for each item of a comma-separated list until f returns true.
template <class F>
bool any_item(std::string_view list, F&& f) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        if (f(list.substr(0, comma))) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The text after "key:" in a "key:text,..." list, if the list has the key.
std::optional<std::string_view> labelled_item(std::string_view list, std::string_view key) {
    std::optional<std::string_view> found;
    any_item(list, [&](std::string_view item) {
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos || item.substr(0, colon) != key) return false;
        found = item.substr(colon + 1);
        return true;
    });
    return found;
}

std::string value_text(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Text:
            return v.s;
        case Value::Kind::Int:
            return std::to_string(v.i);
        case Value::Kind::Double:
            return format_number(v.d);
        case Value::Kind::Bool:
            return v.i != 0 ? "1" : "0";
        case Value::Kind::None:
            return {};
    }
    return {};
}

using Label = std::pair<std::string_view, std::string_view>;

// A rule with its texts measured and its lists split once: every column of
// every table asks them.
struct CompiledRule {
    const TemplateRule* rule = nullptr;
    RuleSet bit = 0;  // the rule's own member of a RuleSet
    RuleAction action = RuleAction::TitleFromVar;
    Pattern var;
    std::string_view arg;
    std::span<const Pattern> items;  // the arg's comma-separated names
    std::span<const Label> labels;   // its "key:text" items (those with a colon), in order
    // BracketIfTrue: the column named before the arg's colon and the prefix
    // after it (no column without a colon).
    bool bracket = false;
    std::string_view bracket_column;
    std::string_view bracket_prefix;

    // The text of the first item with the key, as labelled_item finds it.
    std::optional<std::string_view> label(std::string_view key) const {
        for (const auto& [k, text] : labels) {
            if (k == key) return text;
        }
        return std::nullopt;
    }
};

struct CompiledRules {
    std::array<CompiledRule, kRuleCount> rules;
    std::vector<Pattern> patterns;
    std::vector<Label> labels;
    // Each template prefix the rules name, with the rules that name it.
    std::vector<std::pair<std::string_view, RuleSet>> prefixes;
    // The rules that say something of a column: of any column, of the
    // columns with variables of their own, of the columns a true table
    // variable names in brackets.
    RuleSet column_rules = 0;
    RuleSet column_var_rules = 0;
    RuleSet bracket_rules = 0;
    // The rules that make titles and footnotes of an output's variables.
    RuleSet output_rules = 0;
};

const CompiledRules& compiled_rules() {
    static const CompiledRules compiled = [] {
        CompiledRules c;
        // Where each rule's items and labels start in the shared lists; the
        // spans are set once the lists stop growing.
        std::array<size_t, kRuleCount + 1> item_at{};
        std::array<size_t, kRuleCount + 1> label_at{};
        for (size_t k = 0; k < kRuleCount; ++k) {
            const TemplateRule& r = kTemplateRules[k];
            CompiledRule& cr = c.rules[k];
            cr.rule = &r;
            cr.bit = RuleSet{1} << k;
            cr.action = r.action;
            cr.var = Pattern(r.var == nullptr ? "" : r.var);
            cr.arg = r.arg == nullptr ? std::string_view() : std::string_view(r.arg);
            item_at[k] = c.patterns.size();
            label_at[k] = c.labels.size();
            any_item(cr.arg, [&](std::string_view item) {
                c.patterns.emplace_back(item);
                if (const size_t colon = item.find(':'); colon != std::string_view::npos)
                    c.labels.emplace_back(item.substr(0, colon), item.substr(colon + 1));
                return false;
            });
            if (const size_t colon = cr.arg.find(':'); colon != std::string_view::npos) {
                cr.bracket = true;
                cr.bracket_column = cr.arg.substr(0, colon);
                cr.bracket_prefix = cr.arg.substr(colon + 1);
            }
            const std::string_view prefix = r.template_prefix;
            auto it = std::find_if(c.prefixes.begin(), c.prefixes.end(),
                                   [&](const auto& p) { return p.first == prefix; });
            if (it == c.prefixes.end()) it = c.prefixes.insert(it, {prefix, RuleSet{0}});
            it->second |= cr.bit;
            switch (r.action) {
                case RuleAction::TitleFromVar:
                case RuleAction::FootnoteFromVar:
                case RuleAction::FootnoteIfTrue:
                    c.output_rules |= cr.bit;
                    break;
                case RuleAction::HideColumnIfFalse:
                case RuleAction::ColumnWidthFromVar:
                    c.column_var_rules |= cr.bit;
                    c.column_rules |= cr.bit;
                    break;
                case RuleAction::BracketIfTrue:
                    c.bracket_rules |= cr.bit;
                    c.column_rules |= cr.bit;
                    break;
                default:
                    c.column_rules |= cr.bit;
                    break;
            }
        }
        item_at[kRuleCount] = c.patterns.size();
        label_at[kRuleCount] = c.labels.size();
        for (size_t k = 0; k < kRuleCount; ++k) {
            c.rules[k].items = std::span<const Pattern>(c.patterns)
                                   .subspan(item_at[k], item_at[k + 1] - item_at[k]);
            c.rules[k].labels = std::span<const Label>(c.labels).subspan(
                label_at[k], label_at[k + 1] - label_at[k]);
        }
        return c;
    }();
    return compiled;
}

// The rules that apply to a template.
RuleSet rules_for(std::string_view templ) {
    RuleSet set = 0;
    for (const auto& [prefix, rules] : compiled_rules().prefixes) {
        if (templ.starts_with(prefix)) set |= rules;
    }
    return set;
}

// Calls f(rule) for each rule of the set, in the order the rules apply.
template <class F>
void for_each_rule(RuleSet set, F&& f) {
    const CompiledRules& c = compiled_rules();
    for (; set != 0; set &= set - 1) f(c.rules[static_cast<size_t>(std::countr_zero(set))]);
}

bool in_list(const CompiledRule& r, std::string_view name) {
    for (const Pattern& item : r.items) {
        if (item.matches(name)) return true;
    }
    return false;
}

// Titles and footnotes from the output's own variables.
void apply_output_rules(RuleSet rules, const std::vector<TemplateVar>& vars, OutputView* view) {
    if (vars.empty()) return;
    for_each_rule(rules & compiled_rules().output_rules, [&](const CompiledRule& c) {
        const RuleAction action = c.action;
        for (const TemplateVar& v : vars) {
            if (!c.var.matches(v.name)) continue;
            switch (action) {
                case RuleAction::TitleFromVar: {
                    const std::string t = clean_title(value_text(v.value));
                    if (!t.empty()) view->titles.push_back(t);
                    break;
                }
                case RuleAction::FootnoteFromVar: {
                    const std::string t = clean_title(value_text(v.value));
                    if (!t.empty()) view->footnotes.push_back(t);
                    break;
                }
                case RuleAction::FootnoteIfTrue:
                    if (v.value.truthy() && c.rule->arg != nullptr)
                        view->footnotes.push_back(c.rule->arg);
                    break;
                default:
                    break;
            }
        }
    });
}

void apply_output_rules(const std::string& templ, const std::vector<TemplateVar>& vars,
                        OutputView* view) {
    apply_output_rules(rules_for(templ), vars, view);
}

}  // namespace

std::span<const TemplateRule> template_rules() { return kTemplateRules; }

std::string clean_title(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ';' || s[b] == ' ')) ++b;
    while (e > b && (s[e - 1] == ';' || s[e - 1] == ' ')) --e;
    return s.substr(b, e - b);
}

OutputView table_view(const Table& t) {
    OutputView view;
    // The rules of the table's template, found once for all its columns.
    const RuleSet rules = rules_for(t.template_name);
    apply_output_rules(rules, t.vars, &view);
    view.hidden.assign(t.columns.size(), false);
    // The rules that may say something of the table's columns: a bracket
    // rule only when its table variable is true.
    const CompiledRules& compiled = compiled_rules();
    RuleSet column_rules = rules & compiled.column_rules & ~compiled.bracket_rules;
    for_each_rule(rules & compiled.bracket_rules, [&](const CompiledRule& r) {
        if (!r.bracket) return;
        const Value* v = find_var(t.vars, r.rule->var);
        if (v != nullptr && v->truthy()) column_rules |= r.bit;
    });
    view.columns.reserve(t.columns.size());
    for (size_t k = 0; k < t.columns.size(); ++k) {
        const Column& col = t.columns[k];
        const std::string_view name = col.name;
        ColumnView cv;
        cv.index = static_cast<int>(k);
        cv.header = col.label.empty() ? col.name : col.label;
        cv.header.erase(cv.header.find_last_not_of(' ') + 1);
        cv.numeric = is_numeric_column(col.type);
        bool hidden = false;
        // Rules of column variables say nothing of a column without any.
        const RuleSet column_set =
            col.vars.empty() ? column_rules & ~compiled.column_var_rules : column_rules;
        for_each_rule(column_set, [&](const CompiledRule& r) {
            switch (r.action) {
                case RuleAction::HideColumns:
                    if (in_list(r, name)) hidden = true;
                    break;
                case RuleAction::ShowColumns:
                    if (in_list(r, name)) hidden = false;
                    break;
                case RuleAction::BracketIfTrue:
                    if (r.bracket_column == name) cv.bracket_prefix = r.bracket_prefix;
                    break;
                case RuleAction::PValueColumns:
                    if (in_list(r, name)) cv.pvalue = true;
                    break;
                case RuleAction::BlankRepeats:
                    if (in_list(r, name)) cv.blank_repeats = true;
                    break;
                case RuleAction::CountColumns:
                    if (in_list(r, name)) cv.count = true;
                    break;
                case RuleAction::HeaderDropPrefix:
                    if (col.label.empty() && in_list(r, name) && name.starts_with(r.rule->var)) {
                        cv.header = name.substr(std::strlen(r.rule->var));
                        cv.header.erase(cv.header.find_last_not_of(' ') + 1);
                    }
                    break;
                case RuleAction::HeaderLabels:
                    if (col.label.empty()) {
                        const auto header = r.label(name);
                        if (header && !header->empty()) cv.header = *header;
                    }
                    break;
                case RuleAction::ValueLabels:
                    if (name == r.rule->var) {
                        cv.value_labels = r.rule->arg;
                        cv.numeric = false;
                    }
                    break;
                case RuleAction::HideColumnIfFalse:
                case RuleAction::ColumnWidthFromVar:
                    // Column variables.
                    for (const TemplateVar& v : col.vars) {
                        if (!r.var.matches(v.name)) continue;
                        if (r.action == RuleAction::HideColumnIfFalse && !v.value.truthy())
                            hidden = true;
                        if (r.action == RuleAction::ColumnWidthFromVar &&
                            v.value.kind == Value::Kind::Int && v.value.i > 0 && v.value.i < 1000) {
                            cv.min_width = static_cast<int>(v.value.i);
                        }
                    }
                    break;
                default:
                    break;
            }
        });
        view.hidden[k] = hidden;
        if (!hidden) view.columns.push_back(std::move(cv));
    }
    return view;
}

void append_view_cell_text(std::string& out, const ColumnView& c, const Value& v, int column_type) {
    if (c.count && v.kind == Value::Kind::Double && std::isfinite(v.d) && std::fabs(v.d) < 1e15 &&
        v.d == std::floor(v.d)) {
        append_number(out, v.d, 0);
        return;
    }
    if (c.pvalue && v.kind == Value::Kind::Double && std::isfinite(v.d)) {
        append_probability(out, v.d);
        return;
    }
    if (c.value_labels != nullptr &&
        (v.kind == Value::Kind::Int || v.kind == Value::Kind::Double)) {
        const double code = v.kind == Value::Kind::Int ? static_cast<double>(v.i) : v.d;
        if (!std::isfinite(code) || std::fabs(code) > 1e9) {
            append_cell_display(out, v, column_type);
            return;
        }
        if (code == std::floor(code)) {
            char digits[24];
            const auto r =
                std::to_chars(digits, digits + sizeof digits, static_cast<long long>(code));
            const std::string_view key(digits, static_cast<size_t>(r.ptr - digits));
            if (const auto label = labelled_item(c.value_labels, key)) {
                out += *label;
                return;
            }
        }
    }
    const size_t begin = out.size();
    append_cell_display(out, v, column_type);
    if (!c.bracket_prefix.empty() &&
        std::string_view(out).substr(begin).starts_with(c.bracket_prefix)) {
        // The text without its trailing blanks, in brackets.
        const size_t end = std::string_view(out).substr(begin).find_last_not_of(' ');
        out.resize(begin + (end == std::string_view::npos ? 0 : end + 1));
        out.insert(begin, 1, '[');
        out += ']';
    }
}

RowsText view_rows_text(const Table& t, const OutputView& view) {
    RowsText out;
    const size_t n = view.columns.size();
    out.rows_ = t.rows.size();
    out.columns_ = n;
    out.ends_.reserve(out.rows_ * n);
    out.text_.reserve(out.rows_ * n * kUsualCellBytes);
    // The text of the row above, kept for the columns that blank repeats.
    std::vector<std::string> previous(n);
    for (const auto& row : t.rows) {
        for (size_t k = 0; k < n; ++k) {
            const ColumnView& c = view.columns[k];
            const size_t begin = out.text_.size();
            append_view_cell_text(out.text_, c, row[c.index], t.columns[c.index].type);
            if (c.blank_repeats) {
                const std::string_view text = std::string_view(out.text_).substr(begin);
                const bool repeat = text == previous[k];
                previous[k].assign(text);
                if (repeat) out.text_.resize(begin);
            }
            out.ends_.push_back(out.text_.size());
        }
    }
    return out;
}

namespace {

// The layers of a matrix that print only under a template variable, or
// (var null) never: their values show in another layer.
struct LayerRule {
    const char* id;
    const char* var;
};
constexpr LayerRule kLayerRules[] = {
    {"L", nullptr}, {"U", nullptr}, {"LS", "print5"}, {"US", "print7"}};

// The layer of the p values beside estimates, effects and LM statistics.
constexpr std::string_view kProbabilityLayer = "P";

bool layer_shown(const Matrix& m, const Layer& l) {
    for (const LayerRule& r : kLayerRules) {
        if (l.id != r.id) continue;
        if (r.var == nullptr) return false;
        const Value* v = find_var(m.vars, r.var);
        return v == nullptr || v->truthy();
    }
    return true;
}

}  // namespace

std::string matrix_cell_text(const Layer& l, int i, int j) {
    const size_t k = static_cast<size_t>(i) * static_cast<size_t>(l.cols) + static_cast<size_t>(j);
    if (l.text || l.id != kProbabilityLayer || k >= l.values.size() || !std::isfinite(l.values[k]))
        return layer_cell_text(l, i, j);
    std::string out;
    append_probability(out, l.values[k]);
    return out;
}

OutputView matrix_view(const Matrix& m) {
    OutputView view;
    apply_output_rules(m.template_name, m.vars, &view);
    for (size_t k = 0; k < m.layers.size(); ++k) {
        if (k == 0 || layer_shown(m, m.layers[k])) view.layers.push_back(&m.layers[k]);
    }
    const Value* entries = find_var(m.vars, kEntriesVar);
    view.layers_explained =
        entries != nullptr && entries->kind == Value::Kind::Text && !entries->s.empty();
    return view;
}

OutputView graph_view(const Graph& g) {
    OutputView view;
    apply_output_rules(g.template_name, g.vars, &view);
    return view;
}

}  // namespace pelox::host::output
