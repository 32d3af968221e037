// The stepwise multivariate Wald test: parameters are dropped one at a time,
// each time the one whose removal adds least to the Wald chi-square of the
// joint hypothesis that every dropped parameter is zero, while that
// increment stays at or below the critical value.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::output {

// Whether the test has work: some free parameter whose Wald statistic
// (estimate / standard error)^2 is not above the critical value.
// Parameters whose standard error is missing, about zero, or negligible
// beside the estimate (|estimate| x kWaldScaleGuard > se) cannot be tested
// and are skipped.
inline constexpr double kWaldScaleGuard = 1.491668147e-154;

// True when the first testable parameter of the n (in index order) with
// estimate^2 / se^2 <= critical exists.
bool wald_test_needed(const double* estimates, const double* stderrs, int32_t n, double critical);

// One dropped parameter: its index, the joint chi-square with df degrees
// of freedom after it, and its increment.
struct WaldStep {
    int32_t parameter = 0;
    double chisq = 0.0;
    int32_t df = 0;
    double increment = 0.0;
};

// The sweep operator on a packed symmetric matrix of order n (the host's
// sweep service has this form): sweeping a pivot twice undoes it.
using PackedSweep = int (*)(double* a, int k, int n, char* status, double* work, double tol);

// The work of one test: a status per parameter, n + 1 doubles of sweep
// work, n + 1 doubles for the saved border row and n + 1 pivot bytes.
struct WaldWork {
    int32_t* status = nullptr;
    double* sweep = nullptr;
    double* saved = nullptr;
    char* pivots = nullptr;
};

// Runs the steps on v, the packed covariance matrix of the n estimates,
// which has room for one more row ((n+1)(n+2)/2 doubles): row n is the
// border (the estimates, adjusted at each step for the dropped ones).
// Parameters whose active flag is set (active may be null) are held out.
// On return v, its border row included, is as it came in.
std::vector<WaldStep> stepwise_wald(const double* estimates, double* v, int32_t n,
                                    const int32_t* active, double critical, double tol,
                                    PackedSweep sweep, const WaldWork& work);

}  // namespace pelox::output
