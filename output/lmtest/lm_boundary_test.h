// The LM test of releasing an active boundary constraint.
#pragma once

#include <cstdint>

namespace pelox::output {

struct BoundaryLm {
    bool shown = false;  // false: too large to be trusted, shown as missing
    double lm = 0.0;
    double change = 0.0;
};

// A parameter held at its bound, with g = dF/dtheta there (the bound's
// multiplier) and v_ii its diagonal element of the inverse information:
// LM = N/2 v_ii g^2 and change = -v_ii g.  The statistic is shown when it
// is below 100 or below 100 N F (F the objective at the estimates).
BoundaryLm boundary_lm(double g, double v_ii, double total_n, double objective);

}  // namespace pelox::output
