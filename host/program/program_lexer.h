// Tokens of the programming statements: names, numbers, missing-value and
// character constants, operators; each with the line it stands on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelox::host::program {

enum class Tok : unsigned char {
    Name,     // letters, digits and underscores, not starting with a digit
    Number,   // a number (value in `number`)
    Missing,  // ".", "._" or ".A" to ".Z" (value in `number`)
    Text,     // a quoted character constant (contents in `text`)
    Punct,    // an operator or separator (spelling in `text`)
    Error,    // a character or construct that cannot stand here (what, in `text`)
    End,
};
const char* tok_name(Tok t);

// Why a token is an Error token.
enum class LexError : unsigned char { None, BadCharacter, UnclosedQuote, BadNumber, BadMissing };
const char* lex_error_name(LexError e);

struct Token {
    Tok kind = Tok::End;
    LexError error = LexError::None;
    int line = 0;
    std::string text;  // the name as written, the quoted contents, the operator
    double number = 0;

    bool is_punct(std::string_view p) const { return kind == Tok::Punct && text == p; }
    // Case-insensitive comparison with an upper-case word.
    bool is_word(std::string_view upper_word) const;
};

// Splits one statement's text (starting on `line`) into tokens and appends
// them to `out`.  Numbers are converted without raising floating-point flags
// the caller cares about: the caller holds the flags masked.
void lex_statement(std::string_view text, int line, std::vector<Token>* out);

// The token as it appears in a message.
std::string token_display(const Token& t);

}  // namespace pelox::host::program
