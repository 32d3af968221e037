// Every option the grammar accepts is read by a phase, or it is on the one
// list of options without effect (grammar/inert_options.h).  "Read" is found
// in the code: the option's slot or flag (or the flag of one of its values)
// is named in a module source outside the grammar, the statement parser and
// the statement-storage code, in a statement that does more than store it.
// A statement that only stores (a field assigned from the option, a field
// passed to be filled, a block under a condition on the option that does
// nothing else) reads the option only if one of the fields it stores is read
// in the same sense, followed through as many stores as it takes: an option
// copied into a record that nothing reads is no option read.  Nor is one
// that is only passed on: named in a list of slots copied or defaulted one
// by one, or asked only whether it was given (option_reach_passed_on).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "grammar/inert_options.h"
#include "grammar/statement_table.h"
#include "tests/test_util.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;
using namespace pelox::grammar;

std::string option_reach_read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool option_reach_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The option arrays of the grammar, by the C++ name the tables file uses,
// with the key the manual and the list of options without effect use.
struct ReachArray {
    const char* name;
    const char* key;
    std::span<const Option> options;
};
const ReachArray kReachArrays[] = {
    {"kProcOptions", "PROC", kProcOptions},
    {"kGroupDataSetOptions", "GROUPDATA", kGroupDataSetOptions},
    {"kModelDataSetOptions", "MODELDATA", kModelDataSetOptions},
    {"kDataOptions", "DATA", kDataOptions},
    {"kModelPrintOptions", "MODELPRINT", kModelPrintOptions},
    {"kGroupOwnOptions", "GROUP", kGroupOwnOptions},
    {"kModelOwnOptions", "MODEL", kModelOwnOptions},
    {"kRefmodelOptions", "REFMODEL", kRefmodelOptions},
    {"kFitindexOptions", "FITINDEX", kFitindexOptions},
    {"kNloptionsOptions", "NLOPTIONS", kNloptionsOptions},
    {"kLmtestsOptions", "LMTESTS", kLmtestsOptions},
    {"kLabelOptions", "LABEL", kLabelOptions},
    {"kProfileOptions", "PROFILE", kProfileOptions},
    {"kOutfilesOptions", "OUTFILES", kOutfilesOptions},
    {"kPathdiagramOptions", "PATHDIAGRAM", kPathdiagramOptions},
    {"kFactorOptions", "FACTOR", kFactorOptions},
    {"kLismodOptions", "LISMOD", kLismodOptions},
    {"kMstructOptions", "MSTRUCT", kMstructOptions},
};

std::string option_reach_typed(std::string_view names) {
    std::string s(canonical_name(names));
    if (s.size() > 1 && s.back() == '$') s.pop_back();
    return s;
}

// A place an option writes: the last namespace before the name ("" when the
// table names it bare) and the name.
struct ReachPlace {
    std::string ns, name;
    bool operator<(const ReachPlace& o) const { return ns != o.ns ? ns < o.ns : name < o.name; }
};

// The text from `open` (an opening brace) to its closing brace.
size_t option_reach_close(const std::string& s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == '"') {
            i = s.find('"', i + 1);
            continue;
        }
        if (s[i] == '{' || s[i] == '(' || s[i] == '[') ++depth;
        if (s[i] == '}' || s[i] == ')' || s[i] == ']') {
            if (--depth == 0) return i;
        }
    }
    return std::string::npos;
}

// The top-level elements of a braced list.
std::vector<std::string> option_reach_elements(const std::string& body) {
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '"') {
            const size_t end = body.find('"', i + 1);
            cur += body.substr(i, end - i + 1);
            i = end;
            continue;
        }
        if (c == '{' || c == '(' || c == '[') ++depth;
        if (c == '}' || c == ')' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (cur.find_first_not_of(" \n\t") != std::string::npos) out.push_back(cur);
    return out;
}

