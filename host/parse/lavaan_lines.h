// Lines of lavaan's model syntax typed where pelox expects its own: the
// operator found, and the line written back in pelox's statements with the
// user's own names, for the note that follows the syntax error.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "host/parse/statement_tokens.h"

namespace pelox::host::parse {

enum class LavaanOperator : unsigned char {
    None,
    Loadings,    // =~
    Covariance,  // ~~
    Regression,  // ~
    Defined,     // :=
};
const char* lavaan_operator_name(LavaanOperator op);

// The lavaan operator whose first character is tokens[at]: "=" "~" and "~"
// "~" count only written together; ":=" too.
LavaanOperator lavaan_operator_at(std::span<const Token> tokens, size_t at);

// The same operator starting one token before `at` when tokens[at] is its
// second character ("~" after "=", "~" after "~", "=" after ":"); else at.
size_t lavaan_operator_start(std::span<const Token> tokens, size_t at);

// The pelox form of a lavaan line: the statement that takes it ("path",
// "pvar", "pcov" or "mean") and its entries, to be joined with the entries
// of the model's other lines in that one statement.
struct LavaanForm {
    std::string statement;
    std::string entries;     // "" when the line has no pelox form
    bool per_group = false;  // a c() modifier, values for each group, left out
};

// How the free loadings of =~ lines are named: after their place among the
// loadings of the submission's lavaan lines (`before` of them come first;
// each line read adds its own), the name taken when `taken` says the
// submission uses it already.
struct LoadingNames {
    int before = 0;
    std::function<bool(std::string_view)> taken;
};

// `left` is the first token of the line's left side, `op` the first token
// of its operator; the right side runs to the first ";" or ",", or to the
// end of the line as lavaan reads it (a line break that neither follows nor
// precedes a "+").  The line is read when its sides are names joined by
// "+", each name on the right optionally preceded by a label, a number or
// NA and "*"; then
//   F =~ x1 + l2*x2 + x3    ->  path  F ===> x1 x2 x3 = 1.0 l2 l3
//   F =~ NA*x1 + x2         ->  path  F ===> x1 x2 = l1 l2
//   y ~ x1 + x2             ->  path  y <=== x1 x2
//   y ~ 1                   ->  mean  y
//   a ~~ b                  ->  pcov  a b;    a ~~ a  ->  pvar a
// A start(v)* modifier gives the parameter the start value v (l2(0.5), or
// (0.5) alone where no name is given), and the first loading, which lavaan
// fixes, the value v; a c(...)* modifier, values for each group, is left
// out and said so.
// (the loadings' names as `names` makes them).  Returns no entries when the
// line is not of these forms or its pelox form would be too long to show in
// a note.
LavaanForm lavaan_line_in_pelox(std::span<const Token> tokens, size_t left, size_t op,
                                LoadingNames& names);

// The name and the expression of a ":=" line, the expression as written
// up to the ";" with line breaks made blanks and a long one cut ("...");
// the name is empty when the left side is not one name or nothing follows.
struct LavaanDefinition {
    std::string name;
    std::string expression;
};
LavaanDefinition lavaan_definition(std::span<const Token> tokens, size_t left, size_t op);

}  // namespace pelox::host::parse
