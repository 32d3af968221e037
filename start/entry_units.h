// The units of the free entries of a RAM-form or pattern-form model, so
// that default and random start values follow the data's units as the
// methods' values do: a default of 0.5 is 0.5 times the size of the moment
// the entry stands for.
#pragma once

#include <cstdint>
#include <vector>

#include "model_forms.h"
#include "modelrec.h"

namespace pelox::start {

// The standard deviations of a model's n variables pooled over its groups
// (weighted by their observation counts), by matrix position (`positions`
// maps each model variable to its position; null for the identity); NaN
// where a variance is missing or not positive (a latent variable).
std::vector<double> observed_deviations(const MODELREC& model, int32_t n, const int32_t* positions);
// The means of the model's variables pooled the same way; missing where
// no group gives one.
std::vector<double> observed_means(const MODELREC& model, int32_t n, const int32_t* positions);

// The row and column of entry e of a pattern form's covariance list.
void pattern_entry_position(const PATTERNFORM& f, int32_t e, int32_t* row, int32_t* column);

// One array per RAM block, parallel to its parameter entries: the size of
// the entry's value for variables of the sizes `sd` (by matrix position,
// NaN where unknown).  A latent variable takes the size of a variable a
// fixed nonzero path ties it to, else the root of its fixed variance, else
// the geometric mean of the sizes of the variables it points to, else 1.
// A path has the size u(row) / u(source), a (co)variance u(a) u(b), an
// intercept or mean u(row).
std::vector<std::vector<double>> ram_entry_units(const RAMFORM& f, const int32_t* positions,
                                                 std::vector<double> sd);

// The same for a pattern form's covariance entries (then its means), from
// its variables' sizes (1 where unknown).
std::vector<double> pattern_entry_units(const PATTERNFORM& f, const std::vector<double>& sd,
                                        bool means);

}  // namespace pelox::start
