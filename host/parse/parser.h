// The host's statement parser: reads one submission with the procedure's
// declarative statement table and builds the statement nodes, reporting each
// syntax error with its line, column and token and going on at the next
// statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grammar/statement_table.h"
#include "host/message_numbers.h"
#include "host/parse/node_builder.h"
#include "host/parse/statement_tokens.h"

namespace pelox::host {
class Host;
}

namespace pelox::host::parse {

const char* parse_message_name(int number);

// What the parser wanted where it found something else (for msg::kParseUnexpected).
enum class Expect : unsigned char {
    Semicolon,
    Equals,
    Number,
    Name,
    Names,
    Arrow,
    RightArrow,
    Option,
    OptionOrSlash,
    Value,
    Close,
    Open,
    Text,
    DataSet,
    Spec,
    Term,
    Relation,
    Comma,
    Location,
    Matrix,
    Region,
    Keyword,
};
const char* expect_text(Expect e);

// A programming statement, kept for the statement session.
struct ProgramStatement {
    int line = 0;
    int column = 0;
    std::string text;
};

struct ParseOutcome {
    STMTNODE* root = nullptr;  // the PROC statement, then every statement in order
    int syntax_errors = 0;
    int data_errors = 0;  // data sets named correctly whose files cannot be used
    int statements = 0;   // nodes made, the PROC statement included
    std::vector<ProgramStatement> programs;
};

// A number as written: its value, or the missing value ".".
struct Num {
    double v = 0;
    bool missing = false;
    bool integer = false;
    size_t at = 0;  // token index
};

// An argument of a parser message.
struct MsgArg {
    enum Kind : unsigned char { Int, Real, Text } kind;
    int64_t i = 0;
    double d = 0;
    std::string s;
};

// Thrown inside a statement; the statement is dropped and the parse goes on.
struct SyntaxError {
    int number;
    size_t at;                 // token index (its line and column open the message)
    std::vector<MsgArg> args;  // the arguments after line and column
    int note = 0;              // a note that follows the error (0: none)
    std::vector<MsgArg> note_args{};
};

class StatementParser {
  public:
    StatementParser(Host& host, std::string_view text, int first_line);
    // Parses the whole submission.  Throws ParseOutOfMemory.
    ParseOutcome run();

  private:
    // --- tokens -------------------------------------------------------------------
    const Token& tok(size_t k = 0) const;
    bool punct(char c, size_t k = 0) const;
    bool adjacent(size_t k) const { return !tok(k).space_before; }
    bool word(std::string_view names, size_t k = 0) const;
    bool name_ahead(size_t k = 0) const;
    bool end_of_statement() const;
    void take() {
        if (pos_ + 1 < tokens_.size()) ++pos_;
    }
    bool accept(char c);
    void expect(char c, Expect what);
    bool open_bracket_ahead(size_t k = 0) const;
    char take_open_bracket(Expect what);  // returns the closing character

    [[noreturn]] void fail(Expect what) const;
    // The note after an error at a lavaan operator (=~, ~~, ~, :=) whose
    // first token is `op`, its left side starting at token `left`: the line
    // as pelox writes it with the user's names, or else how pelox writes such
    // a line.  False, with e untouched, when there is none.
    bool add_lavaan_note(SyntaxError& e, size_t left, size_t op) const;
    // The note after an error at "//" (written together): pelox's comments.
    void add_comment_note(SyntaxError& e) const;
    // The note after an error at a name given for GROUP= of the MODEL
    // statement, which takes group numbers: lavaan's group = "variable".
    void add_group_name_note(SyntaxError& e) const;
    // The note after an error in a statement that writes a name with a point
    // in it (R's trust.1, visual.perception) before or at the error: a name
    // holds no point, and a data column so named is read with underscores.
    void add_dotted_name_note(SyntaxError& e) const;
    // A line of lavaan's constraints at the start of a statement, a name
    // followed by "==", "<" or ">": reported with the note that writes it
    // in pelox's statements, and skipped; false when the statement is none.
    bool lavaan_constraint_line();
    // The token of a lavaan operator after the names (joined by "+") that
    // start a line at token `first`, or 0 when the line is no lavaan line.
    size_t lavaan_line_operator(size_t first) const;
    // The loadings of the lavaan lines the notes have written so far.
    mutable int lavaan_loadings_ = 0;
    [[noreturn]] void fail_at(size_t at, int number, std::vector<MsgArg> args = {}) const;
    // Unknown names (unknown_names.cc): the error, followed by a note that
    // offers the names probably meant or the values accepted.
    [[noreturn]] void fail_unknown_option(const grammar::StatementDef& def) const;
    // The name ahead is no value of `what`, whose values are the entries.
    [[noreturn]] void fail_unknown_value(const std::string& what,
                                         const std::vector<std::string_view>& entries) const;
    SyntaxError unknown_statement() const;
    // The note for lavaan's name of an option ahead on the PROC statement
    // (estimator=, missing=, std.lv, meanstructure, orthogonal, group=), 0
    // for any other word.
    int lavaan_option_note() const;
    // A name ahead longer than the name limit is refused as such, before any
    // search for the names it may have meant: that search costs time in
    // proportion to the word's length, and no name that long exists.
    bool name_too_long(const Token& t) const;
    SyntaxError name_too_long_error() const;

