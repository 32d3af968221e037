// The procedure statements' tokens: the common ones, with name literals
// ('a b'n) and "." as punctuation; an unclosed comment is a fault.  "* ...;"
// comment statements are the parser's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/lex/lexer.h"

namespace pelox::host::parse {

using lex::LexError;
using lex::Tok;
using lex::Token;

// Splits a submission into tokens; line numbers start at first_line.  The
// last token is End.
std::vector<Token> tokenize(std::string_view text, int first_line);

// The token as it appears, for messages ("end of the program" for End).
std::string token_display(const Token& t);

}  // namespace pelox::host::parse
