// The test set of one model for the Lagrange-multiplier (LM) tests: per
// region the status, LM statistic and expected change of every element.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "packed_index.h"

namespace pelox::output {

// Element status codes; 0 and above is the parameter index of a free
// element (its LM cell then holds its Wald value).
enum LmStatus : int32_t {
    LMSTAT_CANDIDATE = -20,
    LMSTAT_SINGULAR = -2,
    LMSTAT_STRUCT_ZERO = -1,  // cannot be freed: the diagonal of a path matrix
    LMSTAT_MASKED = -3,
    LMSTAT_MASKED_SINGULAR = -8,
    LMSTAT_BY_TYPE = -9,
};
const char* lm_status_name(int32_t status);

// One region: a symmetric one keeps its lower triangle row by row.
struct LmRegion {
    int32_t rows = 0;
    int32_t columns = 0;
    bool symmetric = false;
    bool computed = false;  // the elements below are filled
    std::vector<int32_t> status;
    std::vector<double> lm;
    std::vector<double> change;
    int64_t element_count() const {
        return symmetric ? pelox::packed_size(rows) : static_cast<int64_t>(rows) * columns;
    }
    int64_t at(int32_t row, int32_t column) const {
        return symmetric ? pelox::packed_size(row) + column
                         : static_cast<int64_t>(row) * columns + column;
    }
};

struct LmSet {
    std::vector<LmRegion> regions;
};

// LM statistics below this are 0, and statistics at or below it are never
// ranked: about the rounding of a unit quantity.  A statistic is a
// chi-square, free of the data's units, so an absolute bound serves it; an
// expected change is in its parameter's units, and is 0 where it is below
// this fraction of its own standard error (lm_change_or_zero).
inline constexpr double kLmNegligible = 1.110223024625157e-16;

// The expected change of a freed parameter, 0 where it is negligible
// against its standard error, the root of `variance` (for the statistic
// N/2 x'S^-1 x of changes -S^-1 x, the diagonal element of S^-1 over N/2):
// a comparison that a change of the parameter's units does not alter.  A
// change whose variance is not a positive number is kept.
inline double lm_change_or_zero(double change, double variance) {
    if (!(std::isgreater(variance, 0.0) && std::isfinite(variance))) return change;
    return std::isless(std::fabs(change), kLmNegligible * std::sqrt(variance)) ? 0.0 : change;
}

}  // namespace pelox::output
