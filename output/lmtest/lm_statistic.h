// The univariate Lagrange-multiplier (score) statistic of freeing one fixed
// element (Sorbom 1989; Bentler 1995, ch. 6).
#pragma once

#include <cstdint>

namespace pelox::output {

struct LmValue {
    bool singular = false;  // the partialled information is too small
    double lm = 0.0;        // 0.5 N g^2 / D
    double change = 0.0;    // -g / D, the expected parameter change
};

// g = dF/dc, b = the n information cross terms of c with the free
// parameters, icc = its own information term, h_inverse = the inverse
// information of the free parameters (packed, order n), total_n the
// chi-square multiplier N.  D = icc - b' h_inverse b (icc when n = 0) is
// singular when tol x |icc| (tol when n = 0) is not below |D| or D is not
// positive.
LmValue univariate_lm(double g, const double* b, double icc, const double* h_inverse, int32_t n,
                      double total_n, double tol);

}  // namespace pelox::output
