// The scanner of both statement languages.
#include "host/lex/lexer.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>

#include "host/lex/ascii.h"
#include "host/lex/utf8.h"

namespace pelox::host::lex {

namespace {

// Cuts statement text into tokens in one forward pass, with a Dialect choosing the operators, the
// missing constants and which oddities are faults. scan builds a Scanner whose run alternates
// between skipping blanks and comments and calling next, which picks a reader by the first
// character. All movement of i_ goes through advance, which keeps line and column in step. A fault
// becomes an Error token among the others and scanning goes on, except after an unclosed quote or
// comment, which takes up the rest of the text.
class Scanner {
  public:
    Scanner(std::string_view text, int first_line, const Dialect& dialect, std::vector<Token>* out)
        : s_(text), d_(dialect), out_(*out), line_(first_line) {}

    EndPosition run() {
        bool space = true;
        while (true) {
            // The skip stands first so that || cannot pass it over when space is already true, as
            // it is before the first token.
            space = skip_blanks_and_comments() || space;
            if (stopped_ || i_ >= s_.size()) break;
            Token t = next();
            t.space_before = space;
            space = false;
            const bool stop = t.kind == Tok::Error && t.error == LexError::UnclosedQuote;
            out_.push_back(std::move(t));
            if (stop) break;
        }
        return EndPosition{line_, column()};
    }

  private:
    std::string_view s_;
    const Dialect& d_;
    std::vector<Token>& out_;
    size_t i_ = 0;
    int line_;
    size_t line_start_ = 0;
    bool stopped_ = false;  // an unclosed comment ran to the end

    int column() const { return static_cast<int>(i_ - line_start_) + 1; }
    // Reads 0 past the end, so that readers can look ahead without a bounds test: 0 is no digit,
    // blank, quote or name character.
    unsigned char at(size_t k) const {
        return k < s_.size() ? static_cast<unsigned char>(s_[k]) : 0;
    }

    void advance() {
        if (s_[i_] == '\n') {
            ++line_;
            // Columns count bytes from 1: after a new line at index 1, line_start_ is 2, so the
            // character at index 2 is in column 1.
            line_start_ = i_ + 1;
        }
        ++i_;
    }
    void advance_to(size_t k) {
        while (i_ < k) advance();
    }
    // The index after the run of name characters from k.
    size_t name_run_end(size_t k) const {
        while (k < s_.size() && is_name_char(at(k))) ++k;
        return k;
    }

    // Returns whether anything was skipped.
    bool skip_blanks_and_comments() {
        bool skipped = false;
        while (i_ < s_.size()) {
            if (is_ascii_space(at(i_))) {
                advance();
            } else if (at(i_) == '/' && at(i_ + 1) == '*') {
                skip_comment();
                if (stopped_) return true;
            } else {
                break;
            }
            skipped = true;
        }
        return skipped;
    }

    void skip_comment() {
        Token t = start(Tok::Error);
        // Searched from beyond the opening, whose star must not also serve as the start of the
        // close.
        const size_t close = s_.find("*/", i_ + 2);
        if (close != std::string_view::npos) {
            advance_to(close + 2);
            return;
        }
        advance_to(s_.size());
        stopped_ = true;
        if (!d_.unclosed_comment_is_error) return;
        t.error = LexError::UnclosedComment;
        // raw was left empty but pointing at the opening, which gives back its offset now that i_
        // is at the end.
        t.raw = s_.substr(t.raw.data() - s_.data(), 2);
        out_.push_back(std::move(t));
    }

    Token start(Tok kind) const {
        Token t;
        t.kind = kind;
        t.line = line_;
        t.column = column();
        t.raw = s_.substr(i_, 0);
        return t;
    }

    // The token t, started at `from`, ends at k.
    Token finish(Token t, size_t from, size_t k) {
        advance_to(k);
        t.raw = s_.substr(from, k - from);
        return t;
    }

    Token fault(Token t, LexError e, size_t from, size_t k) {
        t.kind = Tok::Error;
        t.error = e;
        return finish(std::move(t), from, k);
    }

    Token next() {
        const size_t from = i_;
        const unsigned char c = at(i_);
        if (is_name_start(c)) return finish(start(Tok::Name), from, name_run_end(i_));
        // Tested before missing constants, so that .5 is a number while a lone point or .A can be
        // a missing value.
        if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(at(i_ + 1)))) return number();
        if (c == '.' && d_.missing_constant != nullptr) return missing_constant();
        if (c == '\'' || c == '"') return quoted();
        // Pairs come before single operators; otherwise a pair whose first character is an
        // operator too would be split in two.
        for (std::string_view op : d_.operator_pairs) {
            if (s_.substr(i_, 2) == op) return finish(start(Tok::Punct), from, i_ + 2);
        }
        // Any other character is a fault: a multi-byte one whole (its message
        // names the character, not its first byte), a byte that is no part of
        // UTF-8 alone.
        const bool op = d_.operators.find(static_cast<char>(c)) != std::string_view::npos;
        if (op) return finish(start(Tok::Punct), from, i_ + 1);
        const size_t length = utf8_sequence_length(s_, i_);
        return fault(start(Tok::Error), LexError::BadCharacter, from,
                     i_ + (length > 0 ? length : 1));
    }

