// The tokens of a submission: names, numbers, quoted texts, name literals and
// one-character punctuation, with their line and column.  Comments are
// skipped here; "* ...;" comment statements are the parser's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelox::host::parse {

enum class Tok : unsigned char {
    Name,         // letters, digits and underscores, not starting with a digit
    Number,       // digits with an optional fraction and exponent
    String,       // quoted text ('...' or "...", doubled quotes inside)
    NameLiteral,  // a quoted text followed by n: 'a b'n
    Punct,        // one character of punctuation
    Error,        // a fault of the text itself (see LexError)
    End,
};
const char* tok_name(Tok t);

enum class LexError : unsigned char {
    None,
    UnclosedComment,
    UnclosedQuote,
    NumberRange,   // a number beyond the range of doubles
    BadCharacter,  // a byte that starts no token
};

const char* lex_error_name(LexError e);

struct Token {
    Tok kind = Tok::End;
    char punct = 0;             // Punct: the character
    bool space_before = false;  // blanks or a comment stand between it and the previous token
    bool integer = false;       // Number: written without point or exponent
    LexError error = LexError::None;
    int line = 0;
    int column = 0;
    double number = 0;     // Number: its value (always finite)
    std::string_view raw;  // the token's text in the submission
    std::string text;      // String, NameLiteral: the decoded text
};

// Splits text into tokens; line numbers start at first_line.  The last token
// is End.  A lexical fault becomes one Error token and ends the list when the
// rest of the text cannot be read (an unclosed comment or quote).
std::vector<Token> tokenize(std::string_view text, int first_line);

// The token as it appears, for messages ("end of the program" for End).
std::string token_display(const Token& t);

// Parses a decimal number without letting an overflow reach the
// floating-point trap handler; false when the value is not finite.
bool parse_number_quietly(std::string_view digits, double* value);

}  // namespace pelox::host::parse
