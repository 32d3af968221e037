// The template rule table and the views the renderers draw from.
#include "host/output/template_rules.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace pelox::host::output {

namespace {

constexpr const char* kFitBlockLabels =
    "0:Model Information,1:Absolute Index,2:Parsimony Index,3:Incremental Index,"
    "11:Absolute Index,12:Parsimony Index,13:Incremental Index";

// Probabilities below this show as "<.0001".
constexpr double kSmallestShownProbability = 0.0001;

// Template variable names are not case-sensitive.
bool name_matches(std::string_view pattern, const std::string& name) {
    const bool prefix = !pattern.empty() && pattern.back() == '*';
    const size_t n = prefix ? pattern.size() - 1 : pattern.size();
    if (prefix ? name.size() < n : name.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(pattern[i])) !=
            std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

bool template_matches(const TemplateRule& r, const std::string& templ) {
    return std::string_view(templ).starts_with(r.template_prefix);
}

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
std::optional<std::string_view> labelled_item(const char* list, std::string_view key) {
    std::optional<std::string_view> found;
    any_item(list == nullptr ? "" : list, [&](std::string_view item) {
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

// Every column of every table asks: split in place, without a stream.
bool in_list(const char* list, const std::string& name) {
    return any_item(list == nullptr ? "" : list,
                    [&](std::string_view item) { return name_matches(item, name); });
}

// Titles and footnotes from the output's own variables.
void apply_output_rules(const std::string& templ, const std::vector<TemplateVar>& vars,
                        OutputView* view) {
    for (const TemplateRule& r : template_rules()) {
        if (!template_matches(r, templ)) continue;
        for (const TemplateVar& v : vars) {
            if (!name_matches(r.var, v.name)) continue;
            switch (r.action) {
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
                    if (v.value.truthy() && r.arg != nullptr) view->footnotes.push_back(r.arg);
                    break;
                default:
                    break;
            }
        }
    }
}

}  // namespace

const std::vector<TemplateRule>& template_rules() {
    static const std::vector<TemplateRule> rules = {
        {"", RuleAction::TitleFromVar, "TitleText", nullptr},
        {"", RuleAction::TitleFromVar, "_TitleText", nullptr},
        {"", RuleAction::TitleFromVar, "TitleText2", nullptr},
        {"", RuleAction::TitleFromVar, "MatrixType", nullptr},
        {"", RuleAction::FootnoteFromVar, "FunctionValueText", nullptr},
        {"", RuleAction::FootnoteFromVar, "Footer", nullptr},
        {"", RuleAction::FootnoteFromVar, "OutEntries", nullptr},
        {"", RuleAction::FootnoteFromVar, "RotationType", nullptr},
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
        {"", RuleAction::HeaderSuffixFromVar, "clevel", "LowerCL,UpperCL"},
        {"Vetr.Pelox.", RuleAction::PValueColumns, "", "Probt,ProbChi*"},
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
        {"Vetr.Pelox.PATHList", RuleAction::ValueLabels, "Arrow",
         "9:===>,8:<===,5:<==>,3:<==>,2:===>"},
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
    return rules;
}

std::string clean_title(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ';' || s[b] == ' ')) ++b;
    while (e > b && (s[e - 1] == ';' || s[e - 1] == ' ')) --e;
    return s.substr(b, e - b);
}

OutputView table_view(const Table& t) {
    OutputView view;
    apply_output_rules(t.template_name, t.vars, &view);
    view.hidden.assign(t.columns.size(), false);
    // The rules of the table's template, found once for all its columns.
    std::vector<const TemplateRule*> rules;
    for (const TemplateRule& r : template_rules())
        if (template_matches(r, t.template_name)) rules.push_back(&r);
    for (size_t k = 0; k < t.columns.size(); ++k) {
        const Column& col = t.columns[k];
        ColumnView cv;
        cv.index = static_cast<int>(k);
        cv.header = col.label.empty() ? col.name : col.label;
        cv.header.erase(cv.header.find_last_not_of(' ') + 1);
        cv.numeric = is_numeric_column(col.type);
        for (const TemplateRule* rule : rules) {
            const TemplateRule& r = *rule;
            if (r.action == RuleAction::HideColumns && in_list(r.arg, col.name))
                view.hidden[k] = true;
            if (r.action == RuleAction::ShowColumns && in_list(r.arg, col.name))
                view.hidden[k] = false;
            if (r.action == RuleAction::BracketIfTrue) {
                const std::string arg = r.arg;
                const size_t colon = arg.find(':');
                const Value* v = find_var(t.vars, r.var);
                if (colon != std::string::npos && arg.compare(0, colon, col.name) == 0 &&
                    colon == col.name.size() && v != nullptr && v->truthy()) {
                    cv.bracket_prefix = arg.substr(colon + 1);
                }
            }
            if (r.action == RuleAction::PValueColumns && in_list(r.arg, col.name)) cv.pvalue = true;
            if (r.action == RuleAction::BlankRepeats && in_list(r.arg, col.name))
                cv.blank_repeats = true;
            if (r.action == RuleAction::CountColumns && in_list(r.arg, col.name)) cv.count = true;
            if (r.action == RuleAction::HeaderDropPrefix && col.label.empty() &&
                in_list(r.arg, col.name) && col.name.compare(0, std::strlen(r.var), r.var) == 0) {
                cv.header = col.name.substr(std::strlen(r.var));
                cv.header.erase(cv.header.find_last_not_of(' ') + 1);
            }
            if (r.action == RuleAction::HeaderLabels && col.label.empty()) {
                const auto header = labelled_item(r.arg, col.name);
                if (header && !header->empty()) cv.header = *header;
            }
            if (r.action == RuleAction::ValueLabels && col.name == r.var) {
                cv.value_labels = r.arg;
                cv.numeric = false;
            }
            if (r.action == RuleAction::HeaderSuffixFromVar && in_list(r.arg, col.name)) {
                if (const Value* v = find_var(t.vars, r.var)) {
                    const std::string sfx = value_text(*v);
                    if (!sfx.empty()) cv.header += " (" + sfx + ")";
                }
                continue;
            }
            for (const TemplateVar& v : col.vars) {
                if (!name_matches(r.var, v.name)) continue;
                if (r.action == RuleAction::HideColumnIfFalse && !v.value.truthy())
                    view.hidden[k] = true;
                if (r.action == RuleAction::ColumnWidthFromVar &&
                    v.value.kind == Value::Kind::Int && v.value.i > 0 && v.value.i < 1000) {
                    cv.min_width = static_cast<int>(v.value.i);
                }
            }
        }
        if (!view.hidden[k]) view.columns.push_back(std::move(cv));
    }
    return view;
}

std::string view_cell_text(const ColumnView& c, const Value& v, int column_type) {
    if (c.count && v.kind == Value::Kind::Double && std::isfinite(v.d) && std::fabs(v.d) < 1e15 &&
        v.d == std::floor(v.d)) {
        return format_number(v.d, 0);
    }
    if (c.pvalue && v.kind == Value::Kind::Double && std::isfinite(v.d)) {
        return std::isless(v.d, kSmallestShownProbability) ? std::string("<.0001")
                                                           : format_number(v.d, 4);
    }
    if (c.value_labels != nullptr &&
        (v.kind == Value::Kind::Int || v.kind == Value::Kind::Double)) {
        const double code = v.kind == Value::Kind::Int ? static_cast<double>(v.i) : v.d;
        if (!std::isfinite(code) || std::fabs(code) > 1e9) return cell_display(v, column_type);
        if (code == std::floor(code)) {
            char digits[24];
            const auto r =
                std::to_chars(digits, digits + sizeof digits, static_cast<long long>(code));
            const std::string_view key(digits, static_cast<size_t>(r.ptr - digits));
            if (const auto label = labelled_item(c.value_labels, key)) return std::string(*label);
        }
    }
    std::string text = cell_display(v, column_type);
    if (!c.bracket_prefix.empty() &&
        text.compare(0, c.bracket_prefix.size(), c.bracket_prefix) == 0) {
        const size_t end = text.find_last_not_of(' ');
        text = "[" + text.substr(0, end + 1) + "]";
    }
    return text;
}

std::vector<std::vector<std::string>> view_rows_text(const Table& t, const OutputView& view) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(t.rows.size());
    std::vector<std::string> previous(view.columns.size());
    for (const auto& row : t.rows) {
        std::vector<std::string> texts;
        texts.reserve(view.columns.size());
        for (size_t k = 0; k < view.columns.size(); ++k) {
            const ColumnView& c = view.columns[k];
            std::string text = view_cell_text(c, row[c.index], t.columns[c.index].type);
            const bool repeat = c.blank_repeats && text == previous[k];
            previous[k] = text;
            texts.push_back(repeat ? std::string() : std::move(text));
        }
        rows.push_back(std::move(texts));
    }
    return rows;
}

OutputView matrix_view(const Matrix& m) {
    OutputView view;
    apply_output_rules(m.template_name, m.vars, &view);
    return view;
}

OutputView graph_view(const Graph& g) {
    OutputView view;
    apply_output_rules(g.template_name, g.vars, &view);
    return view;
}

}  // namespace pelox::host::output
