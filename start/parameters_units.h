// Default values of PARAMETERS names in the data's units: a name that
// reaches the model's moments through programming statements (a loading,
// a variance or a mean written as a product or a sum of such names) starts
// where the entries it builds are of the size the data give them, as the
// other languages' defaults are.
#pragma once

#include <cstdint>
#include <vector>

#include "procstate.h"

namespace pelox::start {

// Rescales the values of the independent parameters flagged in `defaulted`
// (one byte per parameter; those that took their PARAMETERS default): each
// by the factor exp(a_k) for which the model entries they reach take the
// size of their moments in the data (a variance the product of its
// variables' deviations, a path their ratio, a mean the deviation).  The
// a_k solve log|u_e(theta e^a)| = log|u_e(theta)| + log(size_e) for the
// entries e in least squares (the minimum norm where the entries leave a
// direction free), from the elasticities d log u_e / d log theta_k at the
// defaults.  The change is kept only where the entries then meet their
// sizes within kParameterUnitsFit (the statements are products and sums
// of like terms); else every value stays as it was.
void scale_parameters_defaults(PROCSTATE* ps, const std::vector<uint8_t>& defaulted);

// How far (in log) an entry may end from its size for the change to be kept.
inline constexpr double kParameterUnitsFit = 0.25;

}  // namespace pelox::start
