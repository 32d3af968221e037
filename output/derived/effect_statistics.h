// Standard error, t value, p value and confidence limits of one effect, as
// the effect tables and the effect decomposition show them.
#pragma once

#include <cstdint>

namespace pelox::output {

// Width of a printed-limit text cell.
inline constexpr int kLimitCellWidth = 10;

struct EffectCell {
    double se, t, p, lower, upper;
    char left[kLimitCellWidth];   // "(lower," or blank
    char right[kLimitCellWidth];  // " upper)" or blank
};

// The statistics of an effect from the standardized-solution evaluator's
// outcome: result (0, 1 tiny variance, -1 no memory), status 1 when the
// effect depends on no parameter, and the delta-method variance.  z is the
// normal quantile of the limits.  Missing codes: ._ where the effect is
// fixed, a dot where it cannot be had, .I/.M for an infinite t.  The text
// cells are left blank.
EffectCell effect_cell_statistics(double estimate, int32_t result, int32_t status, double variance,
                                  double z);

// The printed limits: "(lower," and " upper)" in 10 characters each, the
// numbers in the host's 8.4 format; a missing limit shows as a dot, both
// missing leave the cells blank.
void fill_limit_cells(EffectCell& cell);

}  // namespace pelox::output