// The places named in a piece of the tables ("ns::kName", and the bare
// kName that are not tables of their own), and the bare names of tables.
void option_reach_names(const std::string& text, std::set<ReachPlace>& places,
                        std::set<std::string>& bare) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            i = text.find('"', i + 1);
            continue;
        }
        if (text[i] != 'k' || (i > 0 && option_reach_word(text[i - 1]) && text[i - 1] != ':'))
            continue;
        if (i + 1 >= text.size() || !std::isupper(static_cast<unsigned char>(text[i + 1])))
            continue;
        size_t end = i;
        while (end < text.size() && option_reach_word(text[end])) ++end;
        const std::string name = text.substr(i, end - i);
        if (i >= 2 && text[i - 1] == ':' && text[i - 2] == ':') {
            size_t b = i - 2;
            while (b > 0 && option_reach_word(text[b - 1])) --b;
            places.insert({text.substr(b, i - 2 - b), name});
        } else {
            bare.insert(name);
        }
        i = end;
    }
}

struct ReachOption {
    std::string array, name;
    std::set<ReachPlace> places;
};

// The single options (kResidualOption = [] { ... }();) and the value
// tables, by name, with the places they name.
std::map<std::string, std::set<ReachPlace>> option_reach_named_blocks(const std::string& text,
                                                                      const char* type) {
    std::map<std::string, std::set<ReachPlace>> out;
    const std::string head = std::string("inline constexpr ") + type + " ";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const size_t name_at = at + head.size();
        size_t end = name_at;
        while (option_reach_word(text[end])) ++end;
        const std::string name = text.substr(name_at, end - name_at);
        const size_t open = text.find('{', end);
        const size_t close = option_reach_close(text, open);
        std::set<ReachPlace> places;
        std::set<std::string> bare;
        option_reach_names(text.substr(open, close - open), places, bare);
        for (const std::string& b : bare) places.insert({"", b});
        out[name] = places;
    }
    return out;
}

std::vector<ReachOption> option_reach_parse_tables() {
    const std::string values = option_reach_read(source_path("include/grammar/option_values.h"));
    const std::string tables = option_reach_read(source_path("include/grammar/option_tables.h"));
    const auto value_tables = option_reach_named_blocks(values, "KeywordValue");
    auto value_tables_all = value_tables;
    // Value tables made by a function ("inline constexpr auto kFitOffValues =
    // numbered_flags(kFitIndexNames, procopt::kFitOffOffset);"): the places
    // named in the call.
    for (size_t at = values.find("inline constexpr auto "); at != std::string::npos;
         at = values.find("inline constexpr auto ", at + 1)) {
        const size_t name_at = at + 22;
        size_t end = name_at;
        while (option_reach_word(values[end])) ++end;
        std::set<ReachPlace> places;
        std::set<std::string> bare;
        option_reach_names(values.substr(end, values.find(';', end) - end), places, bare);
        value_tables_all[values.substr(name_at, end - name_at)] = places;
    }
    auto singles = option_reach_named_blocks(tables, "Option");
    std::map<std::string, std::string> single_names;
    std::vector<ReachOption> out;
    for (auto& [name, places] : singles) {
        const size_t at = tables.find("inline constexpr Option " + name);
        const size_t q = tables.find('"', at);
        single_names[name] = tables.substr(q + 1, tables.find('"', q + 1) - q - 1);
    }
    for (const ReachArray& a : kReachArrays) {
        const std::string head = std::string("inline constexpr Option ") + a.name + "[] = {";
        const size_t at = tables.find(head);
        if (at == std::string::npos) continue;
        const size_t open = at + head.size() - 1;
        const size_t close = option_reach_close(tables, open);
        for (const std::string& e :
             option_reach_elements(tables.substr(open + 1, close - open - 1))) {
            ReachOption o;
            o.array = a.name;
            std::set<std::string> bare;
            option_reach_names(e, o.places, bare);
            const size_t q = e.find('"');
            if (q != std::string::npos) o.name = e.substr(q + 1, e.find('"', q + 1) - q - 1);
            for (const std::string& b : bare) {
                if (auto v = value_tables_all.find(b); v != value_tables_all.end()) {
                    o.places.insert(v->second.begin(), v->second.end());
                } else if (auto s = singles.find(b); s != singles.end()) {
                    o.places.insert(s->second.begin(), s->second.end());
                    if (o.name.empty()) o.name = single_names[b];
                } else if (b != "kNoSlot") {
                    o.places.insert({"", b});
                }
            }
            out.push_back(o);
        }
    }
    return out;
}

