// The procedure statements' dialect of the lexer.
#include "host/parse/statement_tokens.h"

#include "host/lex/one_line.h"
#include "host/lex/utf8.h"

namespace pelox::host::parse {

namespace {

// Punctuation the statements use; anything else outside names, numbers and
// quotes is a fault of the text.
constexpr lex::Dialect kStatementDialect{
    .operators = "()[]{},;=<>-+*/\\:@|.!&^~",
    .operator_pairs = {},
    .name_literals = true,
    .missing_constant = nullptr,
    .number_into_name_is_error = false,
    .unclosed_comment_is_error = true,
};

}  // namespace

std::vector<Token> tokenize(std::string_view text, int first_line) {
    std::vector<Token> out;
    const lex::EndPosition end_at = lex::scan(text, first_line, kStatementDialect, &out);
    Token end;
    end.kind = Tok::End;
    end.line = end_at.line;
    end.column = end_at.column;
    end.space_before = true;
    out.push_back(end);
    return out;
}

std::string token_display(const Token& t) {
    if (t.kind == Tok::End) return "end of the program";
    // The first 40 bytes, cut between characters.
    const size_t cut = utf8_prefix_length(t.raw, 40);
    std::string s(t.raw.substr(0, cut));
    for (char& c : s) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    // Other control characters and stray bytes are shown as the log shows
    // them ("\x00"): a NUL is then told from a "?" of the program.
    s = one_line_text(s);
    if (cut < t.raw.size()) s += "...";
    return s;
}

}  // namespace pelox::host::parse
