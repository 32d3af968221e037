// Unknown statement, option and value names: the syntax error, and the note
// after it that offers the names probably meant or lists the values the
// option accepts, so that a misspelling is mended without the manual.
#include <string>
#include <string_view>
#include <vector>

#include "host/message_numbers.h"
#include "host/parse/nearest_names.h"
#include "host/parse/parser.h"

namespace pelox::host::parse {

using namespace grammar;

namespace {

// An option with at most this many values lists them all after a wrong one;
// one with more offers the values nearest to what was written.
constexpr size_t kMaxListedValues = 15;

MsgArg text(std::string s) { return MsgArg{MsgArg::Text, 0, 0, std::move(s)}; }
MsgArg count(size_t n) { return MsgArg{MsgArg::Int, static_cast<int64_t>(n), 0, {}}; }

// The statements that take an option of this spelling, PROC first: those
// whose option has it as its first name, else those with any spelling of it
// (METHOD is PROC's option, and only another name of PATHDIAGRAM's ARRANGE).
std::vector<std::string> statements_taking(std::string_view word) {
    std::vector<std::string> first, any;
    for (int s = 0; s < kStatementCount; ++s) {
        bool named = false, spelt = false;
        for (const auto& group : kStatements[s].options) {
            for (const Option& o : group) {
                named |= spelling_matches(canonical_name(o.names), word);
                spelt |= spelling_matches(o.names, word);
            }
        }
        if (named) first.push_back(statement_display(kStatements[s]));
        if (spelt) any.push_back(statement_display(kStatements[s]));
    }
    return first.empty() ? any : first;
}

}  // namespace

int StatementParser::lavaan_option_note() const {
    const Token& t = tok();
    if (t.kind != Tok::Name) return 0;
    // lavaan's options as they are typed on the PROC statement; std.lv is
    // read as std, ".", lv.
    const auto dotted = [&](std::string_view first, std::string_view second) {
        return t.is_word(first) && punct('.', 1) && !tok(1).space_before &&
               tok(2).is_word(second) && !tok(2).space_before;
    };
    if (dotted("STD", "LV")) return msg::kParseLavaanStdLv;
    if (dotted("FIXED", "X")) return msg::kParseLavaanFixedX;
    static constexpr struct {
        std::string_view word;
        int note;
    } kOptions[] = {
        {"ESTIMATOR", msg::kParseLavaanEstimator},
        {"MISSING", msg::kParseLavaanMissing},
        {"MEANSTRUCTURE", msg::kParseLavaanMeanstructure},
        {"ORTHOGONAL", msg::kParseLavaanOrthogonal},
        {"GROUP", msg::kParseLavaanGroup},
        {"LIKELIHOOD", msg::kParseLavaanLikelihood},
    };
    for (const auto& o : kOptions)
        if (t.is_word(o.word)) return o.note;
    return 0;
}

bool StatementParser::name_too_long(const Token& t) const {
    const size_t length = t.kind == Tok::NameLiteral ? t.text.size() : t.raw.size();
    return length > static_cast<size_t>(kMaxListName);
}

SyntaxError StatementParser::name_too_long_error() const {
    return SyntaxError{
        msg::kParseNameTooLong, pos_, {text(token_display(tok())), count(kMaxListName)}};
}

void StatementParser::fail_unknown_option(const StatementDef& def) const {
    const Token& t = tok();
    if (name_too_long(t)) throw name_too_long_error();
    std::vector<std::string_view> entries;
    for (const auto& group : def.options) {
        for (const Option& o : group) entries.push_back(o.names);
    }
    SyntaxError e{
        msg::kParseUnknownOption, pos_, {text(token_display(t)), text(statement_display(def))}};
    const std::vector<std::string> owners = statements_taking(t.raw);
    const std::vector<std::string> near = nearest_names(t.raw, entries);
    const int lavaan = &def == &kStatements[kProcStatement] ? lavaan_option_note() : 0;
    if (lavaan != 0) {
        // lavaan's name of an option, a habit carried over.
        e.note = lavaan;
    } else if (!owners.empty()) {
        e.note = msg::kParseOptionOfStatement;
        e.note_args = {text(token_display(t)), text(or_list(owners)), text(statement_display(def))};
    } else if (near.empty()) {
        e.note = msg::kParseNoNearOption;
        e.note_args = {text(statement_display(def)), text(token_display(t))};
    } else {
        e.note = msg::kParseNearOptions;
        e.note_args = {text(statement_display(def)), text(token_display(t)), text(or_list(near))};
    }
    throw e;
}

void StatementParser::fail_unknown_value(const std::string& what,
                                         const std::vector<std::string_view>& entries) const {
    const Token& t = tok();
    if (name_too_long(t)) throw name_too_long_error();
    SyntaxError e{msg::kParseUnknownValue, pos_, {text(token_display(t)), text(what)}};
    const std::vector<std::string> all = accepted_names(entries);
    if (all.size() <= kMaxListedValues) {
        e.note = msg::kParseValueChoices;
        e.note_args = {text(what), text(or_list(all))};
        throw e;
    }
    const std::vector<std::string> near = nearest_names(t.raw, entries);
    if (near.empty()) {
        e.note = msg::kParseNoNearValue;
        e.note_args = {text(what), text(token_display(t)), count(all.size())};
    } else {
        e.note = msg::kParseNearValues;
        e.note_args = {text(what), text(token_display(t)), text(or_list(near)), count(all.size())};
    }
    throw e;
}

SyntaxError StatementParser::unknown_statement() const {
    const Token& t = tok();
    std::vector<std::string_view> entries;
    for (int s = 1; s < kStatementCount; ++s) entries.push_back(kStatements[s].names);
    entries.push_back("RUN");
    SyntaxError e{msg::kParseNotStatement, pos_, {text(token_display(t))}};
    add_comment_note(e);
    if (t.kind != Tok::Name) return e;  // a number or a sign was not meant as a name
    if (name_too_long(t)) return name_too_long_error();
    const std::vector<std::string> near = nearest_names(t.raw, entries);
    if (near.empty()) {
        e.note = msg::kParseNoNearStatement;
        e.note_args = {text(token_display(t))};
    } else {
        e.note = msg::kParseNearStatements;
        e.note_args = {text(token_display(t)), text(or_list(near))};
    }
    return e;
}

}  // namespace pelox::host::parse