// One statement of a source's code: [begin, end) and the character that
// ends it (';', '{' or '}'); the parentheses and brackets of a condition or
// a call do not end one.
struct ReachStatement {
    size_t begin = 0, end = 0;
    char terminator = 0;
};

// One module source: its text, its code (the text with comments, literals
// and preprocessor lines blanked, at the same offsets), its statements, and
// the namespaces its bare names may come from (using-directives,
// using-declarations and namespace aliases).
struct ReachSource {
    std::string path, text, code;
    std::vector<ReachStatement> statements;
    std::map<std::string, std::string> aliases;  // alias -> last namespace
    std::set<std::string> used_namespaces;
};

std::string option_reach_last_component(const std::string& qualified) {
    const size_t c = qualified.rfind("::");
    return c == std::string::npos ? qualified : qualified.substr(c + 2);
}

// The text with comments, the insides of string and character literals and
// preprocessor lines replaced by blanks (line breaks kept).
std::string option_reach_code(const std::string& text) {
    std::string code = text;
    auto blank = [&](size_t from, size_t to) {
        for (size_t k = from; k < to && k < code.size(); ++k)
            if (code[k] != '\n') code[k] = ' ';
    };
    bool line_start = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (line_start && c == '#') {
            const size_t eol = text.find('\n', i);
            blank(i, eol);
            i = eol == std::string::npos ? text.size() : eol;
            continue;
        }
        if (c == '\n') {
            line_start = true;
            continue;
        }
        if (c != ' ' && c != '\t') line_start = false;
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const size_t eol = text.find('\n', i);
            blank(i, eol);
            i = eol == std::string::npos ? text.size() : eol - 1;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t close = text.find("*/", i + 2);
            const size_t to = close == std::string::npos ? text.size() : close + 2;
            blank(i, to);
            i = to - 1;
        } else if (c == '"' || c == '\'') {
            size_t k = i + 1;
            while (k < text.size() && text[k] != c) k += text[k] == '\\' ? 2 : 1;
            blank(i + 1, k);
            i = k;
        }
    }
    return code;
}

std::vector<ReachStatement> option_reach_statements(const std::string& code) {
    std::vector<ReachStatement> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && depth > 0) --depth;
        if (depth == 0 && (c == ';' || c == '{' || c == '}')) {
            out.push_back({start, i, c});
            start = i + 1;
        }
    }
    return out;
}

ReachSource option_reach_source(const fs::path& p) {
    ReachSource s{p.string(), option_reach_read(p), {}, {}, {}, {}};
    s.code = option_reach_code(s.text);
    s.statements = option_reach_statements(s.code);
    std::istringstream lines(s.text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t ns = line.find("namespace ");
        const size_t eq = line.find(" = ", ns);
        if (ns != std::string::npos && eq != std::string::npos) {
            const std::string alias = line.substr(ns + 10, eq - ns - 10);
            std::string target = line.substr(eq + 3);
            target = target.substr(0, target.find(';'));
            s.aliases[alias] = option_reach_last_component(target);
        }
        // Code inside a namespace names its constants bare.
        const size_t open = line.find(" {");
        if (line.rfind("namespace ", 0) == 0 && open != std::string::npos &&
            eq == std::string::npos)
            s.used_namespaces.insert(option_reach_last_component(line.substr(10, open - 10)));
        const size_t un = line.find("using namespace ");
        if (un != std::string::npos) {
            std::string target = line.substr(un + 16);
            s.used_namespaces.insert(
                option_reach_last_component(target.substr(0, target.find(';'))));
        }
    }
    return s;
}

