// The statement loop of the parser: tokens, numbers and names, the PROC
// statement, statement dispatch, programming statements and error recovery.
#include "host/parse/parser.h"

#include <algorithm>
#include <cmath>

#include "host/data/dataset_registry.h"
#include "host/lex/ascii.h"
#include "host/lex/utf8.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "host/parse/lavaan_lines.h"
#include "host/parse/parse_messages.h"
#include "host/parse/spellings.h"
#include "host/step/host.h"

namespace pelox::host::parse {

using namespace grammar;

namespace {

// Syntax errors beyond this many are counted but not listed.
constexpr int kMaxListedErrors = 50;
// A lavaan constraint line longer than this is not written back in a note.
constexpr size_t kMaxNoteLine = 200;

}  // namespace

// The PROC entry is recognised by its address, so def must refer to the element of kStatements
// itself; a copy would be shown under its canonical name. Other entries give that name in upper
// case without a final "$"; the size test keeps a name that is just "$" from becoming empty.
std::string statement_display(const StatementDef& def) {
    if (&def == &kStatements[kProcStatement]) return "PROC";
    std::string s = upper(std::string(canonical_name(def.names)));
    if (s.size() > 1 && s.back() == '$') s.pop_back();
    return s;
}

bool spelling_matches(std::string_view names, std::string_view word) {
    return any_spelling(names, [&](std::string_view s) { return equal_nocase(s, word); });
}

// The words fail() puts after the offending token in kParseUnexpected. The switch has no default,
// so a compiler can warn when a new Expect value lacks its text; the "?" at the end is reached
// only by a value without a case.
const char* expect_text(Expect e) {
    switch (e) {
        case Expect::Semicolon:
            return "\";\"";
        case Expect::Equals:
            return "\"=\"";
        case Expect::Number:
            return "a number";
        case Expect::Name:
            return "a name";
        case Expect::Names:
            return "one or more names";
        case Expect::Arrow:
            return "an arrow (->, <-, <->)";
        case Expect::RightArrow:
            return "a right arrow (->)";
        case Expect::Option:
            return "an option or \";\"";
        case Expect::OptionOrSlash:
            return "\"/\" followed by options, or \";\"";
        case Expect::Value:
            return "a value";
        case Expect::Close:
            return "a closing bracket";
        case Expect::Open:
            return "a bracket ( [ or {";
        case Expect::Text:
            return "a quoted text or a name";
        case Expect::DataSet:
            return "a data-set name";
        case Expect::Spec:
            return "a parameter specification";
        case Expect::Term:
            return "a term";
        case Expect::Relation:
            return "a relation (<=, >=, =)";
        case Expect::Comma:
            return "\",\" or \";\"";
        case Expect::Location:
            return "a location in brackets or \"=\"";
        case Expect::Matrix:
            return "a matrix";
        case Expect::Region:
            return "a region";
        case Expect::Keyword:
            return "a keyword";
    }
    return "?";
}

// text is held as a view and is not copied here. parse_program_statement subtracts text_.data()
// from token pointers, so the caller's buffer must stay alive and unmoved until run() has
// returned.
StatementParser::StatementParser(Host& host, std::string_view text, int first_line)
    : host_(host), mem_(host.arena()), text_(text), tokens_(tokenize(text, first_line)) {}

// --- tokens ---------------------------------------------------------------------------

const Token& StatementParser::tok(size_t k) const {
    // Looking ahead past the end gives the last token again, so callers may ask for tok(k) without
    // a bounds check. The loops that stop at Tok::End depend on that token closing the list, since
    // take() does not step beyond the last one.
    const size_t i = pos_ + k;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
}

bool StatementParser::punct(char c, size_t k) const { return tok(k).is_punct(c); }

bool StatementParser::word(std::string_view names, size_t k) const {
    // The kind test comes first: a name literal is not a Tok::Name, so it does not match a keyword
    // however it is spelt. name_ahead() accepts both kinds.
    const Token& t = tok(k);
    return t.kind == Tok::Name && spelling_matches(names, t.raw);
}

bool StatementParser::name_ahead(size_t k) const {
    const Tok t = tok(k).kind;
    return t == Tok::Name || t == Tok::NameLiteral;
}

// The end of the text counts as an end too, so the optional parts of a statement stop there
// quietly. The missing ";" is then reported by the expect() that follows in parse_statement or
// parse_proc.
bool StatementParser::end_of_statement() const { return punct(';') || tok().kind == Tok::End; }

bool StatementParser::accept(char c) {
    if (!punct(c)) return false;
    take();
    return true;
}

void StatementParser::expect(char c, Expect what) {
    if (!accept(c)) fail(what);
}

bool StatementParser::open_bracket_ahead(size_t k) const {
    return punct('(', k) || punct('[', k) || punct('{', k);
}

char StatementParser::take_open_bracket(Expect what) {
    // The closing partner is worked out before the bracket is consumed: "[" gives "]", so the
    // caller can insist on the same kind of bracket at the end. fail() does not return, so c is
    // not 0 from the take() on.
    const char c = punct('(') ? ')' : punct('[') ? ']' : punct('{') ? '}' : 0;
    if (c == 0) fail(what);
    take();
    return c;
}

// The cause is chosen in order: a token the lexer rejected keeps its lexical error, the end of the
// text inside a statement is a missing semicolon, and the rest is an unexpected token. The first
// three notes are tried until one applies; a lavaan note, tried last, replaces whichever was set.
void StatementParser::fail(Expect what) const {
    if (tok().kind == Tok::Error) throw lexical_error(pos_);
    if (tok().kind == Tok::End && current_ != nullptr) {
        fail_at(pos_, msg::kParseNoSemicolon, {{MsgArg::Text, 0, 0, statement_display(*current_)}});
    }
    SyntaxError e{
        msg::kParseUnexpected,
        pos_,
        {{MsgArg::Text, 0, 0, token_display(tok())}, {MsgArg::Text, 0, 0, expect_text(what)}}};
    add_comment_note(e);
    if (e.note == 0) add_group_name_note(e);
    if (e.note == 0) add_dotted_name_note(e);
    // At a lavaan operator its left side is the names (joined by "+") before
    // it, back to the statement's keyword or a comma.
    const size_t op = lavaan_operator_start(tokens_, pos_);
    if (lavaan_operator_at(tokens_, op) != LavaanOperator::None) {
        size_t left = op;
        // The walk stops just after the keyword, so the keyword is not taken for a left-hand name.
        // With the tokens KEYWORD a + b =~ c, op is 4 and left goes from 4 down to 1, giving "a +
        // b".
        while (left > statement_first_ + 1 &&
               (tokens_[left - 1].kind == Tok::Name || tokens_[left - 1].is_punct('+')))
            --left;
        add_lavaan_note(e, left, op);
    }
    throw e;
}

void StatementParser::add_comment_note(SyntaxError& e) const {
    // "//" written together, C++'s comment; "#" is a lexical error.
    if (punct('/') && punct('/', 1) && !tok(1).space_before) e.note = msg::kParseSlashComment;
}

// The test pos_ < 2 must stand before the two look-backs, which read the tokens one and two places
// earlier. The name has to follow GROUP and "=" directly; a name further along in a list of values
// gets no note from here.
void StatementParser::add_group_name_note(SyntaxError& e) const {
    // GROUP= of the MODEL statement takes group numbers; a name there is
    // lavaan's group = "variable".
    if (current_ == nullptr || statement_display(*current_) != "MODEL" || pos_ < 2 ||
        tok().kind != Tok::Name || !tokens_[pos_ - 1].is_punct('=') ||
        tokens_[pos_ - 2].kind != Tok::Name || !equal_nocase(tokens_[pos_ - 2].raw, "GROUP"))
        return;
    e.note = msg::kParseGroupNotNumber;
    e.note_args = {MsgArg{MsgArg::Text, 0, 0, std::string(tok().raw)}};
}

void StatementParser::add_dotted_name_note(SyntaxError& e) const {
    // A name followed, without a blank, by a point and more: the lexer reads
    // trust.1 as the name trust and the number .1, visual.perception as the
    // name visual, the missing value .P and the name erception.
    const size_t last = std::min(pos_ + 1, tokens_.size() - 1);
    for (size_t k = statement_first_; k < last; ++k) {
        const Token& t = tokens_[k];
        const Token& next = tokens_[k + 1];
        if (t.kind != Tok::Name || next.space_before || next.raw.empty() || next.raw[0] != '.' ||
            next.line != t.line)
            continue;
        // Tokens are joined while they touch and stay on the same line. For visual.perception, end
        // moves from ".P" to "erception"; the text from the start of "visual" to the end of that
        // token is the name as typed, and the second argument becomes visual_perception.
        size_t end = k + 1;
        while (end + 1 < tokens_.size() && !tokens_[end + 1].space_before &&
               tokens_[end + 1].line == t.line &&
               (tokens_[end + 1].kind == Tok::Name || tokens_[end + 1].kind == Tok::Number ||
                tokens_[end + 1].kind == Tok::Missing || tokens_[end + 1].is_punct('.')))
            ++end;
        const char* from = t.raw.data();
        const char* to = tokens_[end].raw.data() + tokens_[end].raw.size();
        const std::string written(from, static_cast<size_t>(to - from));
        std::string underscored = written;
        std::replace(underscored.begin(), underscored.end(), '.', '_');
        e.note = msg::kParseDottedName;
        e.note_args = {MsgArg{MsgArg::Text, 0, 0, written},
                       MsgArg{MsgArg::Text, 0, 0, underscored}};
        // The first dotted name in the statement gets the note, even when the error stands at a
        // later one.
        return;
    }
}

// run() calls this before it looks for a statement or an assignment, because "b1 == b2" has "="
// after its first name and would otherwise pass as an assignment.
bool StatementParser::lavaan_constraint_line() {
    const Token& t = tok();
    if (t.kind != Tok::Name) return false;
    // The other side a name or a number: "x1 ===> x4" and "x1 <=== x4" are
    // pelox's arrows, written without their statement.
    auto operand = [&](size_t k) {
        const Tok kind = tok(k).kind;
        return kind == Tok::Name || kind == Tok::Number ||
               (punct('-', k) && tok(k + 1).kind == Tok::Number);
    };
    // The two "=" must touch, and an operand must come right after them. In "x1 ===> x4" the token
    // at 3 is another "=", so the line is left to the other checks; "b1 > -0.5" passes as a bound
    // because "-" followed by a number counts as an operand.
    const bool equality = punct('=', 1) && punct('=', 2) && !tok(2).space_before && operand(3);
    const bool bound = (punct('<', 1) || punct('>', 1)) && operand(2);
    if (!equality && !bound) return false;
    // The line as written, to its ";" or the end of its line (lines pasted
    // from a lavaan model string have no semicolons), for the note.
    const size_t first = pos_;
    size_t end = pos_;
    while (end < tokens_.size() && tokens_[end].kind != Tok::End && !tokens_[end].is_punct(';') &&
           tokens_[end].line == t.line)
        ++end;
    // Copies the source between two tokens, with to exclusive, rather than joining tokens, so the
    // user's own spacing is kept. Tabs and line ends become blanks to hold the quoted text on one
    // line.
    auto written = [&](size_t from, size_t to) {
        if (to <= from) return std::string();
        const char* a = tokens_[from].raw.data();
        const char* b = tokens_[to - 1].raw.data() + tokens_[to - 1].raw.size();
        std::string text(a, static_cast<size_t>(b - a));
        for (char& c : text)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        return text;
    };
    SyntaxError e = unknown_statement();
    if (equality) {
        // The name, "=" and "=" are three tokens, so the right side starts at first + 3: "b1 == b2
        // * 2" gives the arguments "b1" and "b2 * 2". A bound is quoted whole, as in "b1 > 0".
        e.note = msg::kParseLavaanEquality;
        e.note_args = {MsgArg{MsgArg::Text, 0, 0, std::string(t.raw)},
                       MsgArg{MsgArg::Text, 0, 0, written(first + 3, end)}};
    } else {
        e.note = msg::kParseLavaanBound;
        e.note_args = {MsgArg{MsgArg::Text, 0, 0, written(first, end)}};
    }
    // Both branches have just filled note_args, so back() is valid. A text that is empty or longer
    // than kMaxNoteLine drops the note, and the error is reported alone.
    if (e.note_args.back().s.empty() || e.note_args.back().s.size() > kMaxNoteLine) {
        e.note = 0;
        e.note_args.clear();
    }
    report(e);
    skip_statement();
    return true;
}

bool StatementParser::add_lavaan_note(SyntaxError& e, size_t left, size_t op) const {
    auto text = [](std::string s) { return MsgArg{MsgArg::Text, 0, 0, std::move(s)}; };
    const LavaanOperator kind = lavaan_operator_at(tokens_, op);
    if (kind == LavaanOperator::None) return false;
    // A definition is handled apart from the three model operators, since it has a name and an
    // expression instead of entries. Without a name nothing has been written to e yet, so the
    // false return leaves it as it was.
    if (kind == LavaanOperator::Defined) {
        LavaanDefinition d = lavaan_definition(tokens_, left, op);
        if (d.name.empty()) return false;
        e.note = msg::kParseLavaanDefined;
        e.note_args = {text(std::move(d.name)), text(std::move(d.expression))};
        return true;
    }
    // The free loadings are named after their place among the loadings of
    // every lavaan line of the submission, and never by a name it uses.
    LoadingNames names{lavaan_loadings_, [this](std::string_view name) {
                           for (const Token& t : tokens_)
                               if (t.kind == Tok::Name && equal_nocase(t.raw, name)) return true;
                           return false;
                       }};
    LavaanForm form = lavaan_line_in_pelox(tokens_, left, op, names);
    // The count is carried over to the next lavaan line, so numbering goes on from one note to the
    // next. The member is mutable because this runs inside the const fail().
    lavaan_loadings_ = names.before;
    const bool loadings = kind == LavaanOperator::Loadings;
    const bool covariance = kind == LavaanOperator::Covariance;
    if (form.entries.empty()) {
        // A line of another form: how pelox writes one of its kind.
        e.note = loadings     ? msg::kParseLavaanLoadings
                 : covariance ? msg::kParseLavaanCovariance
                              : msg::kParseLavaanRegression;
        e.note_args.clear();
        return true;
    }
    // per_group is tested first, so a line with values per group gets that note whichever of the
    // three operators it uses.
    e.note = form.per_group ? msg::kParseLavaanPerGroupLine
             : loadings     ? msg::kParseLavaanLoadingsLine
             : covariance   ? msg::kParseLavaanCovarianceLine
                            : msg::kParseLavaanRegressionLine;
    e.note_args = {text(std::move(form.statement)), text(std::move(form.entries))};
    return true;
}

size_t StatementParser::lavaan_line_operator(size_t first) const {
    // Steps over "+ name" pairs two tokens at a time. In "f1 + f2 ~ x" starting at token 0, k goes
    // to 2 and the result is 3. An operator needs a name before it, so its index is at least 1 and
    // 0 is free to mean "none".
    size_t k = first;
    if (k >= tokens_.size() || tokens_[k].kind != Tok::Name) return 0;
    while (k + 2 < tokens_.size() && tokens_[k + 1].is_punct('+') &&
           tokens_[k + 2].kind == Tok::Name)
        k += 2;
    // "=~" written together is lavaan's; "= ~x" stays an assignment of NOT x.
    return lavaan_operator_at(tokens_, k + 1) != LavaanOperator::None ? k + 1 : 0;
}

// For errors whose number and place the caller already knows. Unlike fail(), it looks for no
// notes.
void StatementParser::fail_at(size_t at, int number, std::vector<MsgArg> args) const {
    throw SyntaxError{number, at, std::move(args)};
}

// --- statements ---------------------------------------------------------------------------

void StatementParser::report_data_error(const SyntaxError& e) {
    ++out_.data_errors;
    const Token& t = tokens_[e.at < tokens_.size() ? e.at : tokens_.size() - 1];
    std::vector<MsgArg> args{{MsgArg::Int, t.line, 0, {}}, {MsgArg::Int, t.column, 0, {}}};
    args.insert(args.end(), e.args.begin(), e.args.end());
    parse_message(host_, e.number, args);
}

void StatementParser::report(const SyntaxError& e) {
    // Counted before the limit is applied, so the outcome holds the true number. Errors 1 to 50
    // are listed, the 51st prints the "too many" message in place of its own, and from the 52nd on
    // nothing is printed, because reported_ has moved past the limit.
    ++out_.syntax_errors;
    if (reported_ >= kMaxListedErrors) {
        if (reported_ == kMaxListedErrors)
            parse_message(host_, msg::kParseTooManyErrors,
                          {{MsgArg::Int, kMaxListedErrors, 0, {}}});
        ++reported_;
        return;
    }
    ++reported_;
    // An error index beyond the list is moved back to the last token, so there is a line and
    // column to print.
    const Token& t = tokens_[e.at < tokens_.size() ? e.at : tokens_.size() - 1];
    std::vector<MsgArg> args{{MsgArg::Int, t.line, 0, {}}, {MsgArg::Int, t.column, 0, {}}};
    args.insert(args.end(), e.args.begin(), e.args.end());
    parse_message(host_, e.number, args);
    if (e.note != 0) parse_message(host_, e.note, e.note_args);
}

namespace {

bool takes_option(const StatementDef& def, std::string_view word) {
    for (const auto& group : def.options)
        for (const Option& o : group)
            if (spelling_matches(o.names, word)) return true;
    return false;
}

}  // namespace

void StatementParser::note_missing_semicolon(size_t first, size_t at) {
    if (reported_ > kMaxListedErrors) return;
    const size_t last = std::min(at, tokens_.size() - 1);
    for (size_t i = first + 1; i <= last; ++i) {
        const Token& t = tokens_[i];
        // Only a name that opens a new line is a candidate: the same word in the middle of a line
        // is taken as part of the statement.
        if (t.line == tokens_[i - 1].line || t.kind != Tok::Name) continue;
        if (i + 1 < tokens_.size() && tokens_[i + 1].is_punct('='))
            continue;  // a programming statement's assignment, or an option
        if (current_ != nullptr && takes_option(*current_, t.raw)) continue;  // an option alone
        bool keyword = spelling_matches("RUN|QUIT", t.raw);
        for (int s = 1; s < kStatementCount && !keyword; ++s)
            keyword = spelling_matches(kStatements[s].names, t.raw);
        if (!keyword) continue;
        const std::string statement =
            current_ != nullptr ? statement_display(*current_) : std::string("PROC");
        parse_message(host_, msg::kParseSemicolonMissing,
                      {{MsgArg::Int, tokens_[i - 1].line, 0, {}},
                       {MsgArg::Text, 0, 0, statement},
                       {MsgArg::Text, 0, 0, token_display(t)}});
        // One note per call is enough; later keywords may follow from the same missing semicolon.
        return;
    }
}

SyntaxError StatementParser::lexical_error(size_t at) const {
    const Token& t = tokens_[at];
    switch (t.error) {
        case LexError::UnclosedComment:
            return SyntaxError{msg::kParseUnclosedComment, at, {}};
        case LexError::UnclosedQuote:
            return SyntaxError{msg::kParseUnclosedQuote, at, {}};
        case LexError::NumberRange:
            return SyntaxError{
                msg::kParseNumberRange, at, {{MsgArg::Text, 0, 0, token_display(t)}}};
        default: {
            SyntaxError e{msg::kParseBadCharacter,
                          at,
                          {{MsgArg::Text, 0, 0, token_display(t)},
                           {MsgArg::Text, 0, 0, character_code_text(t.raw)}}};
            // The comment of R and of lavaan's model syntax.
            if (t.raw == "#") e.note = msg::kParseHashComment;
            return e;
        }
    }
}

void StatementParser::report_lexical(const Token& t) {
    // The index comes from the token's address, so t must be a reference into tokens_ and not a
    // copy.
    report(lexical_error(static_cast<size_t>(&t - tokens_.data())));
}

// Recovery goes on from the current token to the next ";" and past it, over line ends. Error
// tokens on the way are skipped without a report, so a broken statement does not set off a run of
// further errors. At the end of the text nothing is consumed.
void StatementParser::skip_statement() {
    while (tok().kind != Tok::End && !punct(';')) take();
    accept(';');
}

ParseOutcome StatementParser::run() {
    parse_proc();
    while (tok().kind != Tok::End) {
        // These three are cleared for each statement because one that ended in an exception may
        // have left its own values behind, such as the cut_ that parse_body sets aside.
        current_ = nullptr;
        cut_ = nullptr;
        stop_words_ = {};
        const Token& t = tok();
        if (accept(';')) continue;
        if (t.kind == Tok::Error) {
            report_lexical(t);
            skip_statement();
            continue;
        }
        // "* text;" is a comment statement.
        if (punct('*')) {
            // The text of the comment is not checked, so a character the lexer rejected inside it
            // raises no error.
            skip_statement();
            continue;
        }
        // RUN or QUIT ends the parse only when it stands alone; what comes after it is not read.
        // "run = 3;" fails the test and goes on as an assignment.
        if (t.kind == Tok::Name && (word("RUN") || word("QUIT")) &&
            (punct(';', 1) || tok(1).kind == Tok::End))
            break;
        if (lavaan_constraint_line()) continue;
        const StatementDef* def = nullptr;
        // A name followed by "=" is an assignment even when it spells a statement's keyword, so
        // variables may share those names. Otherwise the first table entry with a matching
        // spelling wins, which makes the order of kStatements matter.
        if (t.kind == Tok::Name && !punct('=', 1)) {
            for (int s = 1; s < kStatementCount; ++s) {
                if (spelling_matches(kStatements[s].names, t.raw)) {
                    def = &kStatements[s];
                    break;
                }
            }
        }
        if (def != nullptr) {
            parse_statement(*def);
        } else {
            parse_program_statement();
        }
    }

    // The nodes are linked once the whole text is read, in the order they were written. The root
    // has index 0, so two further statements get 1 and 2 and out_.statements becomes 3. The last
    // node's next is left as materialize() made it.
    STMTNODE* root = materialize(proc_, mem_);
    root->index = 0;
    STMTNODE* prev = root;
    int index = 1;
    for (STMTNODE* n : nodes_) {
        n->index = index++;
        prev->next = n;
        prev = n;
    }
    out_.root = root;
    out_.statements = index;
    // The outcome is moved out, so a parser object serves for one run().
    return std::move(out_);
}

void StatementParser::parse_proc() {
    proc_.keyword = "PROC";
    proc_.slots.resize(kProcLastSlot + 1);
    proc_.line = tok().line;
    proc_.column = tok().column;
    const StatementDef& def = kStatements[kProcStatement];
    current_ = &def;
    const size_t first = pos_;
    statement_first_ = first;
    // A faulty PROC statement is reported and skipped, not fatal: run() goes on with the
    // statements after it, so their errors are listed in the same pass.
    try {
        if (tok().kind == Tok::Error) {
            report_lexical(tok());
            skip_statement();
        } else if (!(word("PROC") && word("PELOX$", 1))) {
            fail_at(pos_, msg::kParseNoProc);
        } else {
            take();
            take();
            parse_options(def, proc_);
            expect(';', Expect::Option);
            note_missing_semicolon(first, pos_ - 1);
        }
    } catch (const SyntaxError& e) {
        report(e);
        note_missing_semicolon(first, e.at);
        skip_statement();
    }
    // The closing action of the PROC statement: without DATA= the default
    // input data set (the one written last) is the input.  The slot is not
    // marked given: DATA= was not written.
    SlotBuild& data = proc_.slot(kProcDataSlot);
    // This also runs after a PROC statement with an error. When there is no default data set the
    // slot stays empty.
    if (!data.given) {
        if (HOSTDS* ds = default_input_data_set(host_)) {
            data.kind = SlotKind::DataSet;
            data.dataset = ds;
        }
    }
    current_ = nullptr;
}

void StatementParser::parse_statement(const StatementDef& def) {
    current_ = &def;
    const Token& first = tok();
    NodeBuild node;
    node.keyword = statement_display(def);
    node.line = first.line;
    node.column = first.column;
    // Slot numbers run from 0 to last_slot, hence the extra one.
    node.slots.resize(static_cast<size_t>(def.last_slot) + 1);
    const size_t first_token = pos_;
    statement_first_ = first_token;
    try {
        take();
        parse_body(def, node);
        expect(';', Expect::Semicolon);
        note_missing_semicolon(first_token, pos_ - 1);
    } catch (const SyntaxError& e) {
        report(e);
        note_missing_semicolon(first_token, e.at);
        skip_statement();
        current_ = nullptr;
        return;
    }
    // BY makes no node: parse_by() is not given one, and this one holds nothing but its keyword
    // and place.
    if (def.form != Form::By) nodes_.push_back(materialize(node, mem_));
    current_ = nullptr;
}

// Reads what lies between the keyword and the ";", and leaves the ";" to parse_statement. Forms
// with a leading value fill their slot first and then take options only after a slash.
void StatementParser::parse_body(const StatementDef& def, NodeBuild& node) {
    switch (def.form) {
        case Form::Options:
            parse_options(def, node);
            break;
        case Form::NumberOptions: {
            // With an optional number that is absent, the slot is not marked given, so a default
            // can be told from a written value.
            if (!def.lead_optional || number_ahead(false)) {
                const Num n = read_number(false);
                check_rule(n, def.lead_rule, statement_display(def));
                SlotBuild& s = node.slot(def.lead_slot);
                s.given = true;
                s.kind = SlotKind::Number;
                s.number = n.v;
            }
            if (accept('/') || accept('\\')) {
                parse_options(def, node);
            } else if (!end_of_statement()) {
                fail(Expect::OptionOrSlash);
            }
            break;
        }
        case Form::ListOptions: {
            SlotBuild& s = node.list(def.lead_slot, SlotKind::Names);
            const StatementDef* saved = cut_;
            cut_ = nullptr;  // the list is not cut at option names
            // If read_names() throws, cut_ is not put back here; run() clears it before the next
            // statement.
            read_names(s.names);
            cut_ = saved;
            if (accept('/') || accept('\\')) {
                parse_options(def, node);
            } else if (!end_of_statement()) {
                fail(Expect::OptionOrSlash);
            }
            break;
        }
        case Form::VarList:
            parse_var_list(node, false);
            break;
        case Form::SingleVar:
            parse_var_list(node, true);
            break;
        case Form::By:
            parse_by();
            break;
        case Form::Path:
            parse_path(node);
            break;
        case Form::Lineqs:
            parse_lineqs(node);
            break;
        case Form::VarianceList:
            parse_variance_list(node, false);
            break;
        case Form::PairList:
            parse_variance_list(node, true);
            break;
        case Form::Factor:
            parse_factor(def, node);
            break;
        case Form::Ram:
            parse_ram(node);
            break;
        case Form::Matrix:
            parse_matrix(node);
            break;
        case Form::Cosan:
            parse_cosan(node);
            break;
        case Form::Varnames:
            parse_varnames(node);
            break;
        case Form::Renameparm:
            parse_renameparm(node);
            break;
        case Form::Bounds:
            parse_bounds(node);
            break;
        case Form::Lincon:
            parse_lincon(node);
            break;
        case Form::Parameters:
            parse_parameters(node);
            break;
        case Form::Simtests:
            parse_simtests(node);
            break;
        case Form::Effpart:
            parse_effpart(node);
            break;
        case Form::Lmtests:
            parse_lmtests(def, node);
            break;
    }
}

// A programming statement is handed to the statement session as written.
// It must look like one: an assignment (name or array element followed by
// "="), or IF, ELSE, DO or END; anything else is a misspelt statement.  The
// statements of the wider language that the programming statements do not
// allow (files, output, calls, includes, the system) also go to the session,
// whose compiler rejects them by name: a specification error, not a typo.
void StatementParser::parse_program_statement() {
    const Token& first = tok();
    const size_t start = pos_;
    const bool assignment = first.kind == Tok::Name && (punct('=', 1) || open_bracket_ahead(1));
    const bool control = word("IF") || word("ELSE") || word("DO") || word("END");
    const bool refused = word("FILE") || word("PUT") || word("CALL") || word("LINK") ||
                         word("INCLUDE") || word("INFILE") || word("SYSTEM") || word("X");
    // A lavaan model line typed as it stands in lavaan's model string is no
    // statement of either kind: the note after the error says how pelox
    // writes it.
    statement_first_ = start;
    const size_t lavaan = name_too_long(first) ? 0 : lavaan_line_operator(start);
    // The lavaan test has to override the others: in "f =~ x1" the token after the name is "=", so
    // the line also counts as an assignment.
    if ((!assignment && !control && !refused) || lavaan != 0) {
        SyntaxError e = unknown_statement();
        if (lavaan != 0) add_lavaan_note(e, start, lavaan);
        report(e);
        skip_statement();
        return;
    }
    while (tok().kind != Tok::End && !punct(';')) {
        // A rejected token drops the whole statement, so the session does not receive text the
        // lexer could not read.
        if (tok().kind == Tok::Error) {
            report_lexical(tok());
            skip_statement();
            return;
        }
        take();
    }
    if (!punct(';')) {
        report(SyntaxError{msg::kParseNoSemicolon, pos_, {{MsgArg::Text, 0, 0, "programming"}}});
        return;
    }
    const Token& last = tok();
    // The statement is cut from the source, not rebuilt from tokens, so spacing and comments
    // inside it survive. In "  x = 1;" x is at offset 2 and ";" at 7; to is 8, and the six
    // characters "x = 1;" are kept with their semicolon.
    const size_t from = static_cast<size_t>(tokens_[start].raw.data() - text_.data());
    const size_t to = static_cast<size_t>(last.raw.data() - text_.data()) + 1;
    out_.programs.push_back(
        ProgramStatement{first.line, first.column, std::string(text_.substr(from, to - from))});
    take();
}

}  // namespace pelox::host::parse
