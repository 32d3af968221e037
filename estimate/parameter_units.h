// The size of each parameter in the units of the data.  Measuring variable
// v in units c times the usual multiplies each parameter of a model that
// carries the units by a power of c (a variance by c^2, a loading by c over
// the units of its factor, a factor variance by the square of its
// reference indicator's), and a scale-free objective does not change; the
// powers follow from the model-implied moments alone, whatever the model
// language.  The optimizer works on each parameter divided by its size
// (bridge/problem_units.h) and judges a convergence test met far from the
// data's scale by them (bridge/stop_check.h).
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/moment_jacobian.h"
#include "procstate.h"

namespace pelox::estimate {

// A unit change that leaves more than this relative residual is not carried
// by the parameters (a fixed error variance, a parameter shared by variables
// in different units): the model has no sizes in the data's units.
inline constexpr double kUnitResidual = 1e-6;

// The least-squares exponents of A E = R at the implied moments `moments`
// (m values).  A (m x n, in sparse columns) holds in
// column i the change of the implied moments per relative change of
// parameter i, theta_i d(moments)/d(theta_i); R (m x v, column-major) in
// column j their change per relative change of the units of dimension j
// (a covariance of variables a and b changes by (d_aj + d_bj) sigma_ab, a
// mean of a by d_aj mu_a).  Were the parameters multiplied by c^E(i, j), the
// moments would be those of the data in the new units, so A E = R holds
// exactly for a model that carries the units.  Solved with each equation
// divided by its moment, through the normal equations of the columns
// scaled to unit length (a column of a parameter
// that does not move the moments gives exponent 0; of collinear columns,
// of parameters the moments cannot tell apart, the first carries the
// change).  The normal equations are formed from the nonzeros of each
// moment's row, so a model whose parameters each move few moments costs
// little beyond the factorization.  E (n x v, column-major) is resized;
// false when a column of R is left with a relative residual above
// kUnitResidual.  Where columns depend on one another (parameters that
// make up for each other's change of the moments), the exponents of the
// first column of R are the solution nearest `prior` (n values, NaN where
// there is none), when it is given, among those the moments allow; else
// the first of the dependent columns carries the change.  `open`, when
// given, gets n flags: 1 for the parameters those directions move.
bool unit_exponents(int m, int n, int v, const std::vector<double>& moments,
                    evaluate::SparseColumns a, const std::vector<double>& r, std::vector<double>* e,
                    const std::vector<double>* prior = nullptr,
                    std::vector<uint8_t>* open = nullptr);
// The same with A dense (m x n, column-major).
bool unit_exponents(int m, int n, int v, const std::vector<double>& moments,
                    const std::vector<double>& a, const std::vector<double>& r,
                    std::vector<double>* e, const std::vector<double>* prior = nullptr,
                    std::vector<uint8_t>* open = nullptr);

// The size in the data's units of a parameter whose value (0) shows no
// units: the change of it that moves some moment by that moment's own size
// there, the least over the moments k of column i of `derivatives` (the
// moments' derivatives with respect to the parameters) of
// exp(moment_log_sizes[k]) / |dm_k / dtheta_i|; NaN for a parameter that
// moves no moment.  A moment's size is the product of its two variables'
// standard deviations (of its one for a mean).
double size_at_zero(const std::vector<double>& moment_log_sizes,
                    const evaluate::SparseColumns& derivatives, int32_t i);

// The size in the data's units of each of the n parameters the optimizer
// moves: the product over the groups' variables of their sample standard
// deviations raised to the parameter's exponents, taken at the current
// parameter values.  The exponents are those of every variable's own
// change of units where the model carries them, else those of the change
// nearest the data's among the changes it carries (fixed loadings, as a
// growth model's, tie some variables' units to one another, a parameter
// held equal across groups a variable's units in the groups), else those
// of the change common to all the variables.  A parameter whose value is 0 shows no
// units there and gets size_at_zero (NaN where it moves no moment); so does
// every parameter of a model that carries no change of the units (a fixed
// nonzero value).  The
// moments' derivatives come from one evaluation of the models with first
// derivatives (through the programming statements' own derivatives where
// they define parameters), by the running optimization's evaluator when
// there is one.  Empty where no sizes can be had: a group whose moments
// cannot be evaluated or whose sample variances are not positive.  The
// same evaluation tells which parameters are scales of the data's and
// which are intercepts.
struct ParameterUnits {
    std::vector<double> sizes;  // n sizes, or empty
    // Per parameter, empty with the sizes: 1 where it moves some implied
    // covariance (a variance, a covariance, a loading, a path: its value is
    // a scale of the data's), 0 where it places only the means (an
    // intercept or a mean, whose value a shift of the origin sets).
    std::vector<uint8_t> scale_parameters;
    // One flag per parameter: 1 where the parameter moves the implied means
    // and no implied covariance (an intercept, the mean of an independent
    // variable), which the optimizer sees at the data's centre
    // (bridge/centring.h); empty without a mean structure.
    std::vector<uint8_t> intercepts;
    // Per parameter, empty with the sizes: the change of it that moves some
    // moment by that moment's own size at the current values (size_at_zero
    // with the derivatives there; NaN where it moves none).  Beside the
    // sizes it tells a value the model's other values call for (a loading
    // of 1e7 on a factor whose variance is fixed at 1e-14) from one far
    // from any the data allow.
    std::vector<double> moving_sizes;
};
ParameterUnits parameter_data_units(PROCSTATE* ps, int32_t n);

}  // namespace pelox::estimate
