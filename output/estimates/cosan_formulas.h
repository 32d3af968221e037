// What the COSAN tables show of a COSAN model, computed apart from the
// output calls: the covariance and mean formulas as text, and the codes of
// a matrix's type and shape.
#pragma once

#include <cstdint>
#include <string>

#include "languages/cosan_language.h"

namespace pelox::output {

// The covariance structure, terms joined by " + ": a term F1 ... Fm is
// "F1*...*Fm*...*F1`" (mirrored factors take a back quote, transformed ones
// written "inv(X)" or "inv(_I_-X)" and mirrored "(inv(X))`"); without a
// central matrix Fm is mirrored as well; a term without factors is "_0_".
std::string cosan_covariance_formula(const COSANSPEC& spec);
// The mean structure: per term "F1*...*F(m-1)*v" with its mean matrix v, or
// "_0_" for a term without one, joined by " + ".
std::string cosan_mean_formula(const COSANSPEC& spec);
// The Type code of the matrix summary: the type code, recoded by shape.
int32_t cosan_summary_type(int32_t type, int32_t rows, int32_t columns);
// The catalogue 352 text of a matrix's type and shape (formatted with its
// rows and columns).
int cosan_type_text(int32_t type, int32_t rows, int32_t columns);
// The catalogue 352 text of an identity matrix's shape (rows, columns).
int cosan_identity_shape_text(int32_t type, int32_t rows, int32_t columns);

}  // namespace pelox::output
