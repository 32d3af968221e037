// Numbers as a user typed them from a printed table: the rounding their
// digits carry, and whether a standard deviation and a variance typed apart
// can be of one variable.
#pragma once

namespace pelox::data {

// Half a unit in the last significant digit of v as its shortest decimal
// form writes it (21.22: 0.005; 1: 0.5; 1.362897745e-08: 5e-18): the most
// that typing v from a more precise value can have rounded it by.  0 for 0.
double typed_rounding(double v);

// Whether sd can be the standard deviation of a variable whose variance is
// given as var, for a matrix of N observations: within the rounding of both
// numbers as typed, and with either variance divisor, N or N - 1 (n below 2
// allows none of the two).
bool std_fits_variance(double sd, double var, double n);

}  // namespace pelox::data
