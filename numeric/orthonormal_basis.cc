// The orthonormal basis grown by Gram-Schmidt.
#include "numeric/orthonormal_basis.h"

#include <cmath>
#include <cstddef>

namespace pelox::numeric {

// Reduces a candidate against the stored vectors and judges the remainder relative to its starting
// length, so its scale does not matter.
bool OrthonormalBasis::add(std::vector<double> v) {
    double length = 0.0;
    for (double x : v) length += x * x;
    length = std::sqrt(length);
    // Written as a negation so that a NaN length is refused too.
    if (!(length > 0.0)) return false;
    const size_t n = v.size();
    for (int pass = 0; pass < 2; ++pass)
        for (const std::vector<double>& u : basis_) {
            // t comes from the already reduced v.
            double t = 0.0;
            for (size_t e = 0; e < n; ++e) t += u[e] * v[e];
            for (size_t e = 0; e < n; ++e) v[e] -= t * u[e];
        }
    double rest = 0.0;
    for (double x : v) rest += x * x;
    rest = std::sqrt(rest);
    if (!(rest > dependence_ * length)) return false;
    for (double& x : v) x /= rest;
    basis_.push_back(std::move(v));
    return true;
}

}  // namespace pelox::numeric
