// Start values of parameters that place only the means, from the mean
// equations of the observed variables, linear in them: the observed means
// less what the other parameters give, r = D theta.
#pragma once

#include <vector>

namespace pelox::start {

// The mean equations of n observed variables in q unknowns.
struct MeanEquations {
    int n = 0;
    int q = 0;
    // n x q, column k (at d[k * n]) the means that unknown k moves by one
    // unit of it.
    std::vector<double> d;
    // The observed means less the known part of the implied ones (missing
    // where a variable's mean is not known).
    std::vector<double> r;
    // Each variable's deviation: an equation is weighed by its inverse, so
    // that the solution follows a change of any variable's units.
    std::vector<double> sizes;
};

// The solution the intercepts of every language take: an unknown that
// moves one variable's mean alone (an intercept) takes that mean less the
// other terms' share, the first such unknown of each variable; the others
// (latent means, and an intercept a variable already has) are solved by
// least squares over the equations no intercept takes, and are 0 where
// those do not settle them (a latent mean that shares each equation with
// an intercept).  So the start values follow any shift of the origin.
// Returns q values, missing for an unknown that moves no mean or one
// whose equation has no observed mean.
std::vector<double> mean_equation_starts(const MeanEquations& eq);

}  // namespace pelox::start
