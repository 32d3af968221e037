// Whether a data set that no TYPE declares a matrix plainly holds the rows of
// one: read as observations, its matrix rows would be fitted as data.
#pragma once

#include "host/data_records.h"

namespace pelox::data {

// The data set of a group read as raw observations (its TYPE, blank or
// `type`, 8 characters blank-padded, is no matrix type).  The rows plainly
// form a matrix when _TYPE_ and _NAME_ are character variables and a row's
// _TYPE_ is COV, CORR, UCOV, UCORR or SSCP with a _NAME_ that names a
// numeric variable of the data set.  False after the error that names the
// data set, the row and how to declare the TYPE; true otherwise.
bool raw_data_is_no_matrix(HOSTDS* ds, const char* type);

}  // namespace pelox::data
