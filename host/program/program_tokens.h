// The programming statements' tokens: the common ones, with the
// missing-value constants ".", "._" and ".A" to ".Z" and the two-character
// operators (** ^= ~= <> <= >=); a number or missing value run on into a
// name is a fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/lex/lexer.h"

namespace pelox::host::program {

using lex::LexError;
using lex::Tok;
using lex::Token;

// Splits one statement's text (starting on `line` at `column`) into tokens
// and appends them to `out`.
void lex_statement(std::string_view text, int line, int column, std::vector<Token>* out);

// The token as it appears in a message.
std::string token_display(const Token& t);

}  // namespace pelox::host::program
