// The one scanner under both statement languages: the same text read as
// procedure statements and as programming statements, so that a change made
// for one language shows at once where it reaches the other.
#include "host/lex/lexer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "host/missing_values.h"
#include "host/parse/statement_tokens.h"
#include "host/program/program_tokens.h"

namespace pelox::host::lex {
namespace {

// The tokens as "kind raw" (an Error token: "error <fault> raw"), joined by "|".
std::string shown(const std::vector<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens) {
        if (t.kind == Tok::End) continue;
        if (!s.empty()) s += "|";
        s += tok_name(t.kind);
        if (t.kind == Tok::Error) s += std::string(" ") + lex_error_name(t.error);
        s += " " + std::string(t.raw);
    }
    return s;
}

std::string as_statements(std::string_view text) { return shown(parse::tokenize(text, 1)); }

std::string as_program(std::string_view text) {
    std::vector<Token> tokens;
    program::lex_statement(text, 1, 1, &tokens);
    return shown(tokens);
}

struct DialectCase {
    const char* text;
    const char* statements;
    const char* program;
};

TEST(Lexer, EachLanguageReadsWhatItAdds) {
    const DialectCase cases[] = {
        {"x1 _y 2.5e-3", "name x1|name _y|number 2.5e-3", "name x1|name _y|number 2.5e-3"},
        // A number run on into letters: two tokens in statements, a fault in programs.
        {"3x", "number 3|name x", "error number-into-name 3x"},
        {"2e+", "number 2|name e|punctuation +", "error number-into-name 2e|punctuation +"},
        {"1e999", "error number-range 1e999", "error number-range 1e999"},
        // Missing-value constants are the programs'; in statements "." is punctuation.
        {".a ._ .", "punctuation .|name a|punctuation .|name _|punctuation .",
         "missing value .a|missing value ._|missing value ."},
        {".ab", "punctuation .|name ab", "error bad-missing .ab"},
        {".5", "number .5", "number .5"},
        // Name literals are the statements'.
        {"'it''s'n", "name literal 'it''s'n", "quoted text 'it''s'|name n"},
        {"'a'n1", "quoted text 'a'|name n1", "quoted text 'a'|name n1"},
        // Two-character operators are the programs'.
        {"a**b<>c", "name a|punctuation *|punctuation *|name b|punctuation <|punctuation >|name c",
         "name a|punctuation **|name b|punctuation <>|name c"},
        {"% @", "error bad-character %|punctuation @", "punctuation %|error bad-character @"},
        {"x /* c */ y", "name x|name y", "name x|name y"},
        // An unclosed comment is a fault of a statement; in a program it runs to the end.
        {"x /* open", "name x|error unclosed-comment /*", "name x"},
        {"x 'open", "name x|error unclosed-quote '", "name x|error unclosed-quote '"},
        // A character of more than one byte is one fault, a byte that is
        // no UTF-8 one of its own.
        {"\xC3\xA9", "error bad-character \xC3\xA9", "error bad-character \xC3\xA9"},
        {"\xE2\x80\x94\xFF", "error bad-character \xE2\x80\x94|error bad-character \xFF",
         "error bad-character \xE2\x80\x94|error bad-character \xFF"},
    };
    for (const DialectCase& c : cases) {
        EXPECT_EQ(as_statements(c.text), c.statements) << c.text;
        EXPECT_EQ(as_program(c.text), c.program) << c.text;
    }
}

TEST(Lexer, TokensKnowTheirPlaceValueAndText) {
    const std::vector<Token> t = parse::tokenize("a\n  'x''y'/*\n*/7 .", 3);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].line, 3);
    EXPECT_EQ(t[0].column, 1);
    EXPECT_TRUE(t[0].space_before);
    EXPECT_EQ(t[1].line, 4);
    EXPECT_EQ(t[1].column, 3);
    EXPECT_EQ(t[1].text, "x'y");
    // A comment separates like a blank.
    EXPECT_EQ(t[2].line, 5);
    EXPECT_EQ(t[2].column, 3);
    EXPECT_TRUE(t[2].space_before);
    EXPECT_TRUE(t[2].integer);
    EXPECT_EQ(t[2].number, 7);
    EXPECT_EQ(t[4].kind, Tok::End);
    EXPECT_EQ(t[4].line, 5);
    EXPECT_EQ(t[4].column, 6);

    std::vector<Token> p;
    program::lex_statement("._ .z 0.25", 1, 1, &p);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(std::bit_cast<uint64_t>(p[0].number), kMissingUnderscoreBits);
    EXPECT_EQ(std::bit_cast<uint64_t>(p[1].number), missing_letter_bits('Z'));
    EXPECT_EQ(p[2].number, 0.25);
    EXPECT_FALSE(p[2].integer);
}

}  // namespace
}  // namespace pelox::host::lex
