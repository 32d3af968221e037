// Templates "Vetr.Pelox.<name>" select the generic renderers; this small
// rule table turns the template variables that the procedure sends into what
// the renderers show: title lines, footnotes, hidden columns, column widths
// and header suffixes.  Every renderer applies the same rules.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/output/document.h"

namespace pelox::host::output {

enum class RuleAction {
    TitleFromVar,        // the variable's text is a title line above the output
    FootnoteFromVar,     // the variable's text is a footnote below it
    FootnoteIfTrue,      // the rule's text is a footnote when the variable is true
    HideColumnIfFalse,   // a column variable that is false hides its column
    ColumnWidthFromVar,  // a column variable gives the column's least width
    HideColumns,         // the listed columns are not shown (codes the reader needs no more)
    ShowColumns,       // the listed columns are shown after all (a later rule than the hiding one)
    ValueLabels,       // the column's integer codes show as texts: "code:text,code:text"
    PValueColumns,     // the listed columns are probabilities: four decimals, "<.0001" below
    BlankRepeats,      // in the listed columns a text equal to the row above's is left blank
    CountColumns,      // the listed columns hold counts: whole numbers print without decimals
    HeaderLabels,      // columns without a label of their own get these headers: "name:header,..."
    HeaderDropPrefix,  // the listed columns' headers are their names without the rule's variable
                       // text
    BracketIfTrue,     // with the table variable true, texts of the listed columns that begin
                       // with the rule's prefix show in brackets: "Parameter:_Add"
};

struct TemplateRule {
    const char* template_prefix;  // "" applies to every template
    RuleAction action;
    const char* var;  // a trailing '*' matches every name with that prefix
    const char* arg;  // footnote text, or comma-separated column names
};

// The rules, in the order they apply.
std::span<const TemplateRule> template_rules();

struct ColumnView {
    int index = 0;  // into Table::columns and each row
    std::string header;
    int min_width = 0;
    bool numeric = false;
    const char* value_labels = nullptr;  // "code:text,..." of a ValueLabels rule
    bool pvalue = false;                 // shown as a probability
    std::string bracket_prefix;          // texts beginning with it show in brackets
    bool blank_repeats = false;          // a text equal to the row above's is left blank
    bool count = false;                  // whole numbers print without decimals
};

// Appends a cell as a column of the view shows it: its code's text, or the
// value.
void append_view_cell_text(std::string& out, const ColumnView& c, const Value& v, int column_type);

struct OutputView {
    std::vector<std::string> titles;  // from template variables
    std::vector<std::string> footnotes;
    std::vector<ColumnView> columns;   // the shown columns of a table, in order
    std::vector<bool> hidden;          // per column of a table
    std::vector<const Layer*> layers;  // the shown layers of a matrix, in order
    // A footnote of the template says what each cell of the layers holds, so
    // the renderers add no note of their own on the layers' order.
    bool layers_explained = false;
};

OutputView table_view(const Table& t);
// A matrix's view shows its value layer and every layer meant to be read:
// the confidence limits print once, as their texts "LS" ("(lower,") and
// "US" ("upper)"), and only when the template variables print5 and print7
// (the limits are printed) are true or not given; the numeric "L" and "U"
// layers carry the same limits for the reports (JSON) and never print.
OutputView matrix_view(const Matrix& m);
// A cell of a shown matrix layer as the renderers print it: the layer of
// probabilities ("P") with four decimals and "<.0001" below, as the
// probability columns of tables; every other layer as it is.
std::string matrix_cell_text(const Layer& l, int i, int j);
OutputView graph_view(const Graph& g);
// The texts of the shown cells of every row, repeats blanked where a rule
// says: one buffer for the whole table rather than a string per cell.
class RowsText {
  public:
    size_t rows() const { return rows_; }
    size_t columns() const { return columns_; }
    std::string_view cell(size_t row, size_t column) const {
        const size_t k = row * columns_ + column;
        const size_t begin = k == 0 ? 0 : ends_[k - 1];
        return std::string_view(text_).substr(begin, ends_[k] - begin);
    }

  private:
    friend RowsText view_rows_text(const Table& t, const OutputView& view);
    size_t rows_ = 0;
    size_t columns_ = 0;
    std::string text_;          // the cells' texts one after another
    std::vector<size_t> ends_;  // where each cell's text ends, row by row
};
RowsText view_rows_text(const Table& t, const OutputView& view);

// A title text as the procedure frames it (";Group 1. label;"): without the
// framing semicolons and outer blanks.
std::string clean_title(const std::string& s);

}  // namespace pelox::host::output
