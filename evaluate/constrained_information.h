// The inverse information under the constraints the fit held: parameters
// at an active bound are fixed, and the constraints that hold with equality
// at the solution (LINCON equalities and active inequalities, NLINCON rows
// through their gradients) restrict the others.  The covariance of the
// estimates under the observed information and the LM tests both take it,
// so a model written with an equality as a shared parameter name and the
// same model written with a LINCON or an NLINCON row, or with a bound held
// and the same value fixed, get the same standard errors and tests.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/held_constraints.h"

namespace pelox::evaluate {

// The generalized inverse of the packed information h (order n) under the
// constraints, into out (packed, order n):
//   C = D^-1/2 Z (Z' H̃ Z)^-1 Z' D^-1/2,   H̃ = D^-1/2 H D^-1/2,
// over the parameters not `fixed` (their rows and columns of C are 0), D
// the diagonal of their block of h and Z an orthonormal basis of the null
// space of the rows scaled alike, A D^-1/2 (Householder QR of its
// transpose, each row at unit length; rows that depend on others count
// once, whatever their lengths).  C is the
// covariance of the estimates up to the factor 2/N: the inverse of H on
// the parameters the constraints leave free (Silvey 1959; Aitchison and
// Silvey 1958).  Without rows it is the plain inverse of the free block.
// The scaling leaves the verdict on singularity (Z' H̃ Z at tol, as
// invert_packed_spd_scaled judges it) free of the parameters' units.
// False when that matrix is singular.
bool invert_constrained_information(const double* h, int32_t n, const std::vector<int32_t>& fixed,
                                    const ConstraintRows& rows, double tol, double* out);

}  // namespace pelox::evaluate
