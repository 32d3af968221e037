// The tokens of the host's two statement languages, the procedure statements
// and the programming statements, and the one scanner that reads them both.
// Names, numbers, quoted texts, operators, blanks and comments are read
// alike; a Dialect names what a language adds (name literals, missing-value
// constants, its operators) and the faults only it has.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelox::host::lex {

enum class Tok : unsigned char {
    Name,         // letters, digits and underscores, not starting with a digit
    Number,       // digits with an optional fraction and exponent (value in `number`)
    Missing,      // ".", "._" or ".A" to ".Z" (value in `number`)
    String,       // quoted text ('...' or "...", doubled quotes inside; contents in `text`)
    NameLiteral,  // a quoted text followed by n: 'a b'n (the name in `text`)
    Punct,        // an operator or separator
    Error,        // a fault of the text itself (see LexError)
    End,
};
const char* tok_name(Tok t);

enum class LexError : unsigned char {
    None,
    UnclosedComment,
    UnclosedQuote,
    NumberRange,     // a number beyond the range of doubles
    NumberIntoName,  // a number run on into name characters: "3x"
    BadMissing,      // a missing-value constant run on into name characters: ".ab"
    BadCharacter,    // a byte that starts no token
};
const char* lex_error_name(LexError e);

struct Token {
    Tok kind = Tok::End;
    LexError error = LexError::None;
    bool space_before = false;  // blanks or a comment stand between it and the previous token
    bool integer = false;       // Number: written without point or exponent
    int line = 0;
    int column = 0;
    double number = 0;     // Number (always finite) and Missing: the value
    std::string_view raw;  // the token as written (Error: the text at fault)
    std::string text;      // String, NameLiteral: the decoded text

    bool is_punct(char c) const { return kind == Tok::Punct && raw.size() == 1 && raw[0] == c; }
    bool is_punct(std::string_view p) const { return kind == Tok::Punct && raw == p; }
    // A name equal to an upper-case word but for case.
    bool is_word(std::string_view upper_word) const;
};

// What one statement language adds to the common tokens.
struct Dialect {
    std::string_view operators;                        // the one-character operators
    std::span<const std::string_view> operator_pairs;  // two-character operators, tried first
    bool name_literals = false;                        // 'text'n is a NameLiteral
    // The value of ".", "._" and ".A" .. ".Z" by their code character ('.',
    // '_', 'A' .. 'Z'), or null when "." is an operator of the language.
    double (*missing_constant)(char code) = nullptr;
    // A number run on into name characters is a fault ("3x"); otherwise it is
    // a number followed by a name.
    bool number_into_name_is_error = false;
    // An unclosed comment is a fault; otherwise it quietly runs to the end.
    bool unclosed_comment_is_error = false;
};

// Where the scan ended: the line and column after the text.
struct EndPosition {
    int line = 0;
    int column = 0;
};

// Appends the tokens of text (its first line numbered first_line) to out.  A
// lexical fault becomes an Error token; an unclosed comment or quote ends the
// scan, since the rest of the text cannot be read.
EndPosition scan(std::string_view text, int first_line, const Dialect& dialect,
                 std::vector<Token>* out);

// Parses a decimal number without letting an overflow reach the
// floating-point trap handler; false when the value is not finite.
bool parse_number_quietly(std::string_view digits, double* value);

}  // namespace pelox::host::lex
