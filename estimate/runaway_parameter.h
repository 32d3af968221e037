// The parameter of a failed optimization that ran off without bound: the
// point the optimizer reports after its iteration limit, on a ridge whose
// fit function falls on towards infinity in one parameter (a loading from
// a start of the wrong sign, for one), is no estimate, and the remedy is a
// start value, not more iterations.
#pragma once

#include <cstdint>
#include <span>

namespace pelox::estimate {

// A parameter counts as run off when its last value is more than
// kRunawaySizes times its size in the data's units (estimate/parameter_units.h)
// and more than kRunawayGrowth times its start value in magnitude.  A
// converged estimate that large is possible (a loading of an indicator
// whose reference indicator hardly measures the factor reaches a few
// sizes), but only a failed run is searched.  The techniques of small
// steps (NRRIDG, FIML's default, for one) leave a parameter that runs off
// at some 14 sizes after their 200 iterations, where the steps of LEVMAR
// take it to hundreds: 10 sizes names both.
inline constexpr double kRunawaySizes = 10.0;
inline constexpr double kRunawayGrowth = 10.0;

struct RunawayParameter {
    int32_t index = -1;  // -1: none ran off
    double start = 0.0;
    double end = 0.0;
    double sizes = 0.0;  // |end| over the parameter's size
};

// Of the parameters with a known size (finite and positive), the one that
// ran off farthest in sizes; index -1 when none did.  The three spans have
// one value per parameter the optimizer moved.
RunawayParameter runaway_parameter(std::span<const double> start, std::span<const double> end,
                                   std::span<const double> sizes);

}  // namespace pelox::estimate
