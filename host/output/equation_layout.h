// The estimated equations of a LINEQS model read as equations: one line
// "x2 = 0.5535*Fvisual + 1.0000*e2" per row, and under each coefficient its
// standard error with the parameter's name, t value and p value (and the
// confidence limits when they are shown).  The table keeps its columns, one
// group per term, for the reports that read cells (JSON); only the listing
// and the HTML report lay its rows out so.
#pragma once

#include <string>
#include <vector>

#include "host/output/document.h"
#include "host/output/template_rules.h"

namespace pelox::host::output {

// Whether the table is one of estimated equations.
bool equation_layout(const Table& t);

// The lines of the table's rows, an empty line between two equations; the
// cells as the view shows them (hidden columns left out, p values formatted).
std::vector<std::string> equation_lines(const Table& t, const OutputView& view,
                                        const RowsText& texts);

}  // namespace pelox::host::output
