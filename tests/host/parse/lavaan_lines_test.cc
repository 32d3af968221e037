// lavaan model lines read back as entries of pelox statements: the user's
// names and labels kept, the first loading fixed as lavaan fixes it unless
// NA* frees it, the free loadings named, and no pelox form for a line of
// another shape.
#include "host/parse/lavaan_lines.h"

#include <gtest/gtest.h>

#include "host/parse/statement_tokens.h"

namespace pelox::test {
namespace {

using host::parse::lavaan_definition;
using host::parse::lavaan_line_in_pelox;
using host::parse::lavaan_operator_at;
using host::parse::lavaan_operator_name;
using host::parse::LavaanOperator;
using host::parse::Token;

// The tokens of a line and the index of its operator's first token.  The
// tokens view the text, which must outlive them.
struct Line {
    std::vector<Token> tokens;
    size_t op = 0;
};
Line tokens_of(std::string_view text) {
    Line l{host::parse::tokenize(text, 1), 0};
    while (l.op < l.tokens.size() && lavaan_operator_at(l.tokens, l.op) == LavaanOperator::None)
        ++l.op;
    return l;
}

// The pelox form as "statement: entries", "" for none.
std::string pelox_form(const Line& l, host::parse::LoadingNames& names) {
    const host::parse::LavaanForm f = lavaan_line_in_pelox(l.tokens, 0, l.op, names);
    return f.entries.empty() ? "" : f.statement + ": " + f.entries;
}

TEST(LavaanLines, LinesAreWrittenWithTheUsersNames) {
    const struct {
        const char* line;
        LavaanOperator op;
        const char* pelox;  // "" for a line of no pelox form
    } cases[] = {
        // The free loadings named after their place among the loadings.
        {"speed =~ x7 + x8 + x9;", LavaanOperator::Loadings,
         "path: speed ===> x7 x8 x9 = 1.0 l2 l3"},
        {"speed=~x7+x8+x9;", LavaanOperator::Loadings, "path: speed ===> x7 x8 x9 = 1.0 l2 l3"},
        {"f =~ y1;", LavaanOperator::Loadings, "path: f ===> y1 = 1.0"},
        // The user's labels kept, on any loading but the first, which lavaan fixes.
        {"visual =~ x1 + a*x2 + x3;", LavaanOperator::Loadings,
         "path: visual ===> x1 x2 x3 = 1.0 a l3"},
        {"visual =~ b*x1 + x2;", LavaanOperator::Loadings, "path: visual ===> x1 x2 = 1.0 l2"},
        // A number for a loading is kept, also a negative one.
        {"f =~ 0.5*y1 + -1*y2;", LavaanOperator::Loadings, "path: f ===> y1 y2 = 0.5 -1"},
        // NA* frees a loading and names nothing: the first is not fixed.
        {"f =~ NA*y1 + y2;", LavaanOperator::Loadings, "path: f ===> y1 y2 = l1 l2"},
        {"f =~ y2 + NA*y1 + y3;", LavaanOperator::Loadings, "path: f ===> y2 y1 y3 = 1.0 l2 l3"},
        {"f + g =~ y1;", LavaanOperator::Loadings, ""},
        {"y ~ x1 + x2;", LavaanOperator::Regression, "path: y <=== x1 x2"},
        {"y ~ b1*x1 + b2*x2;", LavaanOperator::Regression, "path: y <=== x1 x2 = b1 b2"},
        {"y ~ NA*x1 + b2*x2;", LavaanOperator::Regression, "path: y <=== x1, y <=== x2 = b2"},
        {"x4 + x5 ~ x1;", LavaanOperator::Regression, "path: x4 x5 <=== x1"},
        {"x4 + x5 ~ b*x1;", LavaanOperator::Regression, ""},
        {"y ~ 1;", LavaanOperator::Regression, "mean: y"},
        {"y ~ 1 + x;", LavaanOperator::Regression, ""},
        {"x1 ~~ x2;", LavaanOperator::Covariance, "pcov: x1 x2"},
        {"x1 ~~ c12*x2 + x3;", LavaanOperator::Covariance, "pcov: x1 x2 = c12, x1 x3"},
        {"x1 ~~ th1*x1;", LavaanOperator::Covariance, "pvar: x1 = th1"},
        {"f ~~ 1*f;", LavaanOperator::Covariance, "pvar: f = 1"},
        {"x1 ~~ NA*x1;", LavaanOperator::Covariance, "pvar: x1"},
        {"X1 ~~ x1;", LavaanOperator::Covariance, "pvar: X1"},
        {"x1 ~~ x1 + x2;", LavaanOperator::Covariance, ""},
        // start() gives a start value, and the first loading, which lavaan
        // fixes, its value; c(), values for each group, is left out.
        {"x1 ~~ start(0.5)*x2;", LavaanOperator::Covariance, "pcov: x1 x2 = (0.5)"},
        {"f =~ start(0.5)*y1 + start(-0.8)*y2 + y3;", LavaanOperator::Loadings,
         "path: f ===> y1 y2 y3 = 0.5 l2(-0.8) l3"},
        {"f =~ c(1, NA)*y1 + y2;", LavaanOperator::Loadings, "path: f ===> y1 y2 = 1.0 l2"},
        {"f =~ start(x)*y1;", LavaanOperator::Loadings, ""},
        // The right side ends at a comma, as in a PATH statement's list, and
        // at the end of a line pasted from a model string without ";", but
        // not at a line break beside a "+".
        {"visual =~ x1 + x2, textual =~ x4;", LavaanOperator::Loadings,
         "path: visual ===> x1 x2 = 1.0 l2"},
        {"visual =~ x1 + x2\n textual =~ x4;", LavaanOperator::Loadings,
         "path: visual ===> x1 x2 = 1.0 l2"},
        {"visual =~ x1 + x2 +\n x3\n textual =~ x4;", LavaanOperator::Loadings,
         "path: visual ===> x1 x2 x3 = 1.0 l2 l3"},
        {"visual =~ x1\n + x2;", LavaanOperator::Loadings, "path: visual ===> x1 x2 = 1.0 l2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Line l = tokens_of(c.line);
        ASSERT_EQ(lavaan_operator_at(l.tokens, l.op), c.op)
            << lavaan_operator_name(lavaan_operator_at(l.tokens, l.op));
        host::parse::LoadingNames names;
        EXPECT_EQ(pelox_form(l, names), c.pelox);
    }
}

// The loadings of several lines are numbered on, so that their entries
// joined in one PATH statement name no parameter twice; a name the
// submission uses is not taken.
TEST(LavaanLines, LoadingNamesAreNumberedOnAndAvoidTheSubmissionsNames) {
    host::parse::LoadingNames names;
    names.taken = [](std::string_view n) { return n == "l5" || n == "l5_2"; };
    const Line first = tokens_of("visual =~ x1 + x2 + x3;");
    const Line second = tokens_of("textual =~ x4 + x5 + x6;");
    EXPECT_EQ(pelox_form(first, names), "path: visual ===> x1 x2 x3 = 1.0 l2 l3");
    EXPECT_EQ(names.before, 3);
    EXPECT_EQ(pelox_form(second, names), "path: textual ===> x4 x5 x6 = 1.0 l5_3 l6");
    EXPECT_EQ(names.before, 6);
    // A line of no pelox form numbers nothing.
    EXPECT_EQ(pelox_form(tokens_of("f + g =~ y1;"), names), "");
    EXPECT_EQ(names.before, 6);
}

TEST(LavaanLines, OperatorsCountOnlyWrittenTogether) {
    EXPECT_EQ(lavaan_operator_at(tokens_of("y = ~ x;").tokens, 1), LavaanOperator::None);
    EXPECT_EQ(lavaan_operator_at(tokens_of("y : = x;").tokens, 1), LavaanOperator::None);
    EXPECT_EQ(lavaan_operator_at(tokens_of("y ~ ~ x;").tokens, 1), LavaanOperator::Regression);
    host::parse::LoadingNames names;
    EXPECT_EQ(pelox_form(tokens_of("y ~ x;"), names), "path: y <=== x");
    const Line l = tokens_of("y ~ x;");
    EXPECT_EQ(lavaan_line_in_pelox(l.tokens, 0, 0, names).entries, "");  // no operator there
}

// A long line is answered with the example of its kind, not a note of
// hundreds of names.
TEST(LavaanLines, ALongLineHasNoPeloxForm) {
    std::string line = "f =~ y1";
    for (int k = 2; k <= 60; ++k) line += " + y" + std::to_string(k);
    line += ";";
    host::parse::LoadingNames names;
    EXPECT_EQ(pelox_form(tokens_of(line), names), "");
}

TEST(LavaanLines, DefinedParametersKeepTheirExpression) {
    const struct {
        const char* line;
        const char* name;
        const char* expression;
    } cases[] = {
        {"ind := a*b;", "ind", "a*b"},
        {"ind:=a*b ;", "ind", "a*b"},
        {"total := c + a*b;", "total", "c + a*b"},
        {"d :=\n  l2\n  - l3;", "d", "l2   - l3"},
        {"d := ;", "", ""},
        {"d e := a;", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Line l = tokens_of(c.line);
        const auto d = lavaan_definition(l.tokens, 0, l.op);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.expression, c.expression);
    }
    std::string long_expression = "x := a1";
    for (int k = 2; k <= 40; ++k) long_expression += " + a" + std::to_string(k);
    long_expression += ";";
    const Line l = tokens_of(long_expression);
    const std::string e = lavaan_definition(l.tokens, 0, l.op).expression;
    EXPECT_EQ(e.size(), 83u);
    EXPECT_EQ(e.substr(80), "...");
}

}  // namespace
}  // namespace pelox::test
