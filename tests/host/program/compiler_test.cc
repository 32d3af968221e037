// Compiling the programming statements: symbol flags and types, statements
// refused because they would reach beyond the computation, syntax and type
// errors, and the symbol check that tells the module about undefined symbols.
#include <cmath>
#include <string>
#include <vector>

#include "host/program/program_parser.h"
#include "tests/host/program/program_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using ProgramCompilerTest = ProgramTest;

TEST_F(ProgramCompilerTest, AssignedAndReadFlagsTypesAndLookUp) {
    open({"b4 = k*b2;", "t = exp(b2)/(1+k**2);", "s = 'label';",
          "if s = 'x' then c = 1; else c = 2;"});
    struct Want {
        const char* name;
        uint8_t flags;
        char type;
    };
    const Want wants[] = {
        {"b4", PGMFLAG_ASSIGNED, PGMTYPE_NUMERIC},
        {"t", PGMFLAG_ASSIGNED, PGMTYPE_NUMERIC},
        {"k", PGMFLAG_READ, PGMTYPE_NUMERIC},
        {"b2", PGMFLAG_READ, PGMTYPE_NUMERIC},
        {"s", PGMFLAG_ASSIGNED | PGMFLAG_READ, PGMTYPE_CHARACTER},
        {"c", PGMFLAG_ASSIGNED, PGMTYPE_NUMERIC},
    };
    for (const Want& w : wants) {
        PGMSYMBOL* s = sym(w.name);
        ASSERT_NE(s, nullptr) << w.name;
        EXPECT_EQ(s->flags, w.flags) << w.name;
        EXPECT_EQ(s->type, w.type) << w.name;
        EXPECT_EQ(s->role, PGMROLE_NONE);
        EXPECT_EQ(s->kind, PGMKIND_STATEMENT);
        EXPECT_EQ(s->binding, 0);
        EXPECT_EQ(name(s), w.name) << "the name as written";
    }
    // Names compare in any case with trailing blanks ignored; functions are no symbols.
    EXPECT_EQ(host_find_program_symbol("B4  ", 4, session_), sym("b4"));
    EXPECT_EQ(sym("exp"), nullptr);
    EXPECT_EQ(sym("b"), nullptr) << "no prefix matching";
    EXPECT_TRUE(messages().empty()) << log_text();
}

// Statements outside the language are refused, whatever their place; the
// step then ends through the symbol check's count.
TEST_F(ProgramCompilerTest, StatementsReachingFilesRoutinesOrTheSystemAreRefused) {
    const std::pair<const char*, int> cases[] = {
        {"if a > 0 then put x;", 3950},
        {"if a > 0 then file 'out.txt';", 3950},
        {"if a then call system('rm');", 3950},
        {"if a then link there;", 3950},
        {"if a then include 'part.txt';", 3950},
        {"%include 'other.txt';", 3950},
        {"do; infile 'x'; end;", 3950},
        {"if a then x 'ls';", 3950},
        {"y = system('ls');", 3953},
        {"y = fileexist('a');", 3953},
        {"y[1] = 2;", 3961},
        {"if a then print y;", 3951},
    };
    for (const auto& [text, number] : cases) {
        open({text, "z = 1;"});
        int32_t unresolved = 0, unused = 0;
        EXPECT_EQ(host_check_program_symbols(1, &unresolved, &unused, 0, session_), 0);
        EXPECT_GE(unresolved, 1) << text;
        EXPECT_TRUE(logged(number)) << text << "\n" << log_text();
        EXPECT_TRUE(logged(3969)) << text;
        EXPECT_EQ(host_prepare_program_code(0, nullptr, 0, session_), 1) << text;
        EXPECT_EQ(host_complete_program_code(session_), 1);
        EXPECT_EQ(run(), PGMRUN_FATAL) << text;
        ASSERT_NE(sym("z"), nullptr);
        EXPECT_TRUE(std::isnan(*sym("z")->value)) << "nothing ran";
    }
}

