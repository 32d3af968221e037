// The latent moments of an exploratory factor model carried over to its
// rotated factors.
#pragma once

namespace pelox::output {

// The unrotated factors f and the rotated ones f* = M f, with the loadings
// L* = L T of the rotation matrix T (k x k, column-major): M = T^-1, which
// is T' for an orthogonal rotation.  cov_lm (k rows of p, factor by
// manifest variable) becomes M·cov_lm; for an oblique rotation cov_lat
// (packed lower, order k) becomes M M' = (T'T)^-1 with unit diagonal, the
// correlations of the rotated factors, while an orthogonal rotation leaves
// it as it is.  False, nothing changed, when T'T is singular; std::bad_alloc
// when its work memory runs out.
bool rotate_latent_moments(int k, int p, const double* T, bool oblique, double* cov_lat,
                           double* cov_lm);

}  // namespace pelox::output