    // --- numbers and names ----------------------------------------------------------
    bool number_ahead(bool allow_missing, size_t k = 0) const;
    Num read_number(bool allow_missing);
    void check_rule(const Num& n, const grammar::NumberRule& r, std::string_view what) const;
    std::string read_name();
    // One name, or a numbered range "x1-x5" expanded, appended to out.
    void read_name_item(std::vector<std::string>& out);
    // Names while a name follows; with an option table, a name followed by
    // "=" that names an option of the statement ends the list.
    void read_names(std::vector<std::string>& out, bool allow_empty = false);
    // Names and numbered ranges up to the closing bracket `close`, separated
    // by blanks or commas; appended to out.
    void read_bracketed_names(char close, std::vector<std::string>& out);
    void expand_range(const std::string& a, const std::string& b, size_t at,
                      std::vector<std::string>& out);
    // Counts values made by ranges against the submission's budget.
    void charge_range(int64_t values, size_t at);
    // Numbers and "n TO m [BY k]" ranges, expanded.
    void read_number_list(std::vector<double>& out, const grammar::NumberRule& r, bool allow_by,
                          std::string_view what, char close);

    enum class Arrow : unsigned char { None, Right, Left, Both };
    Arrow arrow_ahead(size_t* length) const;
    Arrow take_arrow(Expect what);

    // --- statements -------------------------------------------------------------------
    void parse_proc();
    void parse_statement(const grammar::StatementDef& def);
    void parse_program_statement();
    void parse_body(const grammar::StatementDef& def, NodeBuild& node);
    void skip_statement();
    void report(const SyntaxError& e);
    // After the statement that starts at token `first` (up to token `at`,
    // its end or its syntax error): when a later line of it begins with a
    // statement's keyword that is no option of its own, the note that a
    // semicolon may be missing where the line before ends.
    void note_missing_semicolon(size_t first, size_t at);
    void report_data_error(const SyntaxError& e);
    void report_lexical(const Token& t);
    SyntaxError lexical_error(size_t at) const;

    // --- options (parse_options.cc) ----------------------------------------------------
    void parse_options(const grammar::StatementDef& def, NodeBuild& node);
    void parse_option(const grammar::StatementDef& def, NodeBuild& node);
    // The value after "=" of option o (named `what` in messages).
    void parse_option_value(const grammar::Option& o, const std::string& what, NodeBuild& node);
    void parse_keyword_list(const grammar::Option& o, NodeBuild& node);
    void parse_keyword_or_number(const grammar::Option& o, const std::string& what,
                                 NodeBuild& node);
    void parse_number_list_option(const grammar::Option& o, const std::string& what,
                                  NodeBuild& node);
    void parse_name_list_option(const grammar::Option& o, NodeBuild& node);
    const grammar::Option* find_option(const grammar::StatementDef& def, const Token& t) const;
    const grammar::KeywordValue* find_value(std::span<const grammar::KeywordValue> values,
                                            const Token& t) const;
    void apply_value(const grammar::Option& o, const grammar::KeywordValue& v, NodeBuild& node);
    void parse_keyword_value(const grammar::Option& o, NodeBuild& node);
    void parse_data_set(const grammar::Option& o, NodeBuild& node, bool output, int slot);
    void parse_paren_keywords(const grammar::Option& o, NodeBuild& node);
    void parse_basefunc(const grammar::Option& o, NodeBuild& node);
    void parse_label_pairs(const grammar::Option& o, NodeBuild& node);
    void parse_path_list(const grammar::Option& o, NodeBuild& node);
    void parse_data_set_numbers(const grammar::Option& o, NodeBuild& node);
    std::string read_text();

