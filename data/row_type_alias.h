// What a _TYPE_ value of a matrix data set that no reader takes most likely
// stands for: the labels that papers and other programs give the rows of
// standard deviations, counts, means and variances, and the long names of
// the matrix kinds.
#pragma once

#include <string_view>

namespace pelox::data {

enum class RowTypeAlias {
    kNone,       // no label the reader knows of
    kStd,        // SD, STDDEV, ...: standard deviations, read from STD
    kN,          // NOBS, COUNT, ...: the number of observations, read from N
    kMean,       // MEANS, AVG, ...: read from MEAN
    kCorr,       // CORRELATION, COR, ...: the rows of a CORR matrix
    kCov,        // COVARIANCE, COVAR, ...: the rows of a COV matrix
    kVariances,  // VAR, VARIANCE: variances, which no row gives
};

// The alias a _TYPE_ value is (any letter case; blanks, points, underscores
// and other marks ignored, so that "S.D." and "std_dev" are found too).
RowTypeAlias row_type_alias(std::string_view type);

// The _TYPE_ the reader takes for an alias ("STD", "N", ...); empty for
// kNone and kVariances.
std::string_view row_type_for_alias(RowTypeAlias alias);

}  // namespace pelox::data
