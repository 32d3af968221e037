// The submission's tokens.
#include "host/parse/lexer.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>

namespace pelox::host::parse {

namespace {

// Turns a text into a token list that closes with one End token. The scanner makes a single pass
// over a shared index: each round skips blanks and block comments, then reads one token chosen by
// its first byte. The index moves only through advance(), which keeps line and column in step with
// it. Faults come back as Error tokens, not exceptions, and scanning goes on after a bad character
// or an out-of-range number. Token::raw is a view into the caller's text, so that text must
// outlive the tokens.
bool is_alpha(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Punctuation the statements use; anything else outside names, numbers and
// quotes is a fault of the text.
bool is_punct(unsigned char c) {
    static constexpr std::string_view kPunct = "()[]{},;=<>-+*/\\:@|.!&^~";
    return c != 0 && kPunct.find(static_cast<char>(c)) != std::string_view::npos;
}

class Scanner {
  public:
    Scanner(std::string_view text, int first_line) : s_(text), line_(first_line) {}

    std::vector<Token> run() {
        std::vector<Token> out;
        // True at the start, so the first token counts as having space before it.
        bool space = true;
        while (true) {
            // The skip stands to the left of || so that it runs even when space is already true.
            space = skip_blanks_and_comments() || space;
            if (failed_) {
                out.push_back(error_token_);
                break;
            }
            if (i_ >= s_.size()) break;
            Token t = next();
            t.space_before = space;
            space = false;
            // An unclosed quote has swallowed the rest of the text, so nothing is left to read.
            const bool stop = t.kind == Tok::Error && (t.error == LexError::UnclosedQuote ||
                                                       t.error == LexError::UnclosedComment);
            out.push_back(std::move(t));
            if (stop) break;
        }
        // Scanning stops only at the end of the text, even after an unclosed quote or comment, so
        // End carries the position just past the last byte.
        Token end;
        end.kind = Tok::End;
        end.line = line_;
        end.column = column();
        end.space_before = true;
        out.push_back(end);
        return out;
    }

  private:
    std::string_view s_;
    size_t i_ = 0;
    int line_;
    size_t line_start_ = 0;
    bool failed_ = false;
    Token error_token_;

    // Counted in bytes from 1; a tab or one byte of a multi-byte character counts as one column.
    int column() const { return static_cast<int>(i_ - line_start_) + 1; }

    // Needs i_ < s_.size(). A newline still belongs to the line it ends; the next byte is column 1
    // of the following line.
    void advance() {
        if (s_[i_] == '\n') {
            ++line_;
            line_start_ = i_ + 1;
        }
        ++i_;
    }

    // Returns whether anything was skipped.
    bool skip_blanks_and_comments() {
        bool skipped = false;
        while (i_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (is_space(c)) {
                advance();
                skipped = true;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                Token t = start(Tok::Error);
                advance();
                advance();
                bool closed = false;
                while (i_ < s_.size()) {
                    if (s_[i_] == '*' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                        advance();
                        advance();
                        closed = true;
                        break;
                    }
                    advance();
                }
                if (!closed) {
                    t.error = LexError::UnclosedComment;
                    // The empty view made by start() still marks where the comment began. Only the
                    // two opening characters are kept, so a message does not quote the rest of the
                    // text.
                    t.raw = s_.substr(t.raw.data() - s_.data(), 2);
                    error_token_ = t;
                    failed_ = true;
                    return true;
                }
                skipped = true;
            } else {
                break;
            }
        }
        return skipped;
    }

    // Call before advancing: it records the line, the column and an empty view at the current
    // position. finish() later widens that view to the bytes consumed.
    Token start(Tok kind) {
        Token t;
        t.kind = kind;
        t.line = line_;
        t.column = column();
        t.raw = s_.substr(i_, 0);
        return t;
    }

    void finish(Token& t, size_t from) { t.raw = s_.substr(from, i_ - from); }

    Token next() {
        const size_t from = i_;
        const unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (is_alpha(c)) {
            Token t = start(Tok::Name);
            while (i_ < s_.size() && (is_alpha(static_cast<unsigned char>(s_[i_])) ||
                                      is_digit(static_cast<unsigned char>(s_[i_])))) {
                advance();
            }
            finish(t, from);
            return t;
        }
        if (is_digit(c) ||
            (c == '.' && i_ + 1 < s_.size() && is_digit(static_cast<unsigned char>(s_[i_ + 1])))) {
            return number();
        }
        if (c == '\'' || c == '"') return quoted();
        Token t = start(is_punct(c) ? Tok::Punct : Tok::Error);
        // Set for bad characters too, so the Error token carries the offending byte. A '$' gives
        // one such token, and a multi-byte character gives one for each of its bytes.
        t.punct = static_cast<char>(c);
        if (t.kind == Tok::Error) t.error = LexError::BadCharacter;
        advance();
        finish(t, from);
        return t;
    }

    // Signs are not part of a number: "-5" becomes a punctuation token and a number. A second
    // point starts a new token, so "1.2.3" reads as "1.2" and ".3".
    Token number() {
        const size_t from = i_;
        Token t = start(Tok::Number);
        // Describes the spelling, not the value: "5" is an integer, while "5." and "5e0" are not.
        bool integer = true;
        while (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_]))) advance();
        if (i_ < s_.size() && s_[i_] == '.') {
            integer = false;
            advance();
            while (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_]))) advance();
        }
        // An exponent only when digits follow: "2e" stays a number and a name.
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            // k looks past an optional sign without consuming anything, so "2e+" yields the number
            // 2, the name e and a plus.
            size_t k = i_ + 1;
            if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
            if (k < s_.size() && is_digit(static_cast<unsigned char>(s_[k]))) {
                integer = false;
                while (i_ < k) advance();
                while (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_]))) advance();
            }
        }
        finish(t, from);
        t.integer = integer;
        if (!parse_number_quietly(t.raw, &t.number)) {
            t.kind = Tok::Error;
            t.error = LexError::NumberRange;
        }
        return t;
    }

    // Decodes the content into text while raw keeps the quotes and suffix. The other kind of quote
    // is ordinary content, and so is a newline, which advance() still counts.
    Token quoted() {
        const size_t from = i_;
        Token t = start(Tok::String);
        const char q = s_[i_];
        advance();
        while (true) {
            if (i_ >= s_.size()) {
                t.kind = Tok::Error;
                t.error = LexError::UnclosedQuote;
                // Only the opening quote is shown, since the token would otherwise run to the end
                // of the text.
                t.raw = s_.substr(from, 1);
                return t;
            }
            if (s_[i_] == q) {
                // A doubled quote stands for one: 'it''s' decodes to it's. It must be tested
                // before the closing quote is accepted.
                if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
                    t.text += q;
                    advance();
                    advance();
                    continue;
                }
                advance();
                break;
            }
            t.text += s_[i_];
            advance();
        }
        // The n must touch the quote and end there: 'a'n is a name literal, but 'a'not is the text
        // a followed by the name not.
        if (i_ < s_.size() && (s_[i_] == 'n' || s_[i_] == 'N') &&
            !(i_ + 1 < s_.size() && (is_alpha(static_cast<unsigned char>(s_[i_ + 1])) ||
                                     is_digit(static_cast<unsigned char>(s_[i_ + 1]))))) {
            t.kind = Tok::NameLiteral;
            advance();
        }
        finish(t, from);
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
        case LexError::BadCharacter:
            return "bad-character";
    }
    return "?";
}

bool parse_number_quietly(std::string_view digits, double* value) {
    // strtod needs a terminated string, and the view may be followed directly by more of the
    // submission.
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
    // Restores the caller's flags and traps without raising what happened in between, as
    // feupdateenv would.
    std::fesetenv(&saved);
    // The second test catches text with no number in it, such as an empty view. On failure *value
    // is left untouched.
    if (!finite || end == copy.c_str()) return false;
    *value = v;
    return true;
}

std::vector<Token> tokenize(std::string_view text, int first_line) {
    return Scanner(text, first_line).run();
}

std::string token_display(const Token& t) {
    if (t.kind == Tok::End) return "end of the program";
    // Cut at 40 bytes: a 50-byte token shows 40 of them and three dots.
    std::string s(t.raw.substr(0, 40));
    if (t.raw.size() > 40) s += "...";
    for (char& c : s) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        // Runs after line breaks and tabs became blanks, so those are not turned into '?'. Each
        // non-ASCII byte gives its own '?'.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return s;
}

}  // namespace pelox::host::parse