    // --- model statements (parse_models.cc) ------------------------------------------------
    struct SpecLists {
        std::vector<std::string> names;
        std::vector<double> numbers;
        std::vector<int32_t> ends;
        std::vector<int32_t> kinds;
        void item(int32_t kind, size_t end) {
            kinds.push_back(kind);
            ends.push_back(static_cast<int32_t>(end));
        }
    };
    void store_spec(NodeBuild& node, const grammar::SpecSlots& slots, const SpecLists& s);
    // A parameter specification after "=": names, (start values), numbers,
    // (numbers), [.] in any order; at least one item.
    void parse_spec_after_equals(SpecLists& s);
    // Numbers and (numbers) without "=": fixed values and start-value lists.
    bool parse_spec_values(SpecLists& s);
    void parse_numbers_in_parens(std::vector<double>& out);
    void parse_path(NodeBuild& node);
    void parse_lineqs(NodeBuild& node);
    // The terms of LINEQS equations: per term its kind, number and sign
    // mark, and its names in order.
    struct LineqsTerms {
        std::vector<std::string> names;
        std::vector<double> numbers;
        std::vector<int32_t> kinds, marks;
        void add(int32_t kind, double value, int32_t mark) {
            kinds.push_back(kind);
            numbers.push_back(value);
            marks.push_back(mark);
        }
    };
    void parse_lineqs_terms(LineqsTerms& terms);
    void parse_lineqs_term(int32_t mark, LineqsTerms& terms);
    void parse_variance_list(NodeBuild& node, bool pairs);
    void parse_factor(const grammar::StatementDef& def, NodeBuild& node);
    void parse_renameparm(NodeBuild& node);

    // --- matrices (parse_matrices.cc) ------------------------------------------------------
    void parse_ram(NodeBuild& node);
    void parse_ram_variables(std::vector<std::string>& names, std::vector<double>& positions,
                             std::vector<int32_t>& name_ends, std::vector<int32_t>& position_ends);
    void parse_ram_location(std::vector<int32_t>& codes, std::vector<double>& positions);
    int32_t parse_ram_spec(std::vector<std::string>& parm_names, std::vector<double>& numbers);
    void parse_matrix(NodeBuild& node);
    void parse_cosan(NodeBuild& node);
    // The terms of a COSAN statement: per factor its name, columns, type and
    // transform; per term the end of its factors and of its means.
    struct CosanTerms {
        std::vector<std::string> factors, means;
        std::vector<double> columns, types, transforms;
        std::vector<int32_t> factor_ends, mean_ends;
    };
    void parse_cosan_term(CosanTerms& terms);
    void parse_cosan_factor(CosanTerms& terms);
    // The code of the name ahead in table (0 when no name is ahead); a name
    // not in it is an unknown value of `what`.
    double read_named_code(std::span<const grammar::NamedCode> table, const char* what);
    void parse_varnames(NodeBuild& node);

    // --- set-up and analysis statements (parse_setup.cc) ---------------------------------
    enum class Relation : unsigned char { Less, Greater, Equal };
    Relation take_relation(bool allow_equal);
    void parse_by();
    void parse_var_list(NodeBuild& node, bool single);
    void parse_bounds(NodeBuild& node);
    void parse_lincon(NodeBuild& node);
    void parse_parameters(NodeBuild& node);
    void parse_simtests(NodeBuild& node);
    void parse_effpart(NodeBuild& node);
    void parse_lmtests(const grammar::StatementDef& def, NodeBuild& node);

    Host& host_;
    StepMemory mem_;
    std::string_view text_;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    const grammar::StatementDef* current_ = nullptr;  // the statement being read
    size_t statement_first_ = 0;                      // the first token of the statement
    const grammar::StatementDef* cut_ = nullptr;      // option names that end a name list
    std::string_view stop_words_;                     // words that end a name list ("A|B")
    NodeBuild proc_;
    bool by_seen_ = false;
    std::vector<STMTNODE*> nodes_;
    ParseOutcome out_;
    int reported_ = 0;
    int64_t range_values_ = 0;
};

// Normalises a "|"-separated spelling list lookup: true when word (any case)
// is one of the spellings, "$" spellings compared without their "$".
bool spelling_matches(std::string_view names, std::string_view word);
// The statement's keyword as users write it ("PROC" for the PROC statement).
std::string statement_display(const grammar::StatementDef& def);

}  // namespace pelox::host::parse
