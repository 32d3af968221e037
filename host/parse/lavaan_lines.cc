// Lines of lavaan's model syntax read back as pelox statements.
#include "host/parse/lavaan_lines.h"

#include <string_view>
#include <vector>

#include "host/lex/ascii.h"
#include "host/lex/utf8.h"

namespace pelox::host::parse {

namespace {

// A pelox form longer than this is not shown: a note is read, not pasted
// from, when the line lists dozens of variables.
constexpr size_t kMaxPeloxLength = 200;
// A ":=" expression is shown up to this many bytes, then "...".
constexpr size_t kMaxExpressionLength = 80;

bool is_punct(std::span<const Token> tokens, size_t k, char c) {
    return k < tokens.size() && tokens[k].is_punct(c);
}

bool is_name(std::span<const Token> tokens, size_t k) {
    return k < tokens.size() && tokens[k].kind == Tok::Name;
}

bool is_number(std::span<const Token> tokens, size_t k) {
    return k < tokens.size() && tokens[k].kind == Tok::Number;
}

// Two tokens written together, without blanks or a comment between them.
bool joined(std::span<const Token> tokens, size_t second) {
    return second < tokens.size() && !tokens[second].space_before;
}

size_t operator_length(LavaanOperator op) { return op == LavaanOperator::Regression ? 1 : 2; }

// The end of a ":=" expression: the first ";" from k.
size_t expression_end(std::span<const Token> tokens, size_t k) {
    while (k < tokens.size() && tokens[k].kind != Tok::End && !tokens[k].is_punct(';')) ++k;
    return k;
}

// The end of a model line's right side: the first ";" or "," from k, or the
// end of its line as lavaan reads it (lines pasted from a model string have
// no semicolons): a line break that neither follows nor precedes a "+".
size_t right_side_end(std::span<const Token> tokens, size_t k) {
    const size_t from = k;
    int depth = 0;  // a "," inside c(1, NA) ends nothing
    for (; k < tokens.size() && tokens[k].kind != Tok::End; ++k) {
        if (tokens[k].is_punct('(')) ++depth;
        if (tokens[k].is_punct(')') && depth > 0) --depth;
        if (tokens[k].is_punct(';') || (tokens[k].is_punct(',') && depth == 0)) break;
        if (k > from && tokens[k].line > tokens[k - 1].line && !tokens[k - 1].is_punct('+') &&
            !tokens[k].is_punct('+'))
            break;
    }
    return k;
}

// name ("+" name)* exactly filling [from, end).
bool read_names(std::span<const Token> tokens, size_t from, size_t end,
                std::vector<std::string_view>& out) {
    for (size_t k = from;; k += 2) {
        if (k >= end || !is_name(tokens, k)) return false;
        out.push_back(tokens[k].raw);
        if (k + 1 == end) return true;
        if (!is_punct(tokens, k + 1, '+')) return false;
    }
}

// One term of the right side: [modifier "*"] name, or a number alone.
struct Term {
    std::string modifier;  // a label or a number, "" for none
    bool modifier_is_number = false;
    std::string start;  // the value of a start() modifier, else empty
    std::string_view name;
    std::string_view number;  // a number alone (an intercept), else empty
};

// A signed number at k: its text and the token after it; npos when there is none.
size_t signed_number(std::span<const Token> tokens, size_t k, std::string* text) {
    const bool minus = is_punct(tokens, k, '-') && joined(tokens, k + 1);
    if (!is_number(tokens, k + (minus ? 1 : 0))) return std::string_view::npos;
    *text = (minus ? "-" : "") + std::string(tokens[k + (minus ? 1 : 0)].raw);
    return k + (minus ? 2 : 1);
}

// lavaan's start(value)* and c(...)* modifiers before a term: a start value,
// and values for each group, which pelox writes in each group's model.
// Returns the token after the "*", or k when neither stands at k.
size_t read_call_modifier(std::span<const Token> tokens, size_t k, Term& t, bool* per_group) {
    if (!is_name(tokens, k) || !is_punct(tokens, k + 1, '(')) return k;
    if (equal_nocase(tokens[k].raw, "start")) {
        const size_t close = signed_number(tokens, k + 2, &t.start);
        if (close == std::string_view::npos || !is_punct(tokens, close, ')') ||
            !is_punct(tokens, close + 1, '*'))
            return k;
        return close + 2;
    }
    if (tokens[k].raw != "c") return k;
    size_t close = k + 2;
    while (close < tokens.size() && tokens[close].kind != Tok::End &&
           !tokens[close].is_punct(')') && !tokens[close].is_punct(';'))
        ++close;
    if (!is_punct(tokens, close, ')') || !is_punct(tokens, close + 1, '*')) return k;
    *per_group = true;
    return close + 2;
}

bool read_terms(std::span<const Token> tokens, size_t from, size_t end, std::vector<Term>& out,
                bool* per_group) {
    size_t k = from;
    while (true) {
        Term t;
        k = read_call_modifier(tokens, k, t, per_group);
        if (is_punct(tokens, k, '-') && joined(tokens, k + 1) && is_number(tokens, k + 1) &&
            is_punct(tokens, k + 2, '*')) {
            t.modifier = "-" + std::string(tokens[k + 1].raw);
            t.modifier_is_number = true;
            k += 3;
        } else if ((is_name(tokens, k) || is_number(tokens, k)) && is_punct(tokens, k + 1, '*')) {
            t.modifier = std::string(tokens[k].raw);
            t.modifier_is_number = is_number(tokens, k);
            k += 2;
        } else if (is_number(tokens, k)) {
            t.number = tokens[k].raw;
            ++k;
        }
        if (t.number.empty()) {
            if (k >= end || !is_name(tokens, k)) return false;
            t.name = tokens[k].raw;
            ++k;
        }
        out.push_back(std::move(t));
        if (k == end) return true;
        if (k > end || !is_punct(tokens, k, '+')) return false;
        ++k;
    }
}

std::string joined_names(const std::vector<std::string_view>& names) {
    std::string s;
    for (std::string_view n : names) {
        if (!s.empty()) s += ' ';
        s += n;
    }
    return s;
}

bool any_number_alone(const std::vector<Term>& terms) {
    for (const Term& t : terms)
        if (!t.number.empty()) return true;
    return false;
}

// lavaan's NA* frees the parameter it stands before and names nothing.
bool frees_only(const Term& t) { return !t.modifier_is_number && t.modifier == "NA"; }

// The entries of the paths between `one` and each term's variable (`arrow`
// points from `one` or into it), the terms' modifiers as their
// specifications: one list when every term has a modifier or none but the
// first has one, else one path each.
std::string path_entries(std::string_view one, const std::vector<Term>& terms,
                         std::string_view arrow) {
    bool all = true, rest_bare = true;
    for (size_t k = 0; k < terms.size(); ++k) {
        all = all && !terms[k].modifier.empty();
        if (k > 0) rest_bare = rest_bare && terms[k].modifier.empty();
    }
    std::string s;
    if (all || rest_bare) {
        s += one;
        s += arrow;
        for (const Term& t : terms) {
            s += ' ';
            s += t.name;
        }
        if (!terms[0].modifier.empty()) {
            s += " =";
            for (const Term& t : terms) {
                if (t.modifier.empty()) break;
                s += ' ';
                s += t.modifier;
            }
        }
        return s;
    }
    for (size_t k = 0; k < terms.size(); ++k) {
        if (k > 0) s += ", ";
        s += one;
        s += arrow;
        s += ' ';
        s += terms[k].name;
        if (!terms[k].modifier.empty()) s += " = " + terms[k].modifier;
    }
    return s;
}

// A name for the free loading numbered `number` among the submission's
// loadings: "l" and the number, as the manual names them, or with a suffix
// when the submission uses that name already.
std::string loading_name(int number, const LoadingNames& names) {
    const std::string base = "l" + std::to_string(number);
    std::string name = base;
    for (int k = 2; names.taken && names.taken(name); ++k) name = base + "_" + std::to_string(k);
    return name;
}

// F =~ terms: the first loading fixed at 1 unless a number is given for it
// or NA* frees it (lavaan fixes it by itself; a label alone does not free
// it), every free loading named: by the user's label, else after its place
// among the submission's loadings, so that the entries of several lines
// joined in one PATH statement hold no parameter twice.
LavaanForm loadings(const std::vector<std::string_view>& left, std::vector<Term> terms,
                    LoadingNames& names) {
    if (left.size() != 1 || any_number_alone(terms)) return {};
    for (size_t k = 0; k < terms.size(); ++k) {
        Term& t = terms[k];
        const int number = names.before + static_cast<int>(k) + 1;
        if (k == 0 && !t.modifier_is_number && !frees_only(t)) {
            // lavaan fixes the first loading at 1, or at the value start() gives it.
            t.modifier = t.start.empty() ? "1.0" : t.start;
            t.modifier_is_number = true;
        } else if (t.modifier.empty() || frees_only(t)) {
            t.modifier = loading_name(number, names);
        }
        if (!t.start.empty() && !t.modifier_is_number) t.modifier += "(" + t.start + ")";
    }
    names.before += static_cast<int>(terms.size());
    return {"path", path_entries(left[0], terms, " ===>")};
}

// NA* modifiers dropped: elsewhere than on a loading they free what is
// free; a start value follows the name, or stands alone in parentheses.
void drop_free_markers(std::vector<Term>& terms) {
    for (Term& t : terms) {
        if (frees_only(t)) t.modifier.clear();
        if (!t.start.empty() && !t.modifier_is_number) t.modifier += "(" + t.start + ")";
    }
}

// y ~ terms: paths into y; y ~ 1 its intercept.
LavaanForm regression(const std::vector<std::string_view>& left, std::vector<Term> terms) {
    if (terms.size() == 1 && terms[0].number == "1") return {"mean", joined_names(left)};
    if (any_number_alone(terms)) return {};
    drop_free_markers(terms);
    bool modifiers = false;
    for (const Term& t : terms) modifiers = modifiers || !t.modifier.empty();
    if (left.size() == 1) return {"path", path_entries(left[0], terms, " <===")};
    if (modifiers) return {};  // lavaan gives every outcome the same label
    std::string s = joined_names(left) + " <===";
    for (const Term& t : terms) {
        s += ' ';
        s += t.name;
    }
    return {"path", s};
}

// a ~~ terms: a variance when the term is a itself, else covariances.
LavaanForm covariances(const std::vector<std::string_view>& left, std::vector<Term> terms) {
    if (left.size() != 1 || any_number_alone(terms)) return {};
    drop_free_markers(terms);
    const std::string_view a = left[0];
    auto spec = [](const Term& t) { return t.modifier.empty() ? "" : " = " + t.modifier; };
    if (terms.size() == 1 && equal_nocase(terms[0].name, a))
        return {"pvar", std::string(a) + spec(terms[0])};
    std::string s;
    for (size_t k = 0; k < terms.size(); ++k) {
        if (equal_nocase(terms[k].name, a)) return {};
        if (k > 0) s += ", ";
        s += std::string(a) + " " + std::string(terms[k].name) + spec(terms[k]);
    }
    return {"pcov", s};
}

}  // namespace

const char* lavaan_operator_name(LavaanOperator op) {
    switch (op) {
        case LavaanOperator::None:
            return "none";
        case LavaanOperator::Loadings:
            return "=~";
        case LavaanOperator::Covariance:
            return "~~";
        case LavaanOperator::Regression:
            return "~";
        case LavaanOperator::Defined:
            return ":=";
    }
    return "?";
}

LavaanOperator lavaan_operator_at(std::span<const Token> tokens, size_t at) {
    if (is_punct(tokens, at, '=') && is_punct(tokens, at + 1, '~') && joined(tokens, at + 1))
        return LavaanOperator::Loadings;
    if (is_punct(tokens, at, ':') && is_punct(tokens, at + 1, '=') && joined(tokens, at + 1))
        return LavaanOperator::Defined;
    if (!is_punct(tokens, at, '~')) return LavaanOperator::None;
    return is_punct(tokens, at + 1, '~') && joined(tokens, at + 1) ? LavaanOperator::Covariance
                                                                   : LavaanOperator::Regression;
}

size_t lavaan_operator_start(std::span<const Token> tokens, size_t at) {
    if (at == 0 || at >= tokens.size() || !joined(tokens, at)) return at;
    const Token& before = tokens[at - 1];
    const bool second =
        (tokens[at].is_punct('~') && (before.is_punct('=') || before.is_punct('~'))) ||
        (tokens[at].is_punct('=') && before.is_punct(':'));
    return second ? at - 1 : at;
}

LavaanForm lavaan_line_in_pelox(std::span<const Token> tokens, size_t left, size_t op,
                                LoadingNames& names) {
    const LavaanOperator kind = lavaan_operator_at(tokens, op);
    if (kind == LavaanOperator::None || kind == LavaanOperator::Defined) return {};
    std::vector<std::string_view> sides;
    if (!read_names(tokens, left, op, sides)) return {};
    const size_t from = op + operator_length(kind);
    std::vector<Term> terms;
    bool per_group = false;
    if (!read_terms(tokens, from, right_side_end(tokens, from), terms, &per_group)) return {};
    LavaanForm f;
    switch (kind) {
        case LavaanOperator::Loadings:
            f = loadings(sides, terms, names);
            break;
        case LavaanOperator::Regression:
            f = regression(sides, terms);
            break;
        default:
            f = covariances(sides, terms);
            break;
    }
    if (f.entries.size() > kMaxPeloxLength) return {};
    f.per_group = per_group;
    return f;
}

LavaanDefinition lavaan_definition(std::span<const Token> tokens, size_t left, size_t op) {
    LavaanDefinition d;
    if (lavaan_operator_at(tokens, op) != LavaanOperator::Defined || left + 1 != op ||
        !is_name(tokens, left))
        return d;
    const size_t from = op + 2;
    const size_t end = expression_end(tokens, from);
    if (end == from) return d;
    const char* first = tokens[from].raw.data();
    const char* last = tokens[end - 1].raw.data() + tokens[end - 1].raw.size();
    std::string e(first, static_cast<size_t>(last - first));
    for (char& c : e)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    const size_t cut = utf8_prefix_length(e, kMaxExpressionLength);
    if (cut < e.size()) e = e.substr(0, cut) + "...";
    d.name = std::string(tokens[left].raw);
    d.expression = std::move(e);
    return d;
}

}  // namespace pelox::host::parse
