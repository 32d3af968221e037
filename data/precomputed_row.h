// A row of sums computed elsewhere (a DATA= member named "_ZSQL_", often
// the result of one aggregate query) read in place of raw observations.
#pragma once

#include <cstdint>

#include "data/zacorr.h"

namespace pelox::data {

// Reads the row of the data set's current BY group (its first observation)
// into the record, by position: the observations used, N and W (into
// nobs_used, n_freq and sum_weights), the n shift values when the DEBUG=
// word "-sqlpasses" has a value of 2 or more (into shift, else 0 there), the
// n sums of the shifted values under the analysis variables' own names in
// the order of the analysis (into sums), and the n(n+1)/2 cross-products of
// the lower triangle by rows, (1,1), (2,1), (2,2), (3,1), ... (into sscp).
// Observations read are reported as 12345.  A row with no observation, or
// whose W is missing or not positive, leaves the counts 0 for the checks of
// zacorr.  `vars` are the data-set numbers of the n analysis variables.
// 0, or RC_GROUP_DATA after a message of catalogue 352 when the row cannot
// give their sums: a column it is read from is absent or character, an
// analysis variable does not stand where its sum is read, or a value is
// missing while W is positive.
int read_precomputed_row(HOSTDS* ds, const int32_t* vars, int n, SSCPTHREAD* rec);

}  // namespace pelox::data
