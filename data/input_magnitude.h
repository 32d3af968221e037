// The largest numbers an input data set may hand to the passes over its
// data, so that no sum those passes form can overflow: each value is
// checked before any arithmetic is done with it.
#pragma once

#include <cmath>
#include <cstdint>

#include "host/data_records.h"
#include "host/missing_values.h"

namespace pelox::data {

// The largest count that doubles hold exactly, 2^53: the bound of a FREQ
// value and of the N and SUMWGT rows of a matrix data set.  No number of
// observations is larger, and N times any moment a data set can give stays
// far below the largest double.
inline constexpr double kLargestCount = 9007199254740992.0;

// The largest magnitude of an analysis value and of a WEIGHT value.  The
// raw-data passes sum weighted fourth powers of centred values (kurtosis,
// ADF weights): a centred value is below 2e50, its fourth power below
// 1.6e201, and the weights of at most 2^53 observations, each FREQ ·
// WEIGHT below 2^53 · 1e50, add up to less than 1e82, so that every such
// sum (and every product of two sums of values) stays below 1e284, under
// the largest double (1.8e308) by a margin that rounding cannot cross.
inline constexpr double kLargestDataMagnitude = 1e50;

// The largest magnitude of a value of a matrix data set (a moment, mean or
// standard deviation): the square of the largest data value, which N,
// products of two means and the fit's own products keep finite.
inline constexpr double kLargestMomentMagnitude = 1e100;

// Whether a present value lies beyond `bound` in magnitude (a missing
// value never does; it is tested first, as NaN-coded values trap in
// ordered comparisons).
inline bool beyond(double v, double bound) {
    return !is_missing(v) && std::isgreater(std::fabs(v), bound);
}

// The first of n values beyond the bound, -1 when none is.
inline int first_beyond(const double* x, int n, double bound) {
    for (int k = 0; k < n; ++k) {
        if (beyond(x[k], bound)) return k;
    }
    return -1;
}

// The error of a value beyond its bound: variable `number` of ds (a FREQ
// variable when `count`), its value, and the observation, counted from the
// first of the BY group.
void report_value_out_of_bounds(HOSTDS* ds, int32_t number, bool count, double value,
                                double observation);

}  // namespace pelox::data
