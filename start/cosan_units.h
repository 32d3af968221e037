// The units of a COSAN model's free entries, carried from the observed
// variables' standard deviations through the factors of its terms, so that
// default start values follow the data's units.
#pragma once

#include <cstdint>
#include <vector>

#include "languages/cosan_language.h"
#include "modelrec.h"

namespace pelox::start {

// One array per matrix, parallel to its parameter entries: the size of the
// entry's value when the observed variables have the standard deviations
// sd (f.nvar of them, 1 where unknown).  Each dimension of each matrix
// takes the units of the space it acts on: the observed variables for the
// rows of a term's first factor, and onwards through the chain (the
// columns of a factor for the rows of the next, swapped for an inverse,
// alike for the inverse of I minus a matrix).  A fixed nonzero element
// ties its row's units to its column's (a fixed element of a central
// matrix makes their product 1); units no tie reaches are 1.  An entry of
// a central matrix has the units u(row) u(column), of a mean vector
// u(row), of any other factor u(row) / u(column).
std::vector<std::vector<double>> cosan_entry_units(const COSANSPEC& f,
                                                   const std::vector<double>& sd);

// The standard deviations of the model's f.nvar observed variables pooled
// over its groups (weighted by their observation counts), 1 where a
// variance is missing or not positive.
std::vector<double> cosan_observed_sd(const MODELREC& model, const COSANSPEC& f);

}  // namespace pelox::start
