// The option engine: interprets a statement's option tables (flags, numbers,
// value keywords, lists, texts, data sets) into flag bits and value slots.
#include <cmath>

#include "host/data/dataset_registry.h"
#include "host/lex/utf8.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "host/parse/nearest_names.h"
#include "host/parse/parser.h"
#include "host/step/host.h"

namespace pelox::host::parse {

using namespace grammar;

namespace {

// Reads the options of one statement by table lookup and writes the results into its NodeBuild as
// flag bits and typed slots. parse_options repeats parse_option up to the end of the statement;
// parse_option matches the option word, sets its flag and hands what follows "=" to
// parse_option_value, which picks a reader by the option's kind. The readers advance the shared
// position pos_. They also share cut_, the statement whose option names end a name list without
// brackets; some bracketed readers clear it for a while, so that a variable may bear an option's
// name.
void set_number(NodeBuild& node, int slot, double v) {
    if (slot < 0) return;
    SlotBuild& s = node.slot(slot);
    s.given = true;
    s.kind = SlotKind::Number;
    s.number = v;
}

// Takes one trailing "$" off the canonical spelling, so that it shows neither in messages nor in
// stored keyword text; the size test keeps a name that is "$" alone. No change of case happens
// here.
std::string canonical_upper(std::string_view names) {
    std::string s(canonical_name(names));
    if (s.size() > 1 && s.back() == '$') s.pop_back();
    return s;
}

}  // namespace

// Returns null both for a token that is no name and for a name in no group; parse_option tells the
// two apart by the token kind to choose its error. The first match in group order wins, so table
// order matters where spellings overlap.
const Option* StatementParser::find_option(const StatementDef& def, const Token& t) const {
    if (t.kind != Tok::Name) return nullptr;
    for (const auto& group : def.options) {
        for (const Option& o : group) {
            if (spelling_matches(o.names, t.raw)) return &o;
        }
    }
    return nullptr;
}

const KeywordValue* StatementParser::find_value(std::span<const KeywordValue> values,
                                                const Token& t) const {
    if (t.kind != Tok::Name) return nullptr;
    for (const KeywordValue& v : values) {
        if (spelling_matches(v.names, t.raw)) return &v;
    }
    return nullptr;
}

void StatementParser::parse_options(const StatementDef& def, NodeBuild& node) {
    // LISMOD writes its lists separated by commas.
    const bool commas = def.form == Form::Options && canonical_name(def.names) == "LISMOD";
    const StatementDef* saved = cut_;
    // Set for the whole statement, so that a name list without brackets stops at the next option
    // word; the former value comes back after the loop.
    cut_ = &def;
    while (!end_of_statement()) {
        if (commas && accept(',')) continue;
        parse_option(def, node);
    }
    cut_ = saved;
}

void StatementParser::parse_option(const StatementDef& def, NodeBuild& node) {
    const Token& t = tok();
    const Option* found = find_option(def, t);
    if (found == nullptr) {
        if (t.kind == Tok::Name) fail_unknown_option(def);
        fail(Expect::Option);
    }
    const Option& o = *found;
    const std::string what = canonical_upper(o.names);
    const Token& written = t;
    take();
    node.set_flag(o.flag);
    // Keywords in brackets stand between the option word and "=". An option without such keywords
    // leaves the bracket unread, which lets parse_basefunc meet its own "(df)".
    if (!o.paren.empty() && (punct('(') || punct('['))) parse_paren_keywords(o, node);

    const bool has_value = punct('=') && !(o.kind == OptKind::Flag);
    if (o.kind == OptKind::Flag) {
        if (punct('=')) {
            // pos_ stands on the "=" by now, so the error points there. The note needs def to be
            // the very entry of kStatements, as the two are compared by address; a copy would not
            // match.
            SyntaxError e{msg::kParseNoValue, pos_, {{MsgArg::Text, 0, 0, what}}};
            // lavaan's se = "robust", a habit carried over.
            if (&def == &kStatements[kProcStatement] && written.is_word("SE"))
                e.note = msg::kParseLavaanSe;
            throw e;
        }
        return;
    }
    if (o.kind == OptKind::BaseFunc) {
        parse_basefunc(o, node);
        return;
    }
    if (!has_value) {
        // value_optional allows the bare word, which sets alone_flag and, where the table has one,
        // stores alone_code without a rule check.
        if (!o.value_optional) fail(Expect::Equals);
        node.set_flag(o.alone_flag);
        if (o.has_alone_code) set_number(node, o.slot, o.alone_code);
        return;
    }
    take();  // "="
    parse_option_value(o, what, node);
}

// Expects the "=" to be taken already. Flag and BaseFunc just break, since parse_option returns
// before this call for both.
void StatementParser::parse_option_value(const Option& o, const std::string& what,
                                         NodeBuild& node) {
    switch (o.kind) {
        case OptKind::Flag:
        case OptKind::BaseFunc:
            break;
        case OptKind::Number:
        case OptKind::NumberPair: {
            const Num n = read_number(o.rule.missing_ok);
            check_rule(n, o.rule, what);
            set_number(node, o.slot, n.v);
            // The second number is optional and has its own rule: "1 2" fills slot and slot2,
            // while "1" alone sets just slot.
            if (o.kind == OptKind::NumberPair && number_ahead(o.rule2.missing_ok)) {
                const Num m = read_number(o.rule2.missing_ok);
                check_rule(m, o.rule2, what);
                set_number(node, o.slot2, m.v);
            }
            break;
        }
        case OptKind::Keyword:
        case OptKind::KeywordText:
            parse_keyword_value(o, node);
            break;
        case OptKind::KeywordList:
            parse_keyword_list(o, node);
            break;
        case OptKind::KeywordOrNumber:
            parse_keyword_or_number(o, what, node);
            break;
        case OptKind::Text:
        case OptKind::Name: {
            SlotBuild& s = node.slot(o.slot);
            const std::string value = o.kind == OptKind::Text ? read_text() : read_name();
            s.given = true;
            s.kind = SlotKind::Text;
            s.text = value;
            break;
        }
        case OptKind::DataSetIn:
        case OptKind::DataSetOut:
            parse_data_set(o, node, o.kind == OptKind::DataSetOut, o.slot);
            break;
        case OptKind::NumberList:
            parse_number_list_option(o, what, node);
            break;
        case OptKind::NameList:
            parse_name_list_option(o, node);
            break;
        case OptKind::LabelPairs:
            parse_label_pairs(o, node);
            break;
        case OptKind::PathList:
            parse_path_list(o, node);
            break;
        case OptKind::DataSetNumbers:
            parse_data_set_numbers(o, node);
            break;
    }
}

// One keyword, or keywords in brackets separated by blanks or commas.
void StatementParser::parse_keyword_list(const Option& o, NodeBuild& node) {
    if (!open_bracket_ahead()) {
        if (o.bracket_required) fail(Expect::Open);
        parse_keyword_value(o, node);
        return;
    }
    const char close = take_open_bracket(Expect::Open);
    bool any = false;
    // Commas are skipped wherever they stand, so [A,,B] reads as A and B, but [] and [,] leave any
    // false and are refused. The end-of-statement test turns a list that is never closed into a
    // missing-bracket error instead of a complaint about a value.
    while (!accept(close)) {
        if (accept(',')) continue;
        if (end_of_statement()) fail(Expect::Close);
        parse_keyword_value(o, node);
        any = true;
    }
    if (!any) fail(Expect::Value);
}

void StatementParser::parse_keyword_or_number(const Option& o, const std::string& what,
                                              NodeBuild& node) {
    // A number goes to the slot after the rule check; a keyword sets its flag and leaves the slot
    // alone, so its code is not stored.
    if (number_ahead(false)) {
        const Num n = read_number(false);
        check_rule(n, o.rule, what);
        set_number(node, o.slot, n.v);
        return;
    }
    const KeywordValue* v = find_value(o.values, tok());
    if (v == nullptr) {
        if (tok().kind != Tok::Name) fail(Expect::Value);
        fail_unknown_value(what, spelling_lists(o.values));
    }
    take();
    node.set_flag(v->flag);
}

void StatementParser::parse_number_list_option(const Option& o, const std::string& what,
                                               NodeBuild& node) {
    SlotBuild& s = node.list(o.slot, SlotKind::Doubles);
    std::vector<double> values;
    if (open_bracket_ahead()) {
        const char close = take_open_bracket(Expect::Open);
        read_number_list(values, o.rule, true, what, close);
        expect(close, Expect::Close);
    } else {
        if (o.bracket_required) fail(Expect::Open);
        read_number_list(values, o.rule, true, what, 0);
    }
    s.doubles.insert(s.doubles.end(), values.begin(), values.end());
}

// Names, cut at the statement's option names, or names in brackets.
void StatementParser::parse_name_list_option(const Option& o, NodeBuild& node) {
    SlotBuild& s = node.list(o.slot, SlotKind::Names);
    if (open_bracket_ahead()) {
        read_bracketed_names(take_open_bracket(Expect::Open), s.names);
    } else {
        if (o.bracket_required) fail(Expect::Open);
        read_names(s.names);
    }
}

// Stores a matched keyword according to the option's kind, after setting its flag. KeywordText
// keeps the table's canonical spelling, not the user's, so synonyms give the same text;
// KeywordList appends the code; other kinds store the code as a number, which set_number drops
// when the slot is negative.
void StatementParser::apply_value(const Option& o, const KeywordValue& v, NodeBuild& node) {
    node.set_flag(v.flag);
    if (o.kind == OptKind::KeywordText) {
        SlotBuild& s = node.slot(o.slot);
        s.given = true;
        s.kind = SlotKind::Keyword8;
        s.text = canonical_upper(v.names);
        return;
    }
    if (o.kind == OptKind::KeywordList) {
        // A list option with a slot keeps the codes of its keywords too.
        if (o.slot >= 0)
            node.list(o.slot, SlotKind::Ints).ints.push_back(static_cast<int32_t>(v.code));
        return;
    }
    set_number(node, o.slot, v.code);
}

void StatementParser::parse_keyword_value(const Option& o, NodeBuild& node) {
    const std::string what = canonical_upper(o.names);
    const KeywordValue* v = find_value(o.values, tok());
    if (v == nullptr) {
        if (tok().kind != Tok::Name) fail(Expect::Value);
        fail_unknown_value(what, spelling_lists(o.values));
    }
    const size_t at = pos_;
    take();
    // Has to precede the switch: the Alternatives case removes the flag that this call sets.
    apply_value(o, *v, node);
    switch (v->arg) {
        case ValueArg::None:
            break;
        case ValueArg::Alternatives:
            if (punct('(')) {
                take();
                const KeywordValue* alt = find_value(v->alternatives, tok());
                if (alt == nullptr) {
                    if (tok().kind != Tok::Name) fail(Expect::Value);
                    fail_unknown_value(canonical_upper(v->names), spelling_lists(v->alternatives));
                }
                take();
                expect(')', Expect::Close);
                // The alternative replaces the keyword's own flag.
                node.flags[v->flag.byte - 40] &= static_cast<uint8_t>(~v->flag.mask);
                // Set after the clearing above, so an alternative that shares the keyword's bit
                // still ends up on. Flag bytes are indexed from 40: with byte 41, keyword mask 4
                // and alternative mask 8, flags[1] loses 4 and gains 8.
                node.set_flag(alt->flag);
            }
            break;
        case ValueArg::Numbers: {
            std::vector<double> numbers;
            if (punct('(')) parse_numbers_in_parens(numbers);
            // Without parentheses the count is 0, which passes just where min_numbers is 0. With
            // limits 1 and 2, a bare keyword fails and the message carries 1, 2 and 0.
            const int n = static_cast<int>(numbers.size());
            if (n < v->min_numbers || n > v->max_numbers) {
                fail_at(at, msg::kParseNumberCount,
                        {{MsgArg::Text, 0, 0, canonical_upper(v->names)},
                         {MsgArg::Int, v->min_numbers, 0, {}},
                         {MsgArg::Int, v->max_numbers, 0, {}},
                         {MsgArg::Int, n, 0, {}}});
            }
            for (double d : numbers) {
                if (is_missing(d))
                    fail_at(at, msg::kParseMissingNotAllowed,
                            {{MsgArg::Text, 0, 0, canonical_upper(v->names)}});
            }
            SlotBuild& s = node.list(v->list_slot, SlotKind::Doubles);
            s.doubles = numbers;
            break;
        }
        case ValueArg::VarList:
            if (punct('(')) {
                take();
                if (!word("VAR")) fail(Expect::Keyword);
                take();
                expect('=', Expect::Equals);
                SlotBuild& s = node.list(v->list_slot, SlotKind::Names);
                const StatementDef* saved = cut_;
                // Inside the parentheses ")" ends the list, so option names must not: a variable
                // called like an option is read as a name.
                cut_ = nullptr;
                read_names(s.names);
                cut_ = saved;
                expect(')', Expect::Close);
            }
            break;
    }
}

// The caller has seen "(" or "[", so whatever is not "(" closes with "]". One keyword is read, and
// it sets a flag without storing its code.
void StatementParser::parse_paren_keywords(const Option& o, NodeBuild& node) {
    const char close = punct('(') ? ')' : ']';
    take();
    const KeywordValue* v = find_value(o.paren, tok());
    if (v == nullptr) {
        if (tok().kind != Tok::Name) fail(Expect::Keyword);
        fail_unknown_value(canonical_upper(o.names), spelling_lists(o.paren));
    }
    take();
    node.set_flag(v->flag);
    expect(close, Expect::Close);
}

std::string StatementParser::read_text() {
    const Token& t = tok();
    if (t.kind == Tok::String) {
        std::string s = t.text;
        take();
        return s;
    }
    if (t.kind == Tok::Name || t.kind == Tok::NameLiteral) return read_name();
    fail(Expect::Text);
}

void StatementParser::parse_data_set(const Option& o, NodeBuild& node, bool output, int slot) {
    const size_t at = pos_;
    if (tok().kind != Tok::Name) fail(Expect::DataSet);
    std::string name(tok().raw);
    take();
    // The dot is taken together with a following name, so LIB . MEM becomes "LIB.MEM"; a dot
    // followed by anything else stays unread.
    if (punct('.') && tok(1).kind == Tok::Name) {
        take();
        name += ".";
        name += std::string(tok().raw);
        take();
    }
    std::string error;
    bool unreadable = false;
    HOSTDS* ds = resolve_data_set(host_, name, output, &error, &unreadable);
    if (ds == nullptr) {
        std::vector<MsgArg> args{{MsgArg::Text, 0, 0, name},
                                 {MsgArg::Text, 0, 0, canonical_upper(o.names) + "="},
                                 {MsgArg::Text, 0, 0, error}};
        // The statement is right where only the file is not: reported here
        // with its place, that ends the step as a data problem once parsing
        // is done.
        if (!unreadable) fail_at(at, msg::kParseDataSet, std::move(args));
        // Parsing goes on after this, so that syntax errors further down are still found.
        // parse_statements stops the step for data errors just when there are no syntax errors.
        report_data_error(SyntaxError{msg::kParseDataSet, at, std::move(args)});
    }
    SlotBuild& s = node.slot(slot);
    // After a data error ds is null here and the slot is still marked as given, so readers must
    // test the pointer, as parse_by does.
    s.given = true;
    s.kind = SlotKind::DataSet;
    s.dataset = ds;
}

// BASEFUNC = f [( [DF =] df )], or BASEFUNC ( [DF =] df ) = f.
void StatementParser::parse_basefunc(const Option& o, NodeBuild& node) {
    const std::string what = canonical_upper(o.names);
    auto df_part = [&] {
        expect('(', Expect::Open);
        if (word("DF")) {
            take();
            expect('=', Expect::Equals);
        }
        const Num df = read_number(false);
        check_rule(df, o.rule2, what);
        set_number(node, o.slot2, df.v);
        expect(')', Expect::Close);
    };
    auto function_part = [&] {
        expect('=', Expect::Equals);
        const Num f = read_number(false);
        check_rule(f, o.rule, what);
        set_number(node, o.slot, f.v);
    };
    // Both orders store alike: "= 3.5 (DF = 10)" and "(10) = 3.5" put 3.5 in slot and 10 in slot2.
    // The function number is required either way; without a df in the first form, slot2 is not
    // set.
    if (punct('(')) {
        df_part();
        function_part();
        return;
    }
    function_part();
    if (punct('(')) df_part();
}

// LABEL = [name = text, ...]
void StatementParser::parse_label_pairs(const Option& o, NodeBuild& node) {
    const char close = take_open_bracket(Expect::Open);
    // The two lists run in parallel: the text at index i belongs to the name at index i, so each
    // pair adds one entry to both.
    SlotBuild& names = node.list(o.slot, SlotKind::Names);
    SlotBuild& texts = node.list(o.slot2, SlotKind::Names);
    const StatementDef* saved = cut_;
    cut_ = nullptr;
    while (!accept(close)) {
        if (accept(',')) continue;
        names.names.push_back(read_name());
        expect('=', Expect::Equals);
        std::string t = read_text();
        // The texts share the names' list, whose entries hold 255 bytes.
        if (t.size() > static_cast<size_t>(kMaxListName)) {
            // pos_ - 1 is the text just taken, which puts the error on it and not on the token
            // after. The limit fits the one-byte length that get_list_name reads before each
            // entry.
            fail_at(pos_ - 1, msg::kParseLabelTooLong,
                    {{MsgArg::Text, 0, 0, t.substr(0, utf8_prefix_length(t, 40)) + "..."},
                     {MsgArg::Text, 0, 0, names.names.back()},
                     {MsgArg::Int, static_cast<int64_t>(t.size()), 0, {}},
                     {MsgArg::Int, kMaxListName, 0, {}}});
        }
        texts.names.push_back(std::move(t));
    }
    cut_ = saved;
}

// OMITPATH = [paths] and DESTROYER = [paths]: "names arrow names" or
// "1 -> names", separated by commas.
void StatementParser::parse_path_list(const Option& o, NodeBuild& node) {
    // Uses five slots in a row from base. The ends are running totals: "a b -> c, 1 -> d" gives
    // left a b, right c d, left_ends 2 2, right_ends 1 2 and codes DIAG_RIGHT DIAG_FROM_ONE. The
    // equal left_ends show a path with no names on the left.
    const int base = o.slot;
    SlotBuild& left = node.list(base, SlotKind::Names);
    SlotBuild& right = node.list(base + 1, SlotKind::Names);
    SlotBuild& left_ends = node.list(base + 2, SlotKind::Ints);
    SlotBuild& right_ends = node.list(base + 3, SlotKind::Ints);
    SlotBuild& codes = node.list(base + 4, SlotKind::Ints);
    const char close = take_open_bracket(Expect::Open);
    const StatementDef* saved = cut_;
    cut_ = nullptr;
    while (true) {
        int32_t code;
        // Only the integer 1 can stand for a left side, and only with a right arrow after it.
        if (tok().kind == Tok::Number && tok().integer && tok().number == 1) {
            take();
            size_t n = 0;
            if (arrow_ahead(&n) != Arrow::Right) fail(Expect::RightArrow);
            take_arrow(Expect::RightArrow);
            code = DIAG_FROM_ONE;
        } else {
            read_names(left.names);
            const Arrow a = take_arrow(Expect::Arrow);
            code = a == Arrow::Right ? DIAG_RIGHT : a == Arrow::Left ? DIAG_LEFT : DIAG_BOTH;
        }
        read_names(right.names);
        left_ends.ints.push_back(static_cast<int32_t>(left.names.size()));
        right_ends.ints.push_back(static_cast<int32_t>(right.names.size()));
        codes.ints.push_back(code);
        if (accept(',')) continue;
        expect(close, Expect::Close);
        break;
    }
    cut_ = saved;
}

// OUTSTAT = data set [GROUP = numbers]
void StatementParser::parse_data_set_numbers(const Option& o, NodeBuild& node) {
    parse_data_set(o, node, true, o.slot);
    if (!(punct('[') || punct('{'))) fail(Expect::Open);
    const char close = punct('[') ? ']' : '}';
    take();
    if (!word(o.sub)) fail(Expect::Keyword);
    take();
    expect('=', Expect::Equals);
    std::vector<double> values;
    // Errors in the numbers name the sub-keyword, not the option. The values go to slot2, beside
    // the data set in slot.
    read_number_list(values, o.rule, true, canonical_upper(o.sub), close);
    expect(close, Expect::Close);
    SlotBuild& s = node.list(o.slot2, SlotKind::Doubles);
    s.doubles.insert(s.doubles.end(), values.begin(), values.end());
}

}  // namespace pelox::host::parse
