// The programming statements' dialect of the lexer.
#include "host/program/program_tokens.h"

#include "host/program/missing_values.h"

namespace pelox::host::program {

namespace {

constexpr std::string_view kOperatorPairs[] = {"**", "^=", "~=", "<>", "<=", ">="};

constexpr lex::Dialect kProgramDialect{
    .operators = "+-*/(),;=<>&|^~[]{}%",
    .operator_pairs = kOperatorPairs,
    .name_literals = false,
    .missing_constant = &missing_of_code,
    .number_into_name_is_error = true,
    .unclosed_comment_is_error = false,
};

}  // namespace

void lex_statement(std::string_view text, int line, int column, std::vector<Token>* out) {
    const size_t first = out->size();
    lex::scan(text, line, kProgramDialect, out);
    // The scan counts columns from the start of the text; on its first line
    // the text starts where the statement does.
    for (size_t i = first; i < out->size() && (*out)[i].line == line; ++i)
        (*out)[i].column += column - 1;
}

std::string token_display(const Token& t) {
    switch (t.kind) {
        case Tok::End:
            return "the end of the statements";
        case Tok::String:
            return "'" + t.text + "'";
        default:
            return std::string(t.raw);
    }
}

}  // namespace pelox::host::program
