// Templates "Vetr.Pelox.<name>" select the generic renderers; this small
// rule table turns the template variables that the procedure sends into what
// the renderers show: title lines, footnotes, hidden columns, column widths
// and header suffixes.  Every renderer applies the same rules.
#pragma once

#include <string>
#include <vector>

#include "host/output/document.h"

namespace pelox::host::output {

enum class RuleAction {
    TitleFromVar,        // the variable's text is a title line above the output
    FootnoteFromVar,     // the variable's text is a footnote below it
    FootnoteIfTrue,      // the rule's text is a footnote when the variable is true
    HideColumnIfFalse,   // a column variable that is false hides its column
    ColumnWidthFromVar,  // a column variable gives the column's least width
    HeaderSuffixFromVar, // the table variable's text follows the headers of the listed columns
};

struct TemplateRule {
    const char* template_prefix;  // "" applies to every template
    RuleAction action;
    const char* var;              // a trailing '*' matches every name with that prefix
    const char* arg;              // footnote text, or comma-separated column names
};

// The rules, in the order they apply.
const std::vector<TemplateRule>& template_rules();

struct ColumnView {
    int index = 0;           // into Table::columns and each row
    std::string header;
    int min_width = 0;
    bool numeric = false;
};

struct OutputView {
    std::vector<std::string> titles;      // from template variables
    std::vector<std::string> footnotes;
    std::vector<ColumnView> columns;      // the shown columns of a table, in order
    std::vector<bool> hidden;             // per column of a table
};

OutputView table_view(const Table& t);
OutputView matrix_view(const Matrix& m);
OutputView graph_view(const Graph& g);

// A title text as the procedure frames it (";Group 1. label;"): without the
// framing semicolons and outer blanks.
std::string clean_title(const std::string& s);

}  // namespace pelox::host::output
