// The three-factor model of the Holzinger-Swineford tests x1-x9 written as
// COSAN matrices, for the tests of start values, claims and whole reports
// that need it in that language.
#pragma once

#include <string>

namespace pelox::test {

// F (the loadings, the first of each factor fixed at 1), P (the factors'
// covariances), U (the error variances) and the factors' names: the
// matrices of F(3,GEN) * P(3,SYM) + U(9,DIA).
inline constexpr const char* kCosanThreeFactorMatrices =
    "   matrix F [1 to 3, 1] = 1 l2 l3, [4 to 6, 2] = 1 l5 l6, [7 to 9, 3] = 1 l8 l9;\n"
    "   matrix P [1,1] = phi11 phi22 phi33, [2,1] = phi21, [3,] = phi31 phi32;\n"
    "   matrix U [1,1] = e1-e9;\n"
    "   varnames F = [visual textual speed], P = F;\n";

// The model with a free intercept for every variable (a mean vector NU).
inline const std::string kCosanThreeFactorsWithIntercepts =
    std::string("   cosan var=x1-x9, F(3,GEN) * P(3,SYM) + U(9,DIA) [NU];\n") +
    kCosanThreeFactorMatrices + "   matrix NU [1 to 9, 1] = n1-n9;\n";

}  // namespace pelox::test
