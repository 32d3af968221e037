/*
 * Lays out variable names and labels as blocks of equal-width cells and adds them, with other
 * common attributes, to the attribute lists of matrix outputs. The length functions measure text
 * without its padding. group_matrix_labels uses them to find the cell widths and then to fill the
 * cells. The resulting blocks and widths are what add_symmetric_matrix_body expects, so a width
 * must travel with the block it was used for.
 */
#include "output/diagnostics/matrix_labels.h"

#include <algorithm>
#include <cstring>

#include "core/text/text_utils.h"

using pelox::core::out_attr_literal;
using pelox::core::trimmed_length;

namespace pelox::output {

int variable_name_length(const NAMEREF& n) {
    return n.name == nullptr ? 0 : trimmed_length(n.name, n.length);
}

int variable_label_length(const GROUPVARINFO* info) {
    return info == nullptr || info->label == nullptr
               ? 0
               : trimmed_length(info->label, info->label_length);
}

namespace {

// Cell k starts at k * width, so with a width of 8 cell 2 begins at byte 16. Longer text is cut at
// the cell's edge, and shorter text leaves the blanks already there. No null is written.
void put(std::vector<char>& buffer, int width, int k, const char* text, int length) {
    if (width <= 0 || text == nullptr || length <= 0) return;
    std::memcpy(buffer.data() + static_cast<size_t>(k) * width, text,
                static_cast<size_t>(std::min(length, width)));
}

}  // namespace

MatrixLabels group_matrix_labels(const GROUPREC& g, const char* extra_name, int min_name_width) {
    MatrixLabels out;
    // Without a variable list p is 0, and the result holds the extra name alone or nothing.
    const int p = g.var_list != nullptr ? g.nvar : 0;
    out.count = p + (extra_name != nullptr ? 1 : 0);
    out.name_width = min_name_width;
    for (int i = 0; i < p; ++i) {
        out.name_width = std::max(out.name_width, variable_name_length(g.var_list[i]));
        if (g.var_info != nullptr)
            out.label_width = std::max(out.label_width, variable_label_length(&g.var_info[i]));
    }
    if (extra_name != nullptr)
        out.name_width = std::max(out.name_width, static_cast<int>(std::strlen(extra_name)));
    // Both widths must be final here, since they set the block sizes and the cell offsets. The
    // extra name gets a cell in both blocks, but its label cell stays blank.
    out.names.assign(static_cast<size_t>(out.count) * out.name_width, ' ');
    out.labels.assign(static_cast<size_t>(out.count) * out.label_width, ' ');
    for (int i = 0; i < p; ++i) {
        put(out.names, out.name_width, i, g.var_list[i].name, variable_name_length(g.var_list[i]));
        if (g.var_info != nullptr)
            put(out.labels, out.label_width, i, g.var_info[i].label,
                variable_label_length(&g.var_info[i]));
    }
    if (extra_name != nullptr)
        put(out.names, out.name_width, p, extra_name, static_cast<int>(std::strlen(extra_name)));
    return out;
}

void add_group_by_line(std::vector<OUTATTR>& a, const GROUPREC& g) {
    // A group without a positive number adds nothing to the list.
    if (g.number <= 0) return;
    a.push_back(out_attr_literal(OUTATTR_BY_NAME, "Group"));
    a.push_back(out_attr_double(OUTATTR_BY_VALUE, static_cast<double>(g.number)));
}

// One set of names labels both rows and columns, as the matrix is symmetric. Names and labels need
// order cells each, of the given widths. The attributes are built from raw pointers, so callers
// should keep the data and both vectors unchanged until the list is sent.
void add_symmetric_matrix_body(std::vector<OUTATTR>& a, const double* packed, int order,
                               const std::vector<char>& names, int name_width,
                               const std::vector<char>& labels, int label_width) {
    a.push_back(out_attr_doubles(OUTATTR_MATRIX_DATA, packed));
    a.push_back(out_attr_int(OUTATTR_NROWS, order));
    a.push_back(out_attr_int(OUTATTR_NCOLS, order));
    a.push_back(out_attr_chars(OUTATTR_ROW_LABELS, names.data()));
    a.push_back(out_attr_int(OUTATTR_ROW_LABEL_WIDTH, name_width));
    a.push_back(out_attr_chars(OUTATTR_COL_LABELS, names.data()));
    a.push_back(out_attr_int(OUTATTR_COL_LABEL_WIDTH, name_width));
    a.push_back(out_attr_chars(OUTATTR_ROW_LABELS2, labels.data()));
    a.push_back(out_attr_int(OUTATTR_ROW_LABELS2_WIDTH, label_width));
    a.push_back(out_attr_counted(OUTATTR_MATRIX_SHAPE, "sc", 2));
    a.push_back(out_attr_int(OUTATTR_OPTION_280, 1));
    a.push_back(out_attr_int(OUTATTR_OPTION_371, 1));
}

}  // namespace pelox::output