// Where the source's code names the place: qualified by its namespace or an
// alias of it, or bare where the namespace is in use.  Lines that define a
// constant of that name do not count.
std::vector<size_t> option_reach_place_uses(const ReachSource& s, const ReachPlace& p) {
    std::vector<size_t> out;
    const std::string& code = s.code;
    const bool declared = code.find(p.ns + "::" + p.name + ";") != std::string::npos;
    for (size_t at = code.find(p.name); at != std::string::npos; at = code.find(p.name, at + 1)) {
        const size_t end = at + p.name.size();
        if (end < code.size() && option_reach_word(code[end])) continue;
        if (at > 0 && option_reach_word(code[at - 1])) continue;
        const size_t line_start = code.rfind('\n', at) + 1;
        const std::string line = code.substr(line_start, code.find('\n', at) - line_start);
        if (line.find("constexpr") != std::string::npos) continue;
        if (p.ns.empty()) {
            out.push_back(at);
        } else if (at >= 2 && code[at - 1] == ':' && code[at - 2] == ':') {
            size_t b = at - 2;
            while (b > 0 && option_reach_word(code[b - 1])) --b;
            std::string q = code.substr(b, at - 2 - b);
            if (auto a = s.aliases.find(q); a != s.aliases.end()) q = a->second;
            if (q == p.ns) out.push_back(at);
        } else if (s.used_namespaces.count(p.ns) || declared) {
            out.push_back(at);
        }
    }
    return out;
}

// Where the source's code names a field: "x.field" or "x->field".
std::vector<size_t> option_reach_field_uses(const ReachSource& s, const std::string& field) {
    std::vector<size_t> out;
    const std::string& code = s.code;
    for (size_t at = code.find(field); at != std::string::npos; at = code.find(field, at + 1)) {
        const size_t end = at + field.size();
        if (end < code.size() && option_reach_word(code[end])) continue;
        const bool member = (at >= 1 && code[at - 1] == '.') ||
                            (at >= 2 && code[at - 1] == '>' && code[at - 2] == '-');
        if (member) out.push_back(at);
    }
    return out;
}

// What a statement does with what it names: it stores into fields (and does
// nothing else), or it reads.
struct ReachEffect {
    bool reads = false;
    std::set<std::string> stores;
    std::vector<std::pair<size_t, size_t>> targets;  // the code the stored fields are named by
};

