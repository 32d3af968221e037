// Fixed-width, blank-filled label arrays of the matrix outputs: one entry per
// analysis variable (names or labels), without terminators.
#pragma once

#include <string>
#include <vector>

#include "grouprec.h"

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
