// Every option the grammar accepts is read by a phase, or it is on the one
// list of options without effect (grammar/inert_options.h).  "Read" is found
// in the code: the option's slot or flag (or the flag of one of its values)
// is named in a module source outside the grammar, the statement parser and
// the statement-storage code; an NLOPTIONS setting copied into the
// optimizer's options counts only when that field is used past the copy.
#include <gtest/gtest.h>

#include <cctype>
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

// One module source: its text and the namespaces its bare names may come
// from (using-directives, using-declarations and namespace aliases).
struct ReachSource {
    std::string path, text;
    std::map<std::string, std::string> aliases;  // alias -> last namespace
    std::set<std::string> used_namespaces;
};

std::string option_reach_last_component(const std::string& qualified) {
    const size_t c = qualified.rfind("::");
    return c == std::string::npos ? qualified : qualified.substr(c + 2);
}

ReachSource option_reach_source(const fs::path& p) {
    ReachSource s{p.string(), option_reach_read(p), {}, {}};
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

// Whether the source names the place: qualified by its namespace or an
// alias of it, or bare where the namespace is in use.  Lines that define a
// constant of that name do not count.
bool option_reach_names_place(const ReachSource& s, const ReachPlace& p) {
    for (size_t at = s.text.find(p.name); at != std::string::npos;
         at = s.text.find(p.name, at + 1)) {
        const size_t end = at + p.name.size();
        if (end < s.text.size() && option_reach_word(s.text[end])) continue;
        if (at > 0 && option_reach_word(s.text[at - 1])) continue;
        const size_t line_start = s.text.rfind('\n', at) + 1;
        const std::string line = s.text.substr(line_start, s.text.find('\n', at) - line_start);
        if (line.find("constexpr") != std::string::npos) continue;
        if (p.ns.empty()) return true;
        if (at >= 2 && s.text[at - 1] == ':' && s.text[at - 2] == ':') {
            size_t b = at - 2;
            while (b > 0 && option_reach_word(s.text[b - 1])) --b;
            std::string q = s.text.substr(b, at - 2 - b);
            if (auto a = s.aliases.find(q); a != s.aliases.end()) q = a->second;
            if (q == p.ns) return true;
            continue;
        }
        const bool declared = s.text.find(p.ns + "::" + p.name + ";") != std::string::npos;
        if (s.used_namespaces.count(p.ns) || declared) return true;
    }
    return false;
}

// The NLOPTIONS copy into the optimizer's options: the field each place
// goes to ("rd.number(nl::kRestart, ..., &w->restart)").
std::map<std::string, std::string> option_reach_nloptions_fields(const ReachSource& s) {
    std::map<std::string, std::string> out;
    std::istringstream lines(s.text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t k = line.find("nl::k");
        const size_t w = line.find("&w->");
        if (k == std::string::npos || w == std::string::npos ||
            line.find("rd.") == std::string::npos)
            continue;
        size_t e = k + 4;
        while (e < line.size() && option_reach_word(line[e])) ++e;
        size_t f = w + 4;
        while (f < line.size() && option_reach_word(line[f])) ++f;
        out[line.substr(k + 4, e - k - 4)] = line.substr(w + 4, f - w - 4);
    }
    return out;
}

bool option_reach_field_used(const std::vector<ReachSource>& sources, const std::string& skip,
                             const std::string& field) {
    for (const ReachSource& s : sources) {
        if (s.path == skip) continue;
        for (const char* lead : {".", "->"}) {
            const std::string key = lead + field;
            for (size_t at = s.text.find(key); at != std::string::npos;
                 at = s.text.find(key, at + 1)) {
                const size_t end = at + key.size();
                if (end < s.text.size() && option_reach_word(s.text[end])) continue;
                // An assignment is no reading.
                const size_t next = s.text.find_first_not_of(' ', end);
                if (next != std::string::npos && s.text[next] == '=' && s.text[next + 1] != '=')
                    continue;
                return true;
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
    const ReachSource* nloptions = nullptr;
    for (const ReachSource& s : sources)
        if (s.path.ends_with("bridge/nloptions.cc")) nloptions = &s;
    ASSERT_NE(nloptions, nullptr);
    const auto fields = option_reach_nloptions_fields(*nloptions);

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
        for (const ReachPlace& p : o.places) {
            for (const ReachSource& s : sources) {
                if (!option_reach_names_place(s, p)) continue;
                if (&s == nloptions && fields.count(p.name)) {
                    read |= option_reach_field_used(sources, s.path, fields.at(p.name));
                    continue;
                }
                read = true;
            }
        }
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