size_t option_reach_skip_blanks(const std::string& code, size_t at, size_t end) {
    while (at < end && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
    return at;
}

// The end of a balanced parenthesis opened at `open`, within [open, end).
size_t option_reach_close_paren(const std::string& code, size_t open, size_t end) {
    int depth = 0;
    for (size_t k = open; k < end; ++k) {
        if (code[k] == '(') ++depth;
        if (code[k] == ')' && --depth == 0) return k + 1;
    }
    return end;
}

bool option_reach_keyword_at(const std::string& code, size_t at, size_t end, const char* word) {
    const size_t n = std::strlen(word);
    return at + n <= end && code.compare(at, n, word) == 0 &&
           (at + n == end || !option_reach_word(code[at + n]));
}

// Past the "else" and "if (...)" that lead a statement.
size_t option_reach_past_conditions(const std::string& code, size_t at, size_t end) {
    for (;;) {
        at = option_reach_skip_blanks(code, at, end);
        if (option_reach_keyword_at(code, at, end, "else")) {
            at += 4;
        } else if (option_reach_keyword_at(code, at, end, "if")) {
            const size_t open = code.find('(', at);
            if (open == std::string::npos || open >= end) return at;
            at = option_reach_close_paren(code, open, end);
        } else {
            return at;
        }
    }
}

// A store-only piece of code: "x->a = y.b = value" (an assignment, plain or
// compound, to one or more fields), or a call that passes fields to be
// filled ("read(kSlot, &w->field)").  Anything else reads.
ReachEffect option_reach_store_effect(const std::string& code, size_t at, size_t end) {
    ReachEffect e;
    for (;;) {
        size_t k = option_reach_skip_blanks(code, at, end);
        if (k >= end || !(std::isalpha(static_cast<unsigned char>(code[k])) || code[k] == '_'))
            break;
        const size_t lhs = k;
        std::string last_field;
        size_t field_at = 0;
        while (k < end && option_reach_word(code[k])) ++k;
        for (;;) {
            if (k < end && code[k] == '[') {
                const size_t close = code.find(']', k);
                if (close == std::string::npos || close >= end) break;
                k = close + 1;
            } else if (k < end && (code[k] == '.' || code.compare(k, 2, "->") == 0)) {
                k += code[k] == '.' ? 1 : 2;
                field_at = k;
                while (k < end && option_reach_word(code[k])) ++k;
                last_field = code.substr(field_at, k - field_at);
            } else {
                break;
            }
        }
        k = option_reach_skip_blanks(code, k, end);
        size_t op = k;
        if (op < end && std::strchr("+-*/%&|^", code[op]) != nullptr) ++op;
        if (op + 1 < end && (code.compare(op, 2, "<<") == 0 || code.compare(op, 2, ">>") == 0))
            op += 2;
        if (last_field.empty() || op >= end || code[op] != '=' ||
            (op + 1 < end && code[op + 1] == '='))
            break;
        e.stores.insert(last_field);
        e.targets.push_back({lhs, op});
        at = op + 1;
    }
    if (!e.stores.empty()) return e;
    // Fields passed by address to be filled.
    for (size_t amp = code.find('&', at); amp < end; amp = code.find('&', amp + 1)) {
        if (amp + 1 < end && code[amp + 1] == '&') {
            ++amp;
            continue;
        }
        size_t k = option_reach_skip_blanks(code, amp + 1, end);
        const size_t from = k;
        std::string last_field;
        while (k < end && option_reach_word(code[k])) ++k;
        if (k == from) continue;
        while (k < end && (code[k] == '.' || code.compare(k, 2, "->") == 0)) {
            k += code[k] == '.' ? 1 : 2;
            const size_t f = k;
            while (k < end && option_reach_word(code[k])) ++k;
            last_field = code.substr(f, k - f);
        }
        if (last_field.empty()) continue;
        e.stores.insert(last_field);
        e.targets.push_back({amp, k});
    }
    if (e.stores.empty()) e.reads = true;
    return e;
}

bool option_reach_blank(const ReachSource& s, size_t from, size_t to) {
    return option_reach_skip_blanks(s.code, from, to) >= to;
}

// What the branch that starts at statement j does (a statement, or a block
// opened by it), and in *next the statement after it.  Store-only means
// that every statement of it stores only.
ReachEffect option_reach_branch(const ReachSource& s, size_t j, size_t* next) {
    const auto& st = s.statements;
    const ReachStatement& head = st[j];
    const size_t rest = option_reach_past_conditions(s.code, head.begin, head.end);
    if (head.terminator != '{' || !option_reach_blank(s, rest, head.end)) {
        *next = j + 1;
        return option_reach_store_effect(s.code, rest, head.end);
    }
    ReachEffect e;
    int depth = 1;
    size_t k = j + 1;
    for (; k < st.size() && depth > 0; ++k) {
        const ReachStatement& b = st[k];
        const size_t from = option_reach_past_conditions(s.code, b.begin, b.end);
        if (!option_reach_blank(s, from, b.end)) {
            const ReachEffect inner = option_reach_store_effect(s.code, from, b.end);
            if (inner.reads) e.reads = true;
            e.stores.insert(inner.stores.begin(), inner.stores.end());
        }
        if (b.terminator == '{') ++depth;
        if (b.terminator == '}') --depth;
    }
    *next = k;
    return e;
}

// What the statement that holds code position `at` does with it: a
// condition does what its branches do ("if (...) x->f = 1; else ..." or
// "if (...) { ... }").
ReachEffect option_reach_effect(const ReachSource& s, size_t at) {
    const auto& st = s.statements;
    auto it = std::upper_bound(st.begin(), st.end(), at,
                               [](size_t pos, const ReachStatement& r) { return pos < r.end; });
    if (it == st.end() || at < it->begin) return ReachEffect{true, {}, {}};
    size_t j = static_cast<size_t>(it - st.begin());
    const ReachStatement& head = st[j];
    const size_t rest = option_reach_past_conditions(s.code, head.begin, head.end);
    const bool conditional = rest > option_reach_skip_blanks(s.code, head.begin, head.end);
    if (!conditional || at >= rest) return option_reach_store_effect(s.code, rest, head.end);
    ReachEffect e;
    for (;;) {
        size_t next = 0;
        const ReachEffect branch = option_reach_branch(s, j, &next);
        if (branch.reads) return ReachEffect{true, {}, {}};
        e.stores.insert(branch.stores.begin(), branch.stores.end());
        if (next >= st.size()) break;
        const size_t lead = option_reach_skip_blanks(s.code, st[next].begin, st[next].end);
        if (!option_reach_keyword_at(s.code, lead, st[next].end, "else")) break;
        j = next;
    }
    return e;
}

// Whether the name at `at` is passed on without its value being looked at:
// an element of a braced list of names (the slots a statement copies to
// another, or gives their defaults, one by one), or the slot argument of a
// call that only asks whether the option was given or sets its default.
// Such a use reads no value: the copy is read, if at all, through the same
// slot elsewhere.
bool option_reach_passed_on(const std::string& code, size_t at) {
    // The innermost bracket open before `at`.
    int depth = 0;
    size_t open = std::string::npos;
    for (size_t k = at; k-- > 0;) {
        const char c = code[k];
        if (c == ')' || c == '}' || c == ']') ++depth;
        if (c == '(' || c == '{' || c == '[') {
            if (depth == 0) {
                open = k;
                break;
            }
            --depth;
        }
        if (c == ';' && depth == 0) break;
    }
    if (open == std::string::npos) return false;
    if (code[open] == '{') {
        // Only a list of its own: an array's elements or what a range-for
        // goes through, not the fields of a record it initialises.
        size_t before = open;
        while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
        if (before == 0) return false;
        if (code[before - 1] == '=') {
            size_t k = before - 1;
            while (k > 0 && std::isspace(static_cast<unsigned char>(code[k - 1]))) --k;
            if (k == 0 || code[k - 1] != ']') return false;
        } else if (code[before - 1] != ':' || (before >= 2 && code[before - 2] == ':')) {
            return false;
        }
        const size_t close = option_reach_close(code, open);
        if (close == std::string::npos) return false;
        for (size_t k = open + 1; k < close; ++k) {
            const char c = code[k];
            if (!option_reach_word(c) && c != ':' && c != ',' &&
                !std::isspace(static_cast<unsigned char>(c)))
                return false;
        }
        return true;
    }
    if (code[open] != '(') return false;
    size_t end = open;
    while (end > 0 && std::isspace(static_cast<unsigned char>(code[end - 1]))) --end;
    size_t begin = end;
    while (begin > 0 && option_reach_word(code[begin - 1])) --begin;
    const std::string callee = code.substr(begin, end - begin);
    // A member function of that name (an option reader's) may do more.
    if (begin > 0 && (code[begin - 1] == '.' || code[begin - 1] == '>')) return false;
    return callee == "given" || callee == "slot_given" || callee == "set_default";
}

bool option_reach_is_target(const ReachEffect& e, size_t at) {
    for (const auto& [from, to] : e.targets)
        if (at >= from && at < to) return true;
    return false;
}

// Whether any of the fields is read, following the stores the reads make.
bool option_reach_fields_read(const std::vector<ReachSource>& sources,
                              std::set<std::string> pending) {
    std::set<std::string> seen;
    while (!pending.empty()) {
        const std::string field = *pending.begin();
        pending.erase(pending.begin());
        if (!seen.insert(field).second) continue;
        for (const ReachSource& s : sources) {
            for (const size_t at : option_reach_field_uses(s, field)) {
                const ReachEffect e = option_reach_effect(s, at);
                if (option_reach_is_target(e, at)) continue;
                if (e.reads) return true;
                pending.insert(e.stores.begin(), e.stores.end());
            }
        }
    }
    return false;
}

// The module sources that read options: every floor of the procedure module
// and the optimizer module, less the grammar and its parser.
std::vector<ReachSource> option_reach_sources() {
    std::vector<ReachSource> out;
    for (const char* folder : {"include", "numeric", "core", "zma", "languages", "evaluate", "data",
                               "estimate", "start", "output", "datasets", "frame", "bridge"}) {
        for (const auto& e : fs::recursive_directory_iterator(source_path(folder))) {
            const std::string p = e.path().string();
            if (!e.is_regular_file() ||
                (e.path().extension() != ".cc" && e.path().extension() != ".h"))
                continue;
            if (p.find("/include/grammar/") != std::string::npos ||
                p.find("/frame/grammar/") != std::string::npos ||
                p.find("/frame/inert_option_notes") != std::string::npos)
                continue;
            out.push_back(option_reach_source(e.path()));
        }
    }
    return out;
}

TEST(OptionReach, EveryOptionIsReadOrListedWithoutEffect) {
    const std::vector<ReachOption> parsed = option_reach_parse_tables();
    // The reading of the tables misses none: every array of the statement
    // table is known here, and its options are those read from the text.
    for (const StatementDef& d : kStatements) {
        for (const auto& group : d.options) {
            if (group.empty()) continue;
            bool known = false;
            for (const ReachArray& a : kReachArrays) known |= a.options.data() == group.data();
            EXPECT_TRUE(known) << option_reach_typed(d.names)
                               << " has an option array unknown here";
        }
    }
    std::map<std::string, std::vector<std::string>> names_by_array;
    for (const ReachOption& o : parsed)
        names_by_array[o.array].push_back(option_reach_typed(o.name));
    for (const ReachArray& a : kReachArrays) {
        std::vector<std::string> runtime;
        for (const Option& o : a.options) runtime.push_back(option_reach_typed(o.names));
        EXPECT_EQ(names_by_array[a.name], runtime) << a.name;
    }

    std::vector<ReachSource> sources = option_reach_sources();
    // A namespace alias is one name for one namespace across the module
    // (pdslot is declared in a header and used in its sources).
    std::map<std::string, std::string> aliases;
    for (const ReachSource& s : sources) aliases.insert(s.aliases.begin(), s.aliases.end());
    for (ReachSource& s : sources) {
        // A file's own aliases first: lb is one namespace here, another there.
        std::map<std::string, std::string> own = aliases;
        for (const auto& [alias, ns] : s.aliases) own[alias] = ns;
        s.aliases = own;
        std::set<std::string> used;
        for (const std::string& u : s.used_namespaces)
            used.insert(aliases.count(u) ? aliases.at(u) : u);
        s.used_namespaces.insert(used.begin(), used.end());
    }

    // Only an entry without effect whenever written stands for an option
    // no phase reads; PROFILE's options are its statement's.
    auto listed = [](const std::string& key, const std::string& name) {
        const InertOption* e = inert_option(key, name);
        if (e == nullptr) e = inert_statement(key);
        return e != nullptr && e->when == InertWhen::Always;
    };
    for (const ReachOption& o : parsed) {
        std::string key;
        for (const ReachArray& a : kReachArrays)
            if (o.array == a.name) key = a.key;
        const std::string name = option_reach_typed(o.name);
        bool read = false;
        std::set<std::string> stored;
        for (const ReachPlace& p : o.places) {
            for (const ReachSource& s : sources) {
                for (const size_t at : option_reach_place_uses(s, p)) {
                    if (option_reach_passed_on(s.code, at)) continue;
                    const ReachEffect e = option_reach_effect(s, at);
                    read |= e.reads;
                    stored.insert(e.stores.begin(), e.stores.end());
                }
            }
        }
        if (!read) read = option_reach_fields_read(sources, stored);
        EXPECT_TRUE(read || listed(key, name))
            << key << " " << name << " is read by no phase and not listed as without effect";
    }
}

// The list names options the grammar has, on the statements that take them,
// and README's list of what pelox does not do names each.
TEST(OptionReach, ListedOptionsAreTheGrammars) {
    const std::string readme = option_reach_read(source_path("README.md"));
    for (const InertOption& e : kInertOptions) {
        const std::string shown =
            e.option.empty() ? std::string(e.statement) : std::string(e.option);
        EXPECT_NE(readme.find("`" + shown), std::string::npos) << shown << " is not in README.md";
        const StatementDef* def = nullptr;
        for (int s = 0; s < kStatementCount; ++s) {
            const std::string name =
                s == kProcStatement ? "PROC" : option_reach_typed(kStatements[s].names);
            if (name == e.statement) def = &kStatements[s];
        }
        ASSERT_NE(def, nullptr) << e.statement;
        if (e.option.empty()) continue;
        bool found = false;
        for (const ReachArray& a : kReachArrays) {
            if (a.key != e.table) continue;
            bool on_statement = false;
            for (const auto& group : def->options) on_statement |= group.data() == a.options.data();
            EXPECT_TRUE(on_statement) << e.table << " is not on " << e.statement;
            for (const Option& o : a.options) found |= option_reach_typed(o.names) == e.option;
        }
        EXPECT_TRUE(found) << e.statement << " " << e.option;
    }
}

}  // namespace
}  // namespace pelox::test
