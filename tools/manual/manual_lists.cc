// Renders the manual's statement, option and value lists as markdown tables.
#include "tools/manual/manual_lists.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "grammar/inert_options.h"

namespace pelox::manual {

using namespace pelox::grammar;

namespace {

// Produces the markdown of one generated region from its spec. render_region splits the spec into
// words and picks the renderer for statements, a PROC topic, a whole table or the values of an
// option. For each row the renderers build a key, record it in ctx.rendered and fetch the text
// through describe, which marks the entry used or notes it as undescribed. Lookups are exact
// string matches, so keys here must be spelled as in the descriptions. The order of kProcFamily is
// the order in which a topic list shows its tables.
const char* const kProcFamily[] = {"PROC", "GROUPDATA", "MODELDATA", "DATA", "MODELPRINT"};

// A markdown table cell: "|" would end the cell.
std::string cell(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

std::string join(const std::vector<std::string>& items, const char* sep) {
    std::string out;
    // The separator precedes each item but the first, so an empty list gives an empty string.
    for (size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
    return out;
}

std::string number_text(double v) {
    char buf[32];
    // %g keeps six significant digits and drops trailing zeros: 1.0 gives "1" and 0.50 gives
    // "0.5".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string rule_text(const NumberRule& r, bool plural = false) {
    std::string out = r.integer ? "integer" : "number";
    if (plural) out += "s";
    // An integer rule with AtLeast, lo 1 and missing_ok reads "integer ≥ 1 or ."; Between with 0
    // and 1 reads "number 0–1". Other ranges add no bounds.
    if (r.range == Range::AtLeast) out += " ≥ " + number_text(r.lo);
    if (r.range == Range::Between) out += " " + number_text(r.lo) + "–" + number_text(r.hi);
    if (r.missing_ok) out += " or .";
    return out;
}

// A keyword value and what may follow it in parentheses.
std::string value_head(const KeywordValue& v) {
    std::string out = typed_name(v.names);
    if (v.arg == ValueArg::Alternatives) {
        std::vector<std::string> alts;
        for (const KeywordValue& a : v.alternatives) alts.push_back(typed_name(a.names));
        out += "[(" + join(alts, "\\|") + ")]";
    } else if (v.arg == ValueArg::Numbers) {
        // A minimum of 0 makes the parentheses optional, "[(numbers)]"; a minimum of 2 gives "(2
        // numbers)".
        out +=
            v.min_numbers == 0 ? "[(numbers)]" : "(" + std::to_string(v.min_numbers) + " numbers)";
    } else if (v.arg == ValueArg::VarList) {
        out += "[(VAR= names)]";
    }
    return out;
}

// A keyword value with its other spellings.
std::string value_text(const KeywordValue& v) {
    const auto names = spellings(v.names);
    std::string out = value_head(v);
    // Names "A|B|C" add " (B, C)" after the head; a single spelling adds nothing.
    if (names.size() > 1) {
        out += " (" + join(std::vector<std::string>(names.begin() + 1, names.end()), ", ") + ")";
    }
    return out;
}

std::string values_text(const Option& o) {
    std::vector<std::string> items;
    for (const KeywordValue& v : o.values) items.push_back(value_text(v));
    return join(items, ", ");
}

std::string paren_text(const Option& o) {
    // An empty result means the option takes no parentheses, which the Flag case tests for.
    // Otherwise the text ends in a space so that the value can follow directly.
    if (o.paren.empty()) return {};
    std::vector<std::string> items;
    for (const KeywordValue& v : o.paren) items.push_back(typed_name(v.names));
    return "[(" + join(items, "\\|") + ")] ";
}

// What is written after the option's name.
std::string syntax_text(const Option& o) {
    std::string value;
    // There is no default case: a kind without a case of its own leaves `value` empty, and the
    // cell would show only the prefix.
    switch (o.kind) {
        case OptKind::Flag:
            // A flag takes no value, so it returns here and skips the value_optional wording at
            // the end.
            return paren_text(o).empty() ? "alone" : "alone or " + paren_text(o);
        case OptKind::Number:
            value = "= " + rule_text(o.rule);
            break;
        case OptKind::NumberPair:
            value = "= " + rule_text(o.rule) + " [" + rule_text(o.rule2) + "]";
            break;
        case OptKind::Keyword:
        case OptKind::KeywordText:
            value = "= " + values_text(o);
            break;
        case OptKind::KeywordList:
            // Where brackets are required the text shows only the list form; otherwise it also
            // offers a single bare value.
            value = std::string(o.bracket_required ? "= [list of] " : "= one or a [list] of ") +
                    values_text(o);
            break;
        case OptKind::KeywordOrNumber:
            value = "= " + values_text(o) + ", or a " + rule_text(o.rule);
            break;
        case OptKind::Text:
            value = "= 'text'";
            break;
        case OptKind::Name:
            value = "= name";
            break;
        case OptKind::DataSetIn:
            value = "= data set (read)";
            break;
        case OptKind::DataSetOut:
            value = "= data set (written)";
            break;
        case OptKind::NumberList:
            value = std::string(o.bracket_required ? "= [" : "= ") + rule_text(o.rule, true) +
                    " (n TO m [BY k] ranges)" + (o.bracket_required ? "]" : "");
            break;
        case OptKind::NameList:
            value = std::string(o.bracket_required ? "= [names]" : "= names");
            break;
        case OptKind::BaseFunc:
            value = "= number ≥ 0 [([DF=] number ≥ 0)]";
            break;
        case OptKind::LabelPairs:
            value = "= [name = 'text' ...]";
            break;
        case OptKind::PathList:
            value = "= [path, path ...]";
            break;
        case OptKind::DataSetNumbers:
            value = "= data set [" + typed_name(o.sub) + "= " + rule_text(o.rule, true) + "]";
            break;
    }
    const std::string prefix = paren_text(o);
    // A Number option with an optional value and lower bound 0 reads "alone or = number ≥ 0".
    if (o.value_optional) return "alone or " + prefix + value;
    return prefix + value;
}

// Returns a pointer into ctx.tables, valid as long as that vector is not changed, or null if no
// statement uses a table with this key. The match is case-sensitive.
const OptionTable* find_table(const ListContext& ctx, const std::string& key) {
    for (const OptionTable& t : ctx.tables) {
        if (t.key == key) return &t;
    }
    return nullptr;
}

// The description of `key`, marked used; an empty one is noted as missing.
const Description& describe(ListContext& ctx, const std::string& key) {
    // A shared empty entry lets the function return a reference even without a description; the
    // row is then written with blank cells.
    static const Description kNone;
    auto it = ctx.descriptions.find(key);
    if (it == ctx.descriptions.end() || it->second.meaning.empty()) {
        // Being a set, this names a key once even if several regions show it.
        ctx.undescribed.insert(key);
        return kNone;
    }
    it->second.used = true;
    return it->second;
}

// What the manual says of an entry without effect, after its meaning.
std::string with_inert_mark(const std::string& meaning, const InertOption* e) {
    // A null entry means the option or statement has no such mark, and the meaning is passed
    // through unchanged.
    if (e == nullptr) return meaning;
    return meaning + " **" + std::string(e->manual) + "**";
}

std::string other_spellings(std::string_view names) {
    // The first spelling has its own column. spellings returns at least one element, so begin() +
    // 1 is valid even for an empty name list.
    const auto all = spellings(names);
    return join(std::vector<std::string>(all.begin() + 1, all.end()), ", ");
}

void option_row(ListContext& ctx, const OptionTable& t, const Option& o, bool also_on,
                std::ostringstream& md) {
    const std::string name = typed_name(o.names);
    const std::string key = t.key + " " + name;
    // Recorded before the description is looked up, so an option without one is reported as
    // undescribed but not also as unlisted.
    ctx.rendered.insert(key);
    const Description& d = describe(ctx, key);
    md << "| `" << name << "` | " << cell(other_spellings(o.names)) << " | " << cell(syntax_text(o))
       << " | " << cell(d.deflt) << " | "
       << cell(with_inert_mark(d.meaning, inert_option(t.key, name)));
    if (also_on) {
        std::vector<std::string> others;
        for (const std::string& s : t.statements) {
            // The column is headed "Also on", so PROC itself is left out: PROC, GROUP and MODEL
            // give "GROUP, MODEL".
            if (s != "PROC") others.push_back(s);
        }
        md << " | " << join(others, ", ");
    }
    md << " |\n";
}

void options_header(bool also_on, std::ostringstream& md) {
    // The columns must stay in step with option_row: five cells, or six with `also_on`.
    md << "| Option | Other spellings | Value | Default | What it does |"
       << (also_on ? " Also on |" : "") << "\n|---|---|---|---|---|" << (also_on ? "---|" : "")
       << "\n";
}

bool render_statements(ListContext& ctx, std::ostringstream& md) {
    md << "| Statement | Other spellings | What it does |\n|---|---|---|\n";
    for (int s = 0; s < kStatementCount; ++s) {
        const std::string name = statement_name(s);
        const std::string key = "STATEMENT " + name;
        ctx.rendered.insert(key);
        const Description& d = describe(ctx, key);
        // statement_name gives "PROC" for this index without reading the table's names, so its
        // other spelling is a fixed text as well.
        const std::string others =
            s == kProcStatement ? std::string("PROC PELOX") : other_spellings(kStatements[s].names);
        md << "| `" << name << "` | " << cell(others) << " | "
           << cell(with_inert_mark(d.meaning, inert_statement(name))) << " |\n";
    }
    return true;
}

bool render_proc_topic(ListContext& ctx, const std::string& topic, std::ostringstream& md,
                       std::string& error) {
    options_header(true, md);
    int rows = 0;
    for (const char* key : kProcFamily) {
        const OptionTable* t = find_table(ctx, key);
        // A table of the family that no statement uses is absent from ctx.tables and simply adds
        // no rows.
        if (t == nullptr) continue;
        for (const Option& o : t->options) {
            auto it = ctx.descriptions.find(t->key + " " + typed_name(o.names));
            // Looks the entry up directly, not through describe, so options of other topics are
            // neither marked used nor noted as undescribed. An option without a description has no
            // topic and gets no row; check_complete then reports it as unlisted.
            if (it == ctx.descriptions.end() || it->second.topic != topic) continue;
            option_row(ctx, *t, o, true, md);
            ++rows;
        }
    }
    // An empty list counts as a fault, so a misspelt topic in a page does not pass as an empty
    // table.
    if (rows == 0) {
        error = "no PROC option has the topic \"" + topic + "\"";
        return false;
    }
    return true;
}

bool render_values(ListContext& ctx, const std::string& table, const std::string& option,
                   std::ostringstream& md, std::string& error) {
    const OptionTable* t = find_table(ctx, table);
    const Option* found = nullptr;
    if (t != nullptr) {
        for (const Option& o : t->options) {
            // Only the typed first spelling matches; a spec that uses another spelling of the
            // option finds nothing.
            if (typed_name(o.names) == option) found = &o;
        }
    }
    // Covers an unknown table, an unknown option and an option that has no keyword values.
    if (found == nullptr || found->values.empty()) {
        error = "no option " + option + " with keyword values in the table " + table;
        return false;
    }
    md << "| Value | Other spellings | What it means |\n|---|---|---|\n";
    for (const KeywordValue& v : found->values) {
        const std::string name = typed_name(v.names);
        // Value keys join the parts as "TABLE OPTION=VALUE". check_complete does not ask for a
        // list of values, but each value shown here needs a description.
        const std::string key = table + " " + option + "=" + name;
        ctx.rendered.insert(key);
        const Description& d = describe(ctx, key);
        md << "| `" << cell(value_head(v)) << "` | " << cell(other_spellings(v.names)) << " | "
           << cell(d.meaning) << " |\n";
    }
    return true;
}

}  // namespace

// Besides steering check_complete's advice, this keeps render_region from listing such a table
// whole, which would bypass the topics.
bool is_proc_family(const std::string& table_key) {
    for (const char* key : kProcFamily) {
        if (table_key == key) return true;
    }
    return false;
}

bool render_region(const std::string& spec, ListContext& ctx, std::string& out,
                   std::string& error) {
    std::istringstream words(spec);
    std::string kind, a, b, rest;
    // Words that are not there stay empty, and the branches test for that. `rest` catches a fourth
    // word, so "values A B C" ends as an unknown region.
    words >> kind >> a >> b >> rest;
    std::ostringstream md;
    bool ok = false;
    if (kind == "statements" && a.empty()) {
        ok = render_statements(ctx, md);
    } else if (kind == "options" && a == "proc" && !b.empty() && rest.empty()) {
        ok = render_proc_topic(ctx, b, md, error);
    } else if (kind == "options" && !a.empty() && b.empty()) {
        const OptionTable* t = find_table(ctx, a);
        // "options PROC" is refused because its table belongs to the family; "options proc"
        // without a topic also lands here and finds no table, as keys are upper case.
        if (t == nullptr || is_proc_family(a)) {
            error = "no option table \"" + a + "\" (the PROC options are listed by topic)";
            return false;
        }
        options_header(false, md);
        for (const Option& o : t->options) option_row(ctx, *t, o, false, md);
        ok = true;
    } else if (kind == "values" && !a.empty() && !b.empty() && rest.empty()) {
        ok = render_values(ctx, a, b, md, error);
    } else {
        error = "unknown generated region \"" + spec + "\"";
    }
    // Set even when a renderer failed, possibly to a bare header, so callers must test the result
    // before using it.
    out = md.str();
    return ok;
}

}  // namespace pelox::manual
