// The lexer of the programming statements.
#include "host/program/program_lexer.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "host/program/missing_values.h"

namespace pelox::host::program {

namespace {

// Cuts a statement text into tokens in one pass from left to right, appending them to the caller's
// vector. At each position lex_statement tries the token forms in a fixed order, and that order
// settles unclear cases: a dot that starts a token begins a number when a digit follows and a
// missing value otherwise. Malformed input does not stop the scan; it becomes an Error token that
// carries the reason and the characters to show, and scanning goes on behind it. Each token
// records the line on which it starts.
bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Two-character operators first, so that "**" is not read as two "*".
constexpr std::string_view kTwoCharOps[] = {"**", "^=", "~=", "<>", "<=", ">="};
constexpr std::string_view kOneCharOps = "+-*/(),;=<>&|^~[]{}%";

Token make(Tok kind, int line, std::string text = {}) {
    Token t;
    t.kind = kind;
    t.line = line;
    t.text = std::move(text);
    return t;
}

Token error(LexError e, int line, std::string text) {
    Token t = make(Tok::Error, line, std::move(text));
    t.error = e;
    return t;
}

}  // namespace

const char* tok_name(Tok t) {
    switch (t) {
        case Tok::Name:
            return "name";
        case Tok::Number:
            return "number";
        case Tok::Missing:
            return "missing";
        case Tok::Text:
            return "text";
        case Tok::Punct:
            return "punct";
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
        case LexError::BadCharacter:
            return "bad-character";
        case LexError::UnclosedQuote:
            return "unclosed-quote";
        case LexError::BadNumber:
            return "bad-number";
        case LexError::BadMissing:
            return "bad-missing";
    }
    return "?";
}

// Only the token's own text is folded to upper case, so upper_word must already be upper case or
// its letters never match. A quoted 'DO' is no keyword, because the kind must be Name.
bool Token::is_word(std::string_view upper_word) const {
    if (kind != Tok::Name || text.size() != upper_word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper_word[i]) return false;
    }
    return true;
}

// Adds to whatever out already holds and appends no End token, so several statements can be lexed
// into one vector. Every branch moves i forward by at least one byte, which ends the loop.
void lex_statement(std::string_view s, int line, std::vector<Token>* out) {
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // Comments inside a statement.
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const size_t close = s.find("*/", i + 2);
            // A comment without its close runs to the end of the text. The newlines inside are
            // counted below, so that later tokens keep their right lines.
            const size_t end = close == std::string_view::npos ? s.size() : close + 2;
            for (size_t k = i; k < end; ++k) line += s[k] == '\n';
            i = end;
            continue;
        }
        if (name_start(c)) {
            size_t j = i;
            while (j < s.size() && name_char(s[j])) ++j;
            out->push_back(make(Tok::Name, line, std::string(s.substr(i, j - i))));
            i = j;
            continue;
        }
        if (digit(c) || (c == '.' && i + 1 < s.size() && digit(s[i + 1]))) {
            size_t j = i;
            while (j < s.size() && digit(s[j])) ++j;
            if (j < s.size() && s[j] == '.') {
                ++j;
                while (j < s.size() && digit(s[j])) ++j;
            }
            // An exponent is taken only when a digit follows the e and its optional sign. For
            // "2e+" j stays at the e, so the test below finds a glued name character and reports
            // "2e"; the "+" then becomes a token of its own.
            if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
                size_t k = j + 1;
                if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
                if (k < s.size() && digit(s[k])) {
                    j = k;
                    while (j < s.size() && digit(s[j])) ++j;
                }
            }
            const std::string spelling(s.substr(i, j - i));
            // A number glued to letters ("3x") is no number.
            if (j < s.size() && name_char(s[j])) {
                // Takes the whole run, so "3x" gives one error, not an error and then the name x.
                size_t k = j;
                while (k < s.size() && name_char(s[k])) ++k;
                out->push_back(error(LexError::BadNumber, line, std::string(s.substr(i, k - i))));
                i = k;
                continue;
            }
            const double v = std::strtod(spelling.c_str(), nullptr);
            // strtod returns infinity for 1e999, which is_missing counts as missing; without this
            // test the literal would act as a missing value in the program.
            if (is_missing(v)) {  // beyond the range of numbers
                out->push_back(error(LexError::BadNumber, line, spelling));
            } else {
                Token t = make(Tok::Number, line, spelling);
                t.number = v;
                out->push_back(std::move(t));
            }
            i = j;
            continue;
        }
        if (c == '.') {
            // ".", "._" and ".A" .. ".Z", not followed by a further name character.
            size_t j = i + 1;
            char code = '.';
            if (j < s.size() && (std::isalpha(static_cast<unsigned char>(s[j])) || s[j] == '_')) {
                code = static_cast<char>(std::toupper(static_cast<unsigned char>(s[j])));
                ++j;
                // ".a" and ".A" give the same code, but ".AB" is refused as a whole, not read as
                // .A and then the name B.
                if (j < s.size() && name_char(s[j])) {
                    size_t k = j;
                    while (k < s.size() && name_char(s[k])) ++k;
                    out->push_back(
                        error(LexError::BadMissing, line, std::string(s.substr(i, k - i))));
                    i = k;
                    continue;
                }
            }
            Token t = make(Tok::Missing, line, std::string(s.substr(i, j - i)));
            t.number = missing_of_code(code);
            out->push_back(std::move(t));
            i = j;
            continue;
        }
        if (c == '\'' || c == '"') {
            std::string text;
            size_t j = i + 1;
            // Kept because line moves on when the text spans several lines, while the token
            // reports the line of its opening quote.
            const int start_line = line;
            bool closed = false;
            while (j < s.size()) {
                if (s[j] == c) {
                    // 'it''s' becomes it's. The other kind of quote needs no doubling, because
                    // only c is tested.
                    if (j + 1 < s.size() && s[j + 1] == c) {  // a doubled quote stands for one
                        text += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                line += s[j] == '\n';
                text += s[j++];
            }
            if (!closed) {
                out->push_back(error(LexError::UnclosedQuote, start_line, std::string(1, c)));
            } else {
                Token t = make(Tok::Text, start_line, std::move(text));
                out->push_back(std::move(t));
            }
            i = j;
            continue;
        }
        bool matched = false;
        for (std::string_view op : kTwoCharOps) {
            if (s.substr(i, 2) == op) {
                out->push_back(make(Tok::Punct, line, std::string(op)));
                i += 2;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (kOneCharOps.find(c) != std::string_view::npos) {
            out->push_back(make(Tok::Punct, line, std::string(1, c)));
            ++i;
            continue;
        }
        // Any other byte (including the bytes of a multi-byte character).
        out->push_back(error(LexError::BadCharacter, line, std::string(1, c)));
        // Moves on by one byte, so a character of two bytes gives two errors.
        ++i;
    }
}

// A quoted text is shown in single quotes whichever kind the source used, and a quote inside it is
// not doubled again, so the result is for messages and not for lexing anew.
std::string token_display(const Token& t) {
    switch (t.kind) {
        case Tok::End:
            return "the end of the statements";
        case Tok::Text:
            return "'" + t.text + "'";
        default:
            return t.text;
    }
}

}  // namespace pelox::host::program
