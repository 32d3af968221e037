// Fixed-width, blank-filled label arrays of the matrix outputs: one entry per
// analysis variable (names or labels), without terminators.
#pragma once

#include <string>
#include <vector>

#include "core/output/output_calls.h"
#include "grouprec.h"

namespace pelox::output {

// The trimmed length of a variable's name, and of its label (0 when there is
// none).
int variable_name_length(const NAMEREF& n);
int variable_label_length(const GROUPVARINFO* info);

struct MatrixLabels {
    std::vector<char> names;   // count entries of name_width characters
    std::vector<char> labels;  // count entries of label_width characters
    int name_width = 0;
    int label_width = 0;
    int count = 0;
};

// The group's variable names and labels; extra_name (when not null) adds one
// more row with a blank label, and min_name_width raises the name width.
MatrixLabels group_matrix_labels(const GROUPREC& g, const char* extra_name, int min_name_width);

// Appends the "Group" BY line of a numbered group (nothing for group 0).
void add_group_by_line(std::vector<OUTATTR>& a, const GROUPREC& g);

// Appends what a square symmetric matrix output of the analysis variables
// carries after its titles: the packed data (order rows and columns), the
// names on both sides with the labels beside the rows, the packed-symmetric
// shape and the two display options the moment tables use.
void add_symmetric_matrix_body(std::vector<OUTATTR>& a, const double* packed, int order,
                               const std::vector<char>& names, int name_width,
                               const std::vector<char>& labels, int label_width);

}  // namespace pelox::output
