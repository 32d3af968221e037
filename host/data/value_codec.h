// Numeric cells as text and back: numbers in shortest round-trip form, the
// ordinary and special missing values as ".", "._" and ".A" to ".Z".
#pragma once

#include <string>
#include <string_view>

namespace pelox::host::data {

// Parses a numeric cell (blanks around it ignored).  An empty cell and "."
// give the ordinary missing value; "._" and ".A" .. ".Z" (either case) give
// their special missing values, bit for bit.  Returns false when the text is
// not a number or a missing code; infinities and NaN written as text are not
// numbers.
bool parse_numeric_cell(std::string_view text, double* value);

// What a cell's text is as a number.  Besides the codes above, "NA" (either
// case) is the ordinary missing value and a number too small for a double
// (1e-400) reads as 0.  kNotFinite: the text is written as a number but is
// not a finite double (1e400, Inf, -Inf, NaN); kNotNumber: any other text.
enum class CellKind { kNumber, kNotFinite, kNotNumber };
CellKind classify_numeric_cell(std::string_view text, double* value);

// The cell text of a value: the shortest text that reads back to the same
// bits, or the code of a missing value.  A value whose exponent bits are all
// ones but which is not one of the missing codes is written as ".".
std::string format_numeric_cell(double value);

// The missing code of a value: 0 for a number, '.' for the ordinary missing
// value, '_' for ._ and 'A' .. 'Z' for the letters (also for an exponent of
// all ones that carries no exact code: '.').
char missing_code(double value);

// Total order of numeric BY values: the missing values first in the order
// _ . A .. Z, then the numbers; -0 equals 0.  Returns <0, 0 or >0.
int compare_numeric_values(double a, double b);

}  // namespace pelox::host::data