    Token number() {
        const size_t from = i_;
        Token t = start(Tok::Number);
        size_t k = i_;
        bool integer = true;
        while (is_ascii_digit(at(k))) ++k;
        if (at(k) == '.') {
            integer = false;
            ++k;
            while (is_ascii_digit(at(k))) ++k;
        }
        // An exponent only when digits follow: "2e" is a number and a name.
        if (at(k) == 'e' || at(k) == 'E') {
            size_t e = k + 1;
            if (at(e) == '+' || at(e) == '-') ++e;
            if (is_ascii_digit(at(e))) {
                integer = false;
                k = e;
                while (is_ascii_digit(at(k))) ++k;
            }
        }
        t.integer = integer;
        // Asked after the exponent is taken: 2e5 passes, while 12ab and 2ex are each one fault
        // over the whole run. Where the dialect allows it, 12ab is the number 12 and then the name
        // ab.
        if (d_.number_into_name_is_error && is_name_char(at(k))) {
            return fault(std::move(t), LexError::NumberIntoName, from, name_run_end(k));
        }
        t = finish(std::move(t), from, k);
        if (!parse_number_quietly(t.raw, &t.number)) {
            t.kind = Tok::Error;
            t.error = LexError::NumberRange;
        }
        return t;
    }

    // ".", "._" and ".A" .. ".Z", not followed by a further name character.
    Token missing_constant() {
        const size_t from = i_;
        Token t = start(Tok::Missing);
        size_t k = i_ + 1;
        char code = '.';
        if (is_name_start(at(k))) {
            // An underscore has no case and stays as it is; .a and .A both give the code A, and a
            // lone point keeps its own.
            code = upper_char(static_cast<char>(at(k)));
            ++k;
            if (is_name_char(at(k))) {
                return fault(std::move(t), LexError::BadMissing, from, name_run_end(k));
            }
        }
        t.number = d_.missing_constant(code);
        return finish(std::move(t), from, k);
    }

    // Collects the text with the outer quotes removed, while raw keeps the source as written:
    // 'it''s' has the text it's. The other kind of quote is plain content.
    Token quoted() {
        const size_t from = i_;
        Token t = start(Tok::String);
        const char q = s_[i_];
        advance();
        while (true) {
            if (i_ >= s_.size()) {
                t.kind = Tok::Error;
                t.error = LexError::UnclosedQuote;
                // Cut to the opening quote, where start already fixed line and column; i_ stays at
                // the end of the text.
                t.raw = s_.substr(from, 1);
                t.text.clear();
                return t;
            }
            if (s_[i_] == q) {
                advance();
                if (at(i_) != static_cast<unsigned char>(q)) break;
                // A doubled quote stands for one.
                t.text += q;
                advance();
                continue;
            }
            t.text += s_[i_];
            advance();
        }
        // The n must touch the closing quote and end there: 'a b'n is a name literal, 'a'name a
        // String and then a Name.
        if (d_.name_literals && (at(i_) == 'n' || at(i_) == 'N') && !is_name_char(at(i_ + 1))) {
            t.kind = Tok::NameLiteral;
            advance();
        }
        t.raw = s_.substr(from, i_ - from);
        return t;
    }
};

}  // namespace

const char* tok_name(Tok t) {
    switch (t) {
        case Tok::Name:
            return "name";
        case Tok::Number:
            return "number";
        case Tok::Missing:
            return "missing value";
        case Tok::String:
            return "quoted text";
        case Tok::NameLiteral:
            return "name literal";
        case Tok::Punct:
            return "punctuation";
        case Tok::Error:
            return "error";
        case Tok::End:
            return "end";
    }
    return "?";
}

const char* lex_error_name(LexError e) {
    switch (e) {
        case LexError::None:
            return "none";
        case LexError::UnclosedComment:
            return "unclosed-comment";
        case LexError::UnclosedQuote:
            return "unclosed-quote";
        case LexError::NumberRange:
            return "number-range";
        case LexError::NumberIntoName:
            return "number-into-name";
        case LexError::BadMissing:
            return "bad-missing";
        case LexError::BadCharacter:
            return "bad-character";
    }
    return "?";
}

// Quoted text does not match, even with the same letters.
bool Token::is_word(std::string_view upper_word) const {
    return kind == Tok::Name && equal_nocase(raw, upper_word);
}

bool parse_number_quietly(std::string_view digits, double* value) {
    // strtod needs a terminating NUL, which a view into the text need not have.
    std::string copy(digits);
    // A number beyond the double range raises the overflow flag inside the
    // conversion; with the step's traps on that would stop the step, so the
    // conversion runs with all exceptions held and the flags are discarded.
    std::fenv_t saved;
    std::feholdexcept(&saved);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    const bool finite = std::isfinite(v);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&saved);
    // On failure *value is left untouched. A number too small for a double is no failure, since
    // strtod then gives a finite value at or near zero.
    if (!finite || end == copy.c_str()) return false;
    *value = v;
    return true;
}

// Appends to *out without clearing it. Each token's raw is a view into text, which must outlive
// the tokens.
EndPosition scan(std::string_view text, int first_line, const Dialect& dialect,
                 std::vector<Token>* out) {
    return Scanner(text, first_line, dialect, out).run();
}

}  // namespace pelox::host::lex