TEST_F(ProgramCompilerTest, SyntaxAndTypeErrorsAreReportedAndTheRestIsRead) {
    std::string deep = "x = ";
    for (int i = 0; i < 100; ++i) deep += "(";
    deep += "1";
    for (int i = 0; i < 100; ++i) deep += ")";
    deep += ";";
    std::string nested;
    for (int i = 0; i < 100; ++i) nested += "if a then ";
    nested += "x = 1;";
    // Chains that the parser reads with a loop but that build trees one
    // level deeper per operator: refused at one level beyond the limit.
    const auto chain = [](int terms, const char* op) {
        std::string t = "a";
        for (int i = 1; i < terms; ++i) t += std::string(" ") + op + " a";
        return t;
    };
    const int over = host::program::kMaxExpressionHeight + 1;
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"x = 1 +;"}, 3952},
        {{"x = (1;"}, 3952},
        {{"if a x = 1;"}, 3952},
        {{"do i = 1 too 3;", "end;"}, 3952},
        {{"do;", "x = 1;"}, 3959},
        {{"end;"}, 3958},
        {{"else x = 1;"}, 3957},
        {{"x = a < b < c;"}, 3967},
        {{"x = log(1, 2);"}, 3954},
        {{"x = min(1);"}, 3954},
        {{"s = 'a';", "x = s + 1;"}, 3955},
        {{"s = 'a';", "x = log(s);"}, 3955},
        // The character type follows copies in any order of the statements.
        {{"u = t;", "t = s;", "x = u + 1;", "s = 'a';"}, 3955},
        {{"s = 'a';", "s = 1;"}, 3956},
        {{"s = 'a';", "do s = 1 to 2; end;"}, 3956},
        {{"x = 'a' = 1;"}, 3968},
        {{"and = 1;"}, 3962},
        {{"x = or + 1;"}, 3962},
        {{"abcdefghijabcdefghijabcdefghijabc = 1;"}, 3960},
        {{"x = 3y;"}, 3963},
        {{"x = 1e999;"}, 3963},
        {{"x = .ab;"}, 3963},
        {{"x = 1 # 2;"}, 3965},
        {{deep}, 3966},
        {{nested}, 3966},
        {{"x = " + chain(50000, "+") + ";"}, 8300},
        {{"x = " + chain(over, "*") + ";"}, 8300},
        {{"x = min(1, " + chain(over, "-") + ");"}, 8300},
        {{"if " + chain(over, "or") + " then x = 1;"}, 8300},
        {{"do i = 1 to " + chain(over, "/") + ";", "end;"}, 8300},
    };
    for (const auto& [texts, number] : cases) {
        std::vector<std::string> program = texts;
        program.push_back("ok = 2;");
        open(program);
        PGMSYMBOL* ok = sym("ok");
        ASSERT_NE(ok, nullptr) << texts.front() << ": the statements after an error are still read";
        EXPECT_EQ(ok->flags, PGMFLAG_ASSIGNED);
        EXPECT_TRUE(logged(number)) << texts.front() << "\n" << log_text();
        int32_t unresolved = 0, unused = 0;
        host_check_program_symbols(0, &unresolved, &unused, 0, session_);
        EXPECT_GE(unresolved, 1) << texts.front();
    }
    // A character of more than one byte is named whole, with its code point.
    open({"x = 1 \xE2\x80\x94 2;"});
    (void)sym("x");  // the statements are read at the first look-up
    const auto& logged_messages = host_.log().messages();
    const auto bad = std::find_if(logged_messages.rbegin(), logged_messages.rend(),
                                  [](const auto& m) { return m.number == 3965; });
    ASSERT_NE(bad, logged_messages.rend()) << log_text();
    ASSERT_EQ(bad->args.size(), 3u);
    EXPECT_EQ(bad->args[1], "\xE2\x80\x94");
    EXPECT_EQ(bad->args[2], "U+2014");
}

// A symbol read and never given a value is counted by the check (the
// module then ends the step with its message); one the module binds is not.
TEST_F(ProgramCompilerTest, UndefinedSymbolsAreCountedUntilBound) {
    open({"y = a + z;", "w = 2;", "v = y;"});
    double cell = 1;
    bind("a", &cell);
    int32_t unresolved = 0, unused = 0;
    EXPECT_EQ(host_check_program_symbols(1, &unresolved, &unused, 0, session_), 0);
    EXPECT_EQ(unresolved, 1);
    EXPECT_EQ(unused, 2) << "w and v are assigned and never used";
    ASSERT_EQ(host_.log().messages().size(), 3u) << log_text();
    EXPECT_EQ(host_.log().messages()[0].number, 3970);
    EXPECT_EQ(host_.log().messages()[0].args[0], "z");

    // Bound by the module, or given a role, a symbol is of use.
    bind("z", &cell);
    sym("w")->role = PGMROLE_FUNCTION;
    sym("v")->marks |= PGMMARK_LISTED;
    host_check_program_symbols(0, &unresolved, &unused, 0, session_);
    EXPECT_EQ(unresolved, 0);
    EXPECT_EQ(unused, 0);
}

TEST_F(ProgramCompilerTest, EmptyProgramHasNoSymbols) {
    open({});
    EXPECT_EQ(sym("x"), nullptr);
    PGMSYMLIST list{};
    EXPECT_EQ(host_list_program_symbols(&list, PGMROLE_NONE, -1, session_), 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(host_free_symbol_list(&list, session_), 0);
    complete();
    EXPECT_EQ(run(1), PGMRUN_DONE);
}

}  // namespace
}  // namespace pelox::test
