// The two reference models of a FIML group, fitted to its complete and
// incomplete observations: the saturated model (free means and
// covariances) by the EM algorithm, and the baseline model (free means and
// variances, no covariances) in closed form.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/fiml_function.h"

namespace pelox::estimate {

// The EM iterations stop when no mean or covariance moves by more than this
// in its variables' standard deviations (a mean by its own, a covariance
// by the product of the two), and give up after kMaxEmIterations.
inline constexpr double kEmTolerance = 1e-13;
inline constexpr int32_t kMaxEmIterations = 100000;

// Where a variable is nearly a linear function of others, the rounding of
// the moments, magnified by the largest variance inflation, keeps every
// step's change above kEmTolerance: with a variable left with 1e-8 of its
// variance EM reached its maximum in 30 steps and then moved by 1e-11 to
// 3e-10 at every step up to its limit.  Such a step ends the iterations
// when it changes nothing by more than epsilon times the inflation and the
// inflation itself changes by no more than this part of it (it held to
// 1e-7 there; towards a singular matrix it grows by a steady factor).
inline constexpr double kEmSteadyInflation = 1e-6;

// With incomplete observations the saturated likelihood may have no
// maximum: where the patterns observed cannot hold some variable's
// regression on the others, each EM step raises it while the covariance
// matrix tends to a singular one, without end (-2 ln L falls as the
// logarithm of its smallest eigenvalue, which shrinks by a constant factor
// per step).  A fit whose covariance matrix comes within this part of
// singular (a variable's variance left over from its regression on the
// others, relative to its variance) is no maximum: with 32 observations of
// 12 variables EM reached 1e-7 in 100 steps and 1e-13 in 200, where its
// step test stopped it at a point that the rounding chose, and with 51 of
// 19 it went on to its iteration limit.  A variable that the others leave
// with 1e-10 of its variance is their linear combination to five digits;
// a -2 ln L found there rests on the rounding of that remainder.  (Short
// of the 1e-13 at which the FIML kernel finds a covariance matrix
// singular, which EM meets only where its step test may already have
// stopped it.)
inline constexpr double kSaturatedSingular = 1e-10;

// Fitted moments and the group's FIML value at them.
struct ReferenceFit {
    std::vector<double> sigma;  // packed
    std::vector<double> mu;
    double value = 0.0;
    int32_t iterations = 0;
    // Where the saturated model has no maximum: the variable the ones
    // before it determine most nearly (-1 otherwise).
    int32_t dependent_variable = -1;
};

// Status of a reference fit.
enum ReferenceFitStatus : int32_t {
    REFFIT_OK = 0,
    REFFIT_NOT_CONVERGED = 1,    // EM reached kMaxEmIterations
    REFFIT_NOT_POSITIVE = 2,     // a covariance matrix lost positive definiteness
    REFFIT_NO_OBSERVATIONS = 3,  // a variable without any observed value
    REFFIT_NO_MAXIMUM = 4,       // EM approaches a singular covariance matrix (kSaturatedSingular)
};
const char* reference_fit_status_name(int32_t status);

// Maximum-likelihood means and covariances under missing data at random:
// each EM step replaces the missing values' sufficient statistics by their
// conditional expectations given the present values at the current moments
// (Dempster, Laird and Rubin 1977; Little and Rubin 2002, sec. 11.2),
// starting from the available-case means and variances.
int32_t fit_saturated_fiml(const pelox::evaluate::FimlGroupData& g, ReferenceFit& out);

// The independence model's maximum: its likelihood factors by variable, so
// each mean and variance is that of the variable's observed values
// (divisor: their count).
int32_t fit_baseline_fiml(const pelox::evaluate::FimlGroupData& g, ReferenceFit& out);

}  // namespace pelox::estimate
