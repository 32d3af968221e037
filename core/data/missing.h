// The host's NaN-coded missing values: the bit patterns and inline tests
// shared with the host, and the module's routines on them.
#pragma once

#include "host/missing_values.h"

namespace pelox::core {

int has_nan(const double* v, int n);
// Whether none of the n values is missing (infinities count as missing).
bool all_present(const double* v, int n);
// 0 for a number; 1 for ._, 2 for ., 3 .. 28 for .A .. .Z.
int decode_missing_kind(double x);
double make_missing_underscore(int ignored = 0);
double make_missing_i();
double make_missing_m(int ignored = 0);
void fill_doubles(double x, double* v, int n);

}  // namespace pelox::core
