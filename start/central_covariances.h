// The free entries of a model's central covariance matrices, whatever its
// internal form, with their sizes in the data's units: the entries whose
// values make a start covariance matrix what it is.
#pragma once

#include <cstdint>
#include <vector>

#include "modelrec.h"

namespace pelox::start {

// One free entry of a central covariance matrix: the RAM form's P (the
// covariances of the independent variables and disturbances), the last
// matrix of a COSAN term when it is diagonal or symmetric, or a pattern
// form's covariance list.  `size` is the entry's size for the data's
// units, u(row) u(column) (entry_units.h, cosan_units.h).
struct CentralEntry {
    int32_t matrix;  // the central matrix, numbered within the model
    int32_t row;
    int32_t column;
    int32_t parm;
    double size;
    bool variance() const { return row == column; }
};

// Every free entry of the model's central covariance matrices (none for a
// model without a form).
std::vector<CentralEntry> central_entries(const MODELREC& model);

}  // namespace pelox::start
