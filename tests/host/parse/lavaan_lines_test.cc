// lavaan model lines read back as pelox statements: the user's names and
// labels kept, the first loading fixed as lavaan fixes it, and no pelox form
// for a line of another shape.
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

TEST(LavaanLines, LinesAreWrittenWithTheUsersNames) {
    const struct {
        const char* line;
        LavaanOperator op;
        const char* pelox;  // "" for a line of no pelox form
    } cases[] = {
        {"speed =~ x7 + x8 + x9;", LavaanOperator::Loadings, "path speed ===> x7 x8 x9 = 1.0;"},
        {"speed=~x7+x8+x9;", LavaanOperator::Loadings, "path speed ===> x7 x8 x9 = 1.0;"},
        {"f =~ y1;", LavaanOperator::Loadings, "path f ===> y1 = 1.0;"},
        // Labels on every loading but the first, which lavaan fixes.
        {"visual =~ x1 + l2*x2 + l3*x3;", LavaanOperator::Loadings,
         "path visual ===> x1 x2 x3 = 1.0 l2 l3;"},
        // A label after a free loading: one path each.
        {"visual =~ x1 + x2 + l3*x3;", LavaanOperator::Loadings,
         "path visual ===> x1 = 1.0, visual ===> x2, visual ===> x3 = l3;"},
        // A number for the first loading is kept, also a negative one.
        {"f =~ 0.5*y1 + -1*y2;", LavaanOperator::Loadings, "path f ===> y1 y2 = 0.5 -1;"},
        // NA* frees the first loading and a label alone does not: no pelox form.
        {"f =~ NA*y1 + y2;", LavaanOperator::Loadings, ""},
        {"f + g =~ y1;", LavaanOperator::Loadings, ""},
        {"y ~ x1 + x2;", LavaanOperator::Regression, "path y <=== x1 x2;"},
        {"y ~ b1*x1 + b2*x2;", LavaanOperator::Regression, "path y <=== x1 x2 = b1 b2;"},
        {"x4 + x5 ~ x1;", LavaanOperator::Regression, "path x4 x5 <=== x1;"},
        {"x4 + x5 ~ b*x1;", LavaanOperator::Regression, ""},
        {"y ~ 1;", LavaanOperator::Regression, "mean y;"},
        {"y ~ 1 + x;", LavaanOperator::Regression, ""},
        {"x1 ~~ x2;", LavaanOperator::Covariance, "pcov x1 x2;"},
        {"x1 ~~ c12*x2 + x3;", LavaanOperator::Covariance, "pcov x1 x2 = c12, x1 x3;"},
        {"x1 ~~ th1*x1;", LavaanOperator::Covariance, "pvar x1 = th1;"},
        {"X1 ~~ x1;", LavaanOperator::Covariance, "pvar X1;"},
        {"x1 ~~ x1 + x2;", LavaanOperator::Covariance, ""},
        {"x1 ~~ start(0.5)*x2;", LavaanOperator::Covariance, ""},
        // The right side ends at a comma, as in a PATH statement's list, and
        // at the end of a line pasted from a model string without ";", but
        // not at a line break beside a "+".
        {"visual =~ x1 + x2, textual =~ x4;", LavaanOperator::Loadings,
         "path visual ===> x1 x2 = 1.0;"},
        {"visual =~ x1 + x2\n textual =~ x4;", LavaanOperator::Loadings,
         "path visual ===> x1 x2 = 1.0;"},
        {"visual =~ x1 + x2 +\n x3\n textual =~ x4;", LavaanOperator::Loadings,
         "path visual ===> x1 x2 x3 = 1.0;"},
        {"visual =~ x1\n + x2;", LavaanOperator::Loadings, "path visual ===> x1 x2 = 1.0;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Line l = tokens_of(c.line);
        ASSERT_EQ(lavaan_operator_at(l.tokens, l.op), c.op)
            << lavaan_operator_name(lavaan_operator_at(l.tokens, l.op));
        EXPECT_EQ(lavaan_line_in_pelox(l.tokens, 0, l.op), c.pelox);
    }
}

TEST(LavaanLines, OperatorsCountOnlyWrittenTogether) {
    EXPECT_EQ(lavaan_operator_at(tokens_of("y = ~ x;").tokens, 1), LavaanOperator::None);
    EXPECT_EQ(lavaan_operator_at(tokens_of("y : = x;").tokens, 1), LavaanOperator::None);
    EXPECT_EQ(lavaan_operator_at(tokens_of("y ~ ~ x;").tokens, 1), LavaanOperator::Regression);
    const Line l = tokens_of("y ~ x;");
    EXPECT_EQ(lavaan_line_in_pelox(l.tokens, 0, l.op), "path y <=== x;");
    EXPECT_EQ(lavaan_line_in_pelox(l.tokens, 0, 0), "");  // no operator there
}

// A long line is answered with the example of its kind, not a note of
// hundreds of names.
TEST(LavaanLines, ALongLineHasNoPeloxForm) {
    std::string line = "f =~ y1";
    for (int k = 2; k <= 60; ++k) line += " + y" + std::to_string(k);
    line += ";";
    const Line l = tokens_of(line);
    EXPECT_EQ(lavaan_line_in_pelox(l.tokens, 0, l.op), "");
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
